// Reminders over a large guide: creating the reminders of 50 followed shows after a guide load
// of 200,000 programmes, beside a plain scan of the same programmes (one lower-cased, trimmed
// title compare and a time test per programme, the least a match over the guide must do); and
// one periodic check over 1,000 reminders, beside parsing the stored list once.
import { describe, it } from 'vitest';
import type { Program } from '../../guide-data/program';

const CHANNELS = 1_000;
const PER_CHANNEL = 200;
const FOLLOWS = 50;
const REMINDERS = 1_000;
const RUNS = 15;
const MINUTE = 60_000;

// Node has no Web Storage; the lists only need these of it.
const stored = new Map<string, string>();
Object.defineProperty(globalThis, 'localStorage', {
  value: {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => {
      stored.set(key, value);
    },
    removeItem: (key: string) => {
      stored.delete(key);
    },
  },
  configurable: true,
});

const titleOf = (index: number) => `Show Number ${index}`;

/**
 * Each channel's programmes, 15 minutes each, from a day ago, ordered by start, their titles
 * taken in turn from `titleCount` titles.
 */
function guide(
  channels: number,
  perChannel: number,
  titleCount: number,
  now: number,
): Map<string, Program[]> {
  const programs = new Map<string, Program[]>();
  const first = now - 24 * 60 * MINUTE;
  for (let channel = 0; channel < channels; channel++) {
    const key = `ch${channel}.demo`;
    programs.set(
      key,
      Array.from({ length: perChannel }, (_, index) => {
        const startTime = first + index * 15 * MINUTE;
        return {
          id: `${key}-${startTime}`,
          channelId: key,
          title: titleOf((channel + index) % titleCount),
          startTime,
          endTime: startTime + 15 * MINUTE,
        };
      }),
    );
  }
  return programs;
}

// The median and the best run: on a busy machine the best shows the work, the median the waits.
interface Figure {
  median: number;
  best: number;
}

const figure = (values: number[]): Figure => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)] ?? NaN, best: sorted[0] ?? NaN };
};

function time(action: () => void): number {
  const started = performance.now();
  action();
  return performance.now() - started;
}

describe('reminder figures', () => {
  it('measures follows over a large guide and a check over many reminders', async () => {
    const { setReminderConnection } = await import('../../reminders/reminder-connection.ts');
    const reminders = await import('../../reminders/reminders.ts');
    const { checkReminders } = await import('../../reminders/reminder-checks.ts');
    const now = Date.now();
    const lines = [''];
    const row = (label: string, ms: Figure, baseline?: Figure) =>
      `  ${label.padEnd(58)} ${ms.median.toFixed(2).padStart(8)} ms (best ${ms.best.toFixed(2)})` +
      (baseline === undefined
        ? ''
        : `   ${(ms.median / baseline.median).toFixed(2).padStart(6)}× baseline`);

    const plainScan = (programs: Map<string, Program[]>) => {
      let count = 0;
      for (const list of programs.values()) {
        for (const program of list) {
          if (program.startTime > now && program.title.toLowerCase().trim() === 'show number 7')
            count += 1;
        }
      }
      return count;
    };

    // Spread: 1,000 channels of 200 programmes (40 titles in turn), one follow on each of 50
    // channels. Concentrated: one channel with all 200,000 programmes (4,000 titles in turn) and
    // all 50 follows on it.
    const shapes = [
      ['50 follows on 50 channels', guide(CHANNELS, PER_CHANNEL, 40, now), FOLLOWS],
      ['50 follows on one channel of 200,000', guide(1, CHANNELS * PER_CHANNEL, 4_000, now), 1],
    ] as const;
    let connection = 0;
    for (const [label, programs, channelCount] of shapes) {
      const lookup = new Map<string, { id: string; name: string }>();
      for (const key of programs.keys()) lookup.set(key, { id: `m3u-${key}`, name: key });
      const baseline = figure(Array.from({ length: RUNS }, () => time(() => plainScan(programs))));
      let created = 0;
      const runs = Array.from({ length: RUNS }, () => {
        // A connection of its own per run: no reminder exists yet, every airing is new.
        connection += 1;
        setReminderConnection(`bench-${connection}`);
        for (let follow = 0; follow < FOLLOWS; follow++) {
          const channel = (follow * 17) % channelCount;
          reminders.addFollow(titleOf(follow), `m3u-ch${channel}.demo`, 'C');
        }
        return time(() => {
          created = reminders.createRemindersFromFollows(programs, lookup);
        });
      });
      lines.push(
        `createRemindersFromFollows, ${label} (median of ${RUNS}; ${created.toLocaleString('en')} reminders made)`,
        row('baseline: plain scan of the 200,000 programmes', baseline),
        row('createRemindersFromFollows, list written once', figure(runs), baseline),
      );
    }

    // One check over 1,000 reminders, none due (the usual case) and ten due.
    setReminderConnection('bench-check');
    for (let index = 0; index < REMINDERS; index++) {
      const startTime = now + (60 + index) * MINUTE;
      reminders.addReminder(
        `Show ${index}`,
        'Channel',
        `m3u-${index}`,
        startTime,
        startTime + MINUTE,
      );
    }
    const key = 'velomir-reminders-bench-check';
    const text = stored.get(key) ?? '';
    const parse = figure(
      Array.from({ length: RUNS }, () => time(() => JSON.parse(text) as unknown)),
    );
    const check = async () => {
      const started = performance.now();
      await checkReminders();
      return performance.now() - started;
    };
    const warm: number[] = [];
    for (let run = 0; run < RUNS; run++) warm.push(await check());
    // Stored text that changed under the page is read afresh: the cost of a check after a write
    // from elsewhere.
    const cold: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      stored.set(key, run % 2 === 0 ? `${text} ` : text);
      cold.push(await check());
    }
    const originalLog = console.log;
    console.log = () => undefined;
    const due: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      setReminderConnection(`bench-due-${run}`);
      for (let index = 0; index < REMINDERS; index++) {
        // Ten start within the lead time, the rest later.
        const startTime = now + (index < 10 ? 3 : 60 + index) * MINUTE;
        reminders.addReminder(
          `Show ${index}`,
          'Channel',
          `m3u-${index}`,
          startTime,
          startTime + MINUTE,
        );
      }
      due.push(await check());
    }
    console.log = originalLog;
    lines.push(
      `checkReminders with ${REMINDERS.toLocaleString('en')} reminders (${(text.length / 1024).toFixed(0)} KB stored; median of ${RUNS})`,
      row('baseline: JSON.parse of the stored list', parse),
      row('one check, none due, list unchanged since the last read', figure(warm), parse),
      row('one check, none due, stored text changed (parsed again)', figure(cold), parse),
      row('one check, ten due (ten notifications, one write)', figure(due), parse),
    );
    console.log(lines.join('\n'));
  });
});
