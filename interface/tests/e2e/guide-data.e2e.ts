// Guide parsing on a worker inside the real web view: the bundled worker, the
// time limit and a failing worker, each ending in programmes for the page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { type Session } from './webdriver.ts';

// Loads the parser modules and the demo guide, and records the page's warnings.
const PRELUDE = `${LOAD_MODULES}
  const { parseGuideInWorker } = await load('guide-data/parse-guide-in-worker');
  const { parseXmltvInPage } = await load('guide-data/parse-xmltv-in-page');
  const guide = await (await fetch(arguments[0] + '/guide.xml?channels=20&days=2')).text();
  const warnings = [];
  const warn = console.warn;
  console.warn = (...parts) => { warnings.push(parts.map(String).join(' ')); };
  const summary = (programs) => [...programs].map(([key, list]) => key + ':' + list.length + ':' + list[0].title).join('|');
  const silentWorker = () => new Worker(URL.createObjectURL(new Blob([''], { type: 'text/javascript' })));
  const failingWorker = () => new Worker(URL.createObjectURL(
    new Blob(['onmessage = () => { throw new Error("reader broke"); };'], { type: 'text/javascript' })));`;

interface Outcome {
  same: boolean;
  keys: number;
  warnings: string[];
}

describe('guide parsing in the real window', () => {
  let environment: Environment;
  let session: Session;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.navigate(HARNESS_PAGE);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it.each([
    ['the bundled module worker', '{}', []],
    [
      'a worker that never answers',
      '{ timeoutMs: 300, createWorker: silentWorker }',
      ['Worker timeout'],
    ],
    ['a worker that fails', '{ createWorker: failingWorker }', ['Worker error: ']],
  ])('reads the guide with %s', async (_, options, expectedWarnings) => {
    const outcome = await session.run<Outcome>(
      `${PRELUDE}
       try {
         const programs = await parseGuideInWorker(guide, ${options});
         return { same: summary(programs) === summary(parseXmltvInPage(guide)), keys: programs.size, warnings };
       } finally {
         console.warn = warn;
       }`,
      provider.url,
    );
    expect(outcome.same).toBe(true);
    expect(outcome.keys).toBe(20);
    expect(outcome.warnings).toHaveLength(expectedWarnings.length);
    expectedWarnings.forEach((text, index) => {
      expect(outcome.warnings[index]).toContain(
        '[EPG] Web Worker parsing failed, falling back to main thread:',
      );
      expect(outcome.warnings[index]).toContain(text);
    });
  });
});
