// The channel catalog with 100,000 channels named like the demo provider's (2,000 groups):
// installing the catalogue, one search keystroke, filter toggles, and the display names and tags
// of every channel, cold and from the memo. The baseline is a plain lower-case substring scan of
// the same names, the least any search keystroke must do.
import { describe, it, vi } from 'vitest';
import { demoChannel } from '../../../tools/demo-provider/server.mjs';
import type { Program } from '../../guide-data/program';
import type { Channel, GuideData } from '../../sources/channel';

const CHANNELS = 100_000;
const GROUPS_PER_CATEGORY = 25;
const RUNS = 7;

// Node has no Web Storage; the store only needs these of it.
const stored = new Map<string, string>();
const storage = {
  getItem: (key: string) => stored.get(key) ?? null,
  setItem: (key: string, value: string) => {
    stored.set(key, value);
  },
  removeItem: (key: string) => {
    stored.delete(key);
  },
};
Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });

function catalogue(): GuideData {
  const channels: Channel[] = [];
  const programs = new Map<string, Program[]>();
  const start = Date.now() - 3_600_000;
  for (let index = 0; index < CHANNELS; index++) {
    const demo = demoChannel(index);
    // The demo provider has 80 groups; a suffix spreads them over 2,000.
    const suffix = (Math.floor(index / 10) % GROUPS_PER_CATEGORY) + 1;
    channels.push({
      id: `m3u-${index}`,
      epgId: demo.id,
      name: demo.name,
      group: `${demo.group} ${suffix}`,
      streamUrl: `http://127.0.0.1:8700/live/${index}.m3u8`,
      number: index + 1,
    });
    // Two thirds of the channels have a guide.
    if (index % 3 !== 0) {
      programs.set(
        demo.id,
        [0, 1, 2].map((hour) => ({
          id: `${demo.id}-${start + hour * 3_600_000}`,
          channelId: demo.id,
          title: 'News Hour',
          startTime: start + hour * 3_600_000,
          endTime: start + (hour + 1) * 3_600_000,
        })),
      );
    }
  }
  return { channels, programs };
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

function time(action: () => void): number {
  const started = performance.now();
  action();
  return performance.now() - started;
}

function timeRuns(action: (run: number) => void, runs = RUNS): number {
  return median(
    Array.from({ length: runs }, (_, run) =>
      time(() => {
        action(run);
      }),
    ),
  );
}

async function freshModules() {
  vi.resetModules();
  const names = await import('../../catalog/channel-names.ts');
  const store = await import('../../catalog/guide-store.ts');
  return { names, store };
}

describe('catalog figures', () => {
  it('measures 100,000 channels', async () => {
    const data = catalogue();
    const names = data.channels.map((channel) => channel.name);
    const groups = new Set(data.channels.map((channel) => channel.group)).size;

    const scan = (query: string) => names.filter((name) => name.toLowerCase().includes(query));
    const baseline = timeRuns((run) =>
      scan(['n', 'ne', 'new', 'news', 'news ', 'news o', 'x'][run] ?? 'n'),
    );

    const lines = [
      '',
      `Channel catalog: ${CHANNELS.toLocaleString('en')} channels, ${groups.toLocaleString('en')} groups (median of ${RUNS})`,
      `  baseline: lower-case substring scan of every name   ${baseline.toFixed(1)} ms`,
    ];
    const row = (label: string, ms: number) =>
      `  ${label.padEnd(52)} ${ms.toFixed(1).padStart(6)} ms   ${(ms / baseline).toFixed(1).padStart(5)}× baseline`;

    // Installing a catalogue: groups, regions, saved filters, one filter pass and the focus. Each
    // load gets a list of its own, made before the clock starts, so nothing kept for a list is
    // reused, and the previous one is garbage as it would be in the app.
    const timeLoads = (load: (channels: Channel[]) => void) =>
      median(
        Array.from({ length: RUNS }, () => {
          const channels = [...data.channels];
          return time(() => {
            load(channels);
          });
        }),
      );
    {
      const { store } = await freshModules();
      const guide = store.createGuideStore();
      const install = timeLoads((channels) => {
        guide.getState().setEPGData({ ...data, channels });
      });
      lines.push(row('setEPGData, no saved filter', install));

      storage.setItem(
        'velomir-filters',
        JSON.stringify({ selectedRegion: 'uk', showHDOnly: true, showWithGuideOnly: true }),
      );
      const filtered = timeLoads((channels) => {
        guide.getState().setEPGData({ ...data, channels });
      });
      lines.push(row('setEPGData, saved region + HD+ + with guide', filtered));

      // The first load after start: the code itself is still cold.
      const colds: number[] = [];
      for (let run = 0; run < 3; run++) {
        const fresh = await freshModules();
        const channels = [...data.channels];
        colds.push(
          time(() => {
            fresh.store
              .createGuideStore()
              .getState()
              .setEPGData({ ...data, channels });
          }),
        );
      }
      lines.push(row('setEPGData, same filters, first call after start', median(colds)));
      stored.clear();
    }

    // One keystroke: the search runs over the whole filtered list again.
    {
      const { store } = await freshModules();
      const guide = store.createGuideStore();
      guide.getState().setEPGData(data);
      const typed = ['n', 'ne', 'new', 'news', 'news ', 'news o', 'x'];
      const keystroke = timeRuns((run) => {
        guide.getState().setSearchQuery(typed[run] ?? 'n');
      });
      lines.push(row('setSearchQuery, one keystroke, no other filter', keystroke));

      guide.getState().setSearchQuery('');
      guide.getState().setShowHDOnly(true);
      guide.getState().setShowHDOnly(false);
      const withFilters = timeRuns((run) => {
        guide.getState().setSearchQuery(typed[run] ?? 'n');
      });
      guide.getState().setSearchQuery('');
      lines.push(row('setSearchQuery, one keystroke, HD+ on', withFilters));
    }

    // Filter toggles: both lists are recomputed (twice the work when a search is typed).
    {
      const { store } = await freshModules();
      const guide = store.createGuideStore();
      guide.getState().setEPGData(data);
      const hdCold = time(() => {
        guide.getState().setShowHDOnly(true);
      });
      guide.getState().setShowHDOnly(false);
      const hdWarm = timeRuns((run) => {
        guide.getState().setShowHDOnly(run % 2 === 0);
      });
      const guideOnly = timeRuns((run) => {
        guide.getState().setShowWithGuideOnly(run % 2 === 0);
      });
      const region = timeRuns((run) => {
        guide.getState().setSelectedRegion(run % 2 === 0 ? 'western-eu' : null);
      });
      guide.getState().setSearchQuery('news');
      const withSearch = timeRuns((run) => {
        guide.getState().setShowHDOnly(run % 2 === 0);
      });
      lines.push(row('setShowHDOnly, first time (tags of every name)', hdCold));
      lines.push(row('setShowHDOnly toggle', hdWarm));
      lines.push(row('setShowWithGuideOnly toggle', guideOnly));
      lines.push(row('setSelectedRegion toggle', region));
      lines.push(row('setShowHDOnly toggle with a search typed', withSearch));
    }

    // Display names and tags of every channel: cleaned once, then from the memo.
    {
      const colds: number[] = [];
      for (let run = 0; run < 3; run++) {
        const { names: fresh } = await freshModules();
        colds.push(
          time(() => {
            for (const name of names) {
              fresh.displayName(name);
              fresh.nameAndTags(name);
            }
          }),
        );
      }
      const { names: fresh } = await freshModules();
      for (const name of names) fresh.nameAndTags(name);
      const warm = timeRuns(() => {
        for (const name of names) {
          fresh.displayName(name);
          fresh.nameAndTags(name);
        }
      });
      lines.push(row('displayName + nameAndTags of every name, cold', median(colds)));
      lines.push(row('displayName + nameAndTags of every name, warm', warm));
    }

    process.stdout.write(lines.join('\n') + '\n');
  }, 300_000);

  // A playlist whose tvg-ids match nothing in a guide of as many channel elements, whose
  // display names are the channel names without country prefix, quality marker or accents.
  it('measures name matching of 10,000 channels', async () => {
    const count = 10_000;
    const { matchChannelsByName } = await import('../../catalog/guide-name-matching.ts');
    const channels: Channel[] = [];
    const programs = new Map<string, Program[]>();
    const guideChannels = new Map<string, string[]>();
    const start = Date.now();
    for (let index = 0; index < count; index++) {
      const demo = demoChannel(index);
      channels.push({
        id: `m3u-${index}`,
        epgId: `playlist-${index}`,
        name: demo.name.replace('News', 'Notícias'),
        streamUrl: `http://127.0.0.1:8700/live/${index}.m3u8`,
        number: index + 1,
      });
      const id = `guide-${index}`;
      const plain = demo.name.slice(demo.name.indexOf('|') + 1).replace(/ (?:HD|FHD|4K|SD)$/, '');
      guideChannels.set(id, [`${id}.tv`, plain.replace('News', 'Noticias').toUpperCase()]);
      programs.set(id, [
        {
          id: `${id}-${start}`,
          channelId: id,
          title: 'News',
          startTime: start,
          endTime: start + 3_600_000,
        },
      ]);
    }

    // The least any matching must do: look every channel's key up in the guide.
    const baseline = timeRuns(() => {
      let found = 0;
      for (const channel of channels) if (programs.has(channel.epgId ?? channel.id)) found++;
      return found;
    });
    let matched = 0;
    const matching = timeRuns(() => {
      matched = matchChannelsByName(channels, programs, guideChannels).channelCount;
    });
    process.stdout.write(
      [
        '',
        `Name matching: ${count.toLocaleString('en')} channels, ${count.toLocaleString('en')} guide channel elements (median of ${RUNS})`,
        `  baseline: exact-key lookup of every channel            ${baseline.toFixed(2)} ms`,
        `  matchChannelsByName (${matched.toLocaleString('en')} matched)               ${matching.toFixed(1)} ms   ${(matching / baseline).toFixed(0)}× baseline`,
        '',
      ].join('\n'),
    );
  }, 120_000);
});
