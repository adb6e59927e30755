// The plain page the screen benchmarks measure against: the same jobs done over the window
// without React or the store, and the page-side helpers that step and time them.

export interface Figures {
  /** Key or input event to the change laid out, per step. */
  steps: number[];
  /** Intervals between animation frames while stepping. */
  frames: number[];
}

// Page-side helpers shared by every phase: a frame, a turn of the event loop without the 4 ms
// timer clamp, and typing into a field as the keyboard would (the value set, then `input`).
export const HELPERS = `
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

/**
 * The screens' jobs on a plain page over the window: 1,000 fixed rows whose focus class moves down
 * with the arrow key, and a field that filters `names` channel names by substring and writes the
 * first matches (10 for the finder, 30 rows for the search) into a list. `background` is the rows'
 * backdrop: clear where the page should show what plays beneath it.
 */
export const plainPage = (names: number, background = '#0f0f1a') => `
  const plain = document.createElement('div');
  plain.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:999;background:${background};color:#e2e8f0';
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
  const names = Array.from({ length: ${String(names)} }, (_, index) => 'US| News Prime ' + index + ' HD');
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

export const plainArrow = (steps: number) => `${HELPERS}
  return await stepFrames(${String(steps)}, () => key('ArrowDown'), () => document.body.getBoundingClientRect());`;

export const plainTyping = (limit: number) => `${HELPERS}
  window.__plainLimit = ${limit};
  const field = document.getElementById('plain-field');
  return await stepFrames(queries.length * 3, (index) => setValue(field, queries[index % queries.length]),
    () => document.body.getBoundingClientRect());`;

export const percentile = (values: number[], share: number): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? NaN;
};

export const summary = (values: number[]) =>
  `median ${percentile(values, 0.5).toFixed(1)} ms, 95th percentile ${percentile(values, 0.95).toFixed(1)} ms`;
