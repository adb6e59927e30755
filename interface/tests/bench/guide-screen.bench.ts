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
import {
  HELPERS,
  percentile,
  plainArrow,
  plainPage,
  plainTyping,
  summary,
  type Figures,
} from './plain-page.ts';

const CHANNELS = 100_000;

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
    await session.run(plainPage(CHANNELS));
    const plain = {
      arrow: await session.run<Figures>(plainArrow(300)),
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
