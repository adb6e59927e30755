// The guide screen's keyboard and finders in the real window over 100,000 channels, figures
// printed rather than asserted, each beside a plain page doing the same job without React or
// the store:
//   - holding the down arrow: one key-down per display frame, the time from the key to the new
//     focus laid out, and the intervals between frames;
//   - a Quick Tune keystroke: from the field's input event to the results laid out;
//   - a search keystroke in the top bar's field: through the store's filters to the grid drawn
//     afresh and laid out.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { SEED_CONNECTION, hostBinary, startEnvironment, type Environment } from '../e2e/harness.ts';
import { type Session } from '../e2e/webdriver.ts';

const CHANNELS = 100_000;

interface Figures {
  /** Key or input event to the change laid out, per step. */
  steps: number[];
  /** Intervals between animation frames while stepping. */
  frames: number[];
}

// Page-side helpers shared by every phase: a frame, a turn of the event loop without the 4 ms
// timer clamp, and typing into a field as the keyboard would (the value set, then `input`).
const HELPERS = `
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const turn = () => new Promise((done) => { const channel = new MessageChannel(); channel.port1.onmessage = done; channel.port2.postMessage(null); });
  const setValue = (field, value) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const key = (name, init = {}) => document.body.dispatchEvent(
    new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }));
  // Typing "news one 1" and deleting it again, one character per frame.
  const word = 'news one 1';
  const queries = [];
  for (let length = 1; length <= word.length; length += 1) queries.push(word.slice(0, length));
  for (let length = word.length - 1; length >= 0; length -= 1) queries.push(word.slice(0, length));
  // Stepping: one change per frame; the step's time runs until the page has laid it out.
  const stepFrames = async (count, change, layout) => {
    const steps = [];
    const frames = [];
    let last = await frame();
    for (let index = 0; index < count; index += 1) {
      const started = performance.now();
      change(index);
      // The view's update is flushed in a microtask after the event; a turn runs after it.
      await turn();
      layout();
      steps.push(performance.now() - started);
      const time = await frame();
      frames.push(time - last);
      last = time;
    }
    return { steps, frames };
  };`;

const ARROW_KEY = `${HELPERS}
  const scroller = document.querySelector('[data-testid="guide-scroll"]');
  scroller.scrollTop = 0;
  document.activeElement?.blur?.();
  await frame();
  return await stepFrames(300, () => key('ArrowDown'),
    () => document.querySelector('.channel-item.is-focused')?.getBoundingClientRect());`;

const QUICK_TUNE = `${HELPERS}
  key(' ', { ctrlKey: true });
  let field = null;
  while (!(field = document.querySelector('.quick-tune-input'))) await frame();
  const figures = await stepFrames(queries.length * 3, (index) => setValue(field, queries[index % queries.length]),
    () => document.querySelector('.quick-tune-panel').getBoundingClientRect());
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return figures;`;

const SEARCH = `${HELPERS}
  key('f', { ctrlKey: true });
  let field = null;
  while (!(field = document.querySelector('.guide-search-input'))) await frame();
  const figures = await stepFrames(queries.length * 3, (index) => setValue(field, queries[index % queries.length]),
    () => document.querySelector('.guide-body').getBoundingClientRect() &&
      document.querySelector('.channel-item')?.getBoundingClientRect());
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return figures;`;

