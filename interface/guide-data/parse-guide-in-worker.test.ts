import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseGuideInWorker, type GuideWorker } from './parse-guide-in-worker.ts';
import { answerGuideRequest } from './parse-xmltv.ts';
import { GuideRefusedError } from './xmltv-entities.ts';

const GUIDE =
  '<tv><programme channel="one" start="20240315193000" stop="20240315203000">' +
  '<title>News</title></programme></tv>';

type Behaviour = 'answer' | 'silent' | 'crash';

// Stands in for the module worker: answers asynchronously with the real worker body.
class FakeWorker implements GuideWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminate = vi.fn();
  constructor(private readonly behaviour: Behaviour) {}

  postMessage(document: string): void {
    if (this.behaviour === 'silent') return;
    setTimeout(() => {
      if (this.behaviour === 'crash') {
        this.onerror?.(new ErrorEvent('error', { message: 'Script failed to load' }));
      } else {
        this.onmessage?.(new MessageEvent('message', { data: answerGuideRequest(document) }));
      }
    }, 0);
  }
}

const titlesOf = (programs: Map<string, { title: string }[]>) =>
  [...programs].map(([key, list]) => [key, list.map((program) => program.title)]);

describe('parseGuideInWorker', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('yields the worker answer and ends the worker', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const worker = new FakeWorker('answer');
    const programs = await parseGuideInWorker(GUIDE, { createWorker: () => worker });
    expect(titlesOf(programs)).toEqual([['one', ['News']]]);
    expect(worker.terminate).toHaveBeenCalledTimes(1);
    expect(warn).not.toHaveBeenCalled();
  });

  it('yields no programs for a root other than tv, without a fallback', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const programs = await parseGuideInWorker(GUIDE.replaceAll('tv>', 'guide>'), {
      createWorker: () => new FakeWorker('answer'),
    });
    expect(programs.size).toBe(0);
    expect(warn).not.toHaveBeenCalled();
  });

  const bomb =
    `<!DOCTYPE tv [<!ENTITY big "${'x'.repeat(10_000)}">]>` +
    GUIDE.replace('News', '&big;'.repeat(1_001));

  it.each([
    ['a worker that fails to run', GUIDE, 'crash', 'Worker error: Script failed to load', 'News'],
    [
      'a document the worker cannot read',
      GUIDE.replace('</title>', '<![CDATA[</title>'),
      'answer',
      'Worker error: CDATA is not closed.',
      undefined,
    ],
  ] as const)(
    'falls back to the page reader for %s',
    async (_case, document, behaviour, message, titleStart) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      const worker = new FakeWorker(behaviour);
      const programs = await parseGuideInWorker(document, { createWorker: () => worker });
      expect(worker.terminate).toHaveBeenCalledTimes(1);
      expect(warn).toHaveBeenCalledWith(
        '[EPG] Web Worker parsing failed, falling back to main thread:',
        expect.objectContaining({ message: expect.stringContaining(message) as unknown }),
      );
      const title = programs.get('one')?.[0]?.title;
      if (titleStart === undefined) expect(title).toBeUndefined();
      else expect(title?.startsWith(titleStart)).toBe(true);
    },
  );

  it('refuses an entity bomb without falling back to the page reader', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    const worker = new FakeWorker('answer');
    await expect(parseGuideInWorker(bomb, { createWorker: () => worker })).rejects.toThrow(
      new GuideRefusedError('').message,
    );
    expect(worker.terminate).toHaveBeenCalledTimes(1);
    expect(warn).not.toHaveBeenCalled();
    expect(parse).not.toHaveBeenCalled();
  });

  it('refuses in the page reader what the worker would, without parsing it', async () => {
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const nested =
      '<!DOCTYPE tv [<!ENTITY a "aaaaaaaaaa">' +
      Array.from(
        { length: 8 },
        (_, i) =>
          `<!ENTITY ${'b'.repeat(i + 1)} "${`&${i === 0 ? 'a' : 'b'.repeat(i)};`.repeat(10)}">`,
      ).join('') +
      ']>' +
      GUIDE.replace('News', '&bbbbbbbb;');
    await expect(
      parseGuideInWorker(nested, { createWorker: () => new FakeWorker('crash') }),
    ).rejects.toBeInstanceOf(GuideRefusedError);
    expect(parse).not.toHaveBeenCalled();
  });

  it('falls back when no worker can be started', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const programs = await parseGuideInWorker(GUIDE, {
      createWorker: () => {
        throw new Error('Workers are not available');
      },
    });
    expect(titlesOf(programs)).toEqual([['one', ['News']]]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('ends a silent worker after 60 seconds and reads the document in the page', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const worker = new FakeWorker('silent');
    let settled = false;
    const result = parseGuideInWorker(GUIDE, { createWorker: () => worker }).finally(() => {
      settled = true;
    });

    await vi.advanceTimersByTimeAsync(59_999);
    expect(settled).toBe(false);
    expect(worker.terminate).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(1);
    expect(titlesOf(await result)).toEqual([['one', ['News']]]);
    expect(worker.terminate).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(
      '[EPG] Web Worker parsing failed, falling back to main thread:',
      new Error('Worker timeout'),
    );
  });

  it('ignores an answer that comes after the time limit', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const worker = new FakeWorker('answer');
    const late = GUIDE.replace('News', 'Late');
    const programs = await parseGuideInWorker(late, {
      createWorker: () => worker,
      timeoutMs: 0,
    });
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(titlesOf(programs)).toEqual([['one', ['Late']]]);
    expect(worker.terminate).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(expect.any(String), new Error('Worker timeout'));
  });
});
