// Guide time shifts in the real window: a playlist whose channels carry `tvg-shift` (one of them a
// "+1" copy sharing its original's guide id) on a connection saved with a guide offset opens with
// every row's "now" on the programme the moved times put there, and changing the offset in the
// Connection tab moves the grid at once, without loading the guide again. The programme under
// the now line is worked out here from the guide document itself (artifacts/guide-shift).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  playlistShifts,
  startDemoProvider,
  timeshiftCopyShift,
} from '../../../tools/demo-provider/server.mjs';
import { artifactsDir, hostBinary, startEnvironment, type Environment } from './harness.ts';
import { button, css, type Session } from './webdriver.ts';

const HOUR = 3_600_000;
const CHANNELS = 4;

/** Each row of the `shift=1` playlist: its channel, guide key and own shift in hours. */
const playlistRows = [
  ...Array.from({ length: CHANNELS }, (_, index) => ({
    channel: `m3u-${index}`,
    key: `ch${index}.demo`,
    hours: Number(playlistShifts.get(index) ?? 0),
  })),
  { channel: `m3u-${CHANNELS}`, key: 'ch0.demo', hours: Number(timeshiftCopyShift) },
];

const pictures = join(artifactsDir, 'guide-shift');
mkdirSync(pictures, { recursive: true });

const SEED = `
  const [playlistUrl, epgUrl, guideOffsetHours] = arguments;
  const connection = { id: 'shifted', type: 'm3u', name: 'Shifted', createdAt: 1, playlistUrl, epgUrl, guideOffsetHours };
  localStorage.setItem('velomir-connections', JSON.stringify([connection]));
  localStorage.setItem('velomir-active-connection', 'shifted');
  location.reload();`;

/** Per channel row: the programme drawn as airing now, and the one the now line crosses. */
const READ_ROWS = `
  const line = document.querySelector('.now-line')?.getBoundingClientRect();
  const x = line === undefined ? null : line.left + line.width / 2;
  return [...document.querySelectorAll('.channel-item[data-channel-id]')].map((item) => {
    const row = document.querySelector('.guide-row[data-row-index="' + item.dataset.rowIndex + '"]');
    const blocks = [...(row?.querySelectorAll('.program-block') ?? [])];
    const under = x === null ? undefined : blocks.find((block) => {
      const box = block.getBoundingClientRect();
      return box.left <= x && x < box.right;
    });
    return {
      channel: item.dataset.channelId,
      now: row?.querySelector('.program-block.is-now')?.dataset.programId ?? null,
      underLine: under?.dataset.programId ?? null,
    };
  });`;

interface Row {
  channel: string;
  now: string | null;
  underLine: string | null;
}

interface GuideEntry {
  channel: string;
  start: number;
  stop: number;
}

/** "20250301180000 +0000" as milliseconds; the demo guide writes UTC only. */
function xmltvTime(text: string): number {
  const [, y, mo, d, h, mi, s] = /^(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)/.exec(text) ?? [];
  return Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
}

function readGuide(text: string): GuideEntry[] {
  return [...text.matchAll(/<programme start="([^"]+)" stop="([^"]+)" channel="([^"]+)">/g)].map(
    ([, start = '', stop = '', channel = '']) => ({
      channel,
      start: xmltvTime(start),
      stop: xmltvTime(stop),
    }),
  );
}

/** The id of the programme a channel shows at `now` when its guide times move by `shiftMs`. */
function airingId(guide: GuideEntry[], key: string, now: number, shiftMs: number): string | null {
  const entry = guide.find(
    (item) => item.channel === key && item.start + shiftMs <= now && now < item.stop + shiftMs,
  );
  return entry === undefined ? null : `${key}-${entry.start}`;
}

describe('guide time shift', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;
  let guide: GuideEntry[];
  let guideUrl: string;

  /** Every row as the offset says, by the page's own clock. */
  async function expected(offsetHours: number): Promise<Row[]> {
    const now = await session.run<number>('return Date.now();');
    return playlistRows.map(({ channel, key, hours }) => {
      const id = airingId(guide, key, now, (hours + offsetHours) * HOUR);
      return { channel, now: id, underLine: id };
    });
  }

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    guideUrl = `${provider.url}/guide.xml?channels=${CHANNELS}&days=2`;
    guide = readGuide(await (await fetch(guideUrl)).text());
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('opens with the saved offset and moves the grid when the Connection tab changes it', async () => {
    await session.run(
      SEED,
      `${provider.url}/playlist.m3u?channels=${CHANNELS}&guide=0&shift=1`,
      guideUrl,
      -1,
    );
    const opened = await session.waitFor<Row[]>(
      READ_ROWS,
      (shown) => shown.length === playlistRows.length && shown.every((row) => row.now !== null),
      60_000,
    );
    // The "+1" copy and its original share a guide key, yet each shows its own programme.
    expect(opened[CHANNELS]?.now).not.toBe(opened[0]?.now);
    expect(opened).toEqual(await expected(-1));

    // Four half-hour steps later: from an hour back to an hour on.
    await session.run(
      `document.dispatchEvent(new CustomEvent('velomir-open-settings', { detail: { tab: 'servers' } }));
       return null;`,
    );
    const later = await session.find(css('button[aria-label="Later by half an hour"]'));
    for (const _ of [1, 2, 3, 4]) await later.click();
    expect(
      await session.run<string>(
        `return document.querySelector('.settings-offset-value').textContent;`,
      ),
    ).toBe('+1 hour');
    writeFileSync(join(pictures, 'connection-tab.png'), await session.screenshot());
    await (await session.find(button('← Back to Guide'))).click();
    await session.waitFor<boolean>(
      `return document.querySelector('.settings-panel') === null;`,
      (closed) => closed,
      5_000,
    );

    const moved = await session.waitFor<Row[]>(
      READ_ROWS,
      (shown) => shown.some((row, index) => row.now !== opened[index]?.now),
      10_000,
    );
    expect(moved).toEqual(await expected(1));
    // A two-hour move puts every row on another programme: none is as long as that.
    for (const [index, row] of moved.entries()) expect(row.now).not.toBe(opened[index]?.now);
    writeFileSync(join(pictures, 'offset-plus-one.png'), await session.screenshot());
    const saved = await session.run<{ guideOffsetHours?: number }[]>(
      `return JSON.parse(localStorage.getItem('velomir-connections'));`,
    );
    expect(saved[0]?.guideOffsetHours).toBe(1);
  }, 120_000);
});