// The same three jobs on a plain page over the window: 1,000 fixed rows whose focus class moves
// down with the arrow key, and a field that filters 100,000 names by substring and writes the
// first matches (10 for the finder, 30 rows for the search) into a list.
const PLAIN_PAGE = `
  const plain = document.createElement('div');
  plain.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:999;background:#0f0f1a;color:#e2e8f0';
  const content = document.createElement('div');
  content.style.cssText = 'position:relative;height:60000px';
  const rows = [];
  for (let index = 0; index < 1000; index += 1) {
    const row = document.createElement('div');
    row.textContent = 'Channel ' + index;
    row.style.cssText = 'position:absolute;left:0;right:0;height:58px;top:' + index * 60 + 'px';
    rows.push(row);
    content.appendChild(row);
  }
  plain.appendChild(content);
  const field = document.createElement('input');
  field.id = 'plain-field';
  field.style.cssText = 'position:fixed;top:8px;right:8px;z-index:1000';
  const list = document.createElement('ul');
  list.style.cssText = 'position:fixed;top:40px;right:8px;z-index:1000;background:#16213e';
  document.body.append(plain, field, list);
  const names = Array.from({ length: ${CHANNELS} }, (_, index) => 'US| News Prime ' + index + ' HD');
  const lowerNames = names.map((name) => name.toLowerCase());
  let focused = 0;
  window.__plainLimit = 10;
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown') return;
    event.stopImmediatePropagation();
    rows[focused].style.background = '';
    focused = Math.min(focused + 1, rows.length - 1);
    rows[focused].style.background = '#0f4c75';
    const top = focused * 60;
    if (top + 60 > plain.scrollTop + plain.clientHeight) plain.scrollTop = top + 60 - plain.clientHeight;
  }, true);
  field.addEventListener('input', () => {
    const query = field.value.toLowerCase();
    const found = [];
    for (let index = 0; index < lowerNames.length && found.length < window.__plainLimit; index += 1) {
      if (lowerNames[index].includes(query)) found.push(names[index]);
    }
    list.replaceChildren(...found.map((name) => {
      const item = document.createElement('li');
      item.textContent = name;
      return item;
    }));
  });
  await new Promise((done) => requestAnimationFrame(done));`;

const PLAIN_ARROW = `${HELPERS}
  return await stepFrames(300, () => key('ArrowDown'), () => document.body.getBoundingClientRect());`;

const plainTyping = (limit: number) => `${HELPERS}
  window.__plainLimit = ${limit};
  const field = document.getElementById('plain-field');
  return await stepFrames(queries.length * 3, (index) => setValue(field, queries[index % queries.length]),
    () => document.body.getBoundingClientRect());`;

const percentile = (values: number[], share: number): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? NaN;
};

const summary = (values: number[]) =>
  `median ${percentile(values, 0.5).toFixed(1)} ms, 95th percentile ${percentile(values, 0.95).toFixed(1)} ms`;

describe('guide screen figures', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(300_000);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('measures the arrow key, Quick Tune and the search over 100,000 channels', async () => {
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=${CHANNELS}&guide=0`,
      `${provider.url}/guide.xml?channels=2000&days=2`,
    );
    await session.waitFor<boolean>(
      `return document.querySelector('.guide-channel-count')?.textContent === '${CHANNELS} channels' &&
         document.querySelectorAll('[data-program-id]').length > 0 &&
         document.querySelector('.guide-status') === null;`,
      (ready) => ready,
      180_000,
    );
    const guide = {
      arrow: await session.run<Figures>(ARROW_KEY),
      quickTune: await session.run<Figures>(QUICK_TUNE),
      search: await session.run<Figures>(SEARCH),
    };
    await session.run(PLAIN_PAGE);
    const plain = {
      arrow: await session.run<Figures>(PLAIN_ARROW),
      quickTune: await session.run<Figures>(plainTyping(10)),
      search: await session.run<Figures>(plainTyping(30)),
    };

    const rows: [string, keyof typeof guide][] = [
      ['Down arrow held, one key per frame', 'arrow'],
      ['Quick Tune keystroke', 'quickTune'],
      ['Search keystroke to the drawn grid', 'search'],
    ];
    const lines = ['', `Guide screen over ${CHANNELS.toLocaleString('en')} channels (real window)`];
    for (const [label, name] of rows) {
      const ours = guide[name];
      const base = plain[name];
      const ratio = percentile(ours.steps, 0.95) / percentile(base.steps, 0.95);
      lines.push(
        `  ${label} (${ours.steps.length} steps)`,
        `    guide screen  step ${summary(ours.steps)}; frames ${summary(ours.frames)}`,
        `    plain page    step ${summary(base.steps)}; frames ${summary(base.frames)}`,
        `    step 95th percentile ratio to the plain page: ${ratio.toFixed(1)}x`,
      );
    }
    lines.push('');
    process.stdout.write(lines.join('\n'));
  }, 900_000);
});
