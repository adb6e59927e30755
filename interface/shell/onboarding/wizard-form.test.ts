import { describe, expect, it } from 'vitest';
import type { ServerTestResult } from '../../sources/xtream-source';
import { serverTestSummary } from './test-wizard-servers';
import {
  buildWizardConnection,
  completeWebAddress,
  emptyWizardForm,
  type WizardForm,
} from './wizard-form';

const identity = { id: 'id-1', createdAt: 1_700_000_000_000 };
const build = (change: Partial<WizardForm>) =>
  buildWizardConnection({ ...emptyWizardForm, ...change }, identity);

describe('buildWizardConnection', () => {
  it.each([
    ['xtream', '', 'Xtream Provider'],
    ['m3u', '   ', 'M3U Playlist'],
    ['free', '\t', 'Free Channels'],
    ['m3u', '  My TV  ', 'My TV'],
  ] as const)('names a %s connection from %j as %j', (kind, accountName, name) => {
    expect(build({ kind, accountName }).name).toBe(name);
  });

  it('cleans up an Xtream Codes record and leaves out what is empty', () => {
    expect(
      build({
        kind: 'xtream',
        server: ' provider.example.com:8080/player_api.php?username=a ',
        fallbackServers: ['  ', 'https://backup.example.com/live/'],
        username: ' alice ',
        password: ' secret ',
        userAgent: ' Box/1.0 ',
        // Fields of other kinds stay in the form but never reach the record.
        playlistUrl: 'https://example.com/playlist.m3u',
      }),
    ).toEqual({
      ...identity,
      type: 'xtream',
      name: 'Xtream Provider',
      server: 'http://provider.example.com:8080',
      fallbackServers: ['https://backup.example.com'],
      username: 'alice',
      password: 'secret',
      userAgent: 'Box/1.0',
    });

    const bare = build({ kind: 'xtream', server: 'a.example.com', fallbackServers: [' '] });
    expect('fallbackServers' in bare).toBe(false);
    expect('userAgent' in bare).toBe(false);
  });

  it('keeps the countries in the order they were picked', () => {
    expect(build({ kind: 'free', countries: ['se', 'de', 'us'] })).toMatchObject({
      type: 'free',
      countries: ['se', 'de', 'us'],
    });
  });

  it('makes a new id on every call and fails without a kind', () => {
    const form: WizardForm = { ...emptyWizardForm, kind: 'free', countries: ['us'] };
    const ids = new Set([buildWizardConnection(form).id, buildWizardConnection(form).id]);
    expect(ids.size).toBe(2);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]/);
    expect(() => buildWizardConnection(emptyWizardForm)).toThrow('No connection type selected');
  });
});

describe('completeWebAddress', () => {
  it.each([
    ['lists.example/tv.m3u', 'http://lists.example/tv.m3u'],
    ['  127.0.0.1:8700/playlist.m3u ', 'http://127.0.0.1:8700/playlist.m3u'],
    ['https://lists.example/tv.m3u', 'https://lists.example/tv.m3u'],
    // Another scheme is left for the load to refuse in plain words.
    ['ftp://lists.example/tv.m3u', 'ftp://lists.example/tv.m3u'],
    ['   ', ''],
  ])('makes %j into %j', (typed, address) => {
    expect(completeWebAddress(typed)).toBe(address);
  });

  it('is applied to both M3U addresses', () => {
    expect(
      build({ kind: 'm3u', playlistUrl: 'a.example/tv.m3u', guideUrl: 'a.example/epg.xml' }),
    ).toMatchObject({ playlistUrl: 'http://a.example/tv.m3u', epgUrl: 'http://a.example/epg.xml' });
  });
});

describe('serverTestSummary', () => {
  const reachable: ServerTestResult = { online: true, latencyMs: 5 };
  const down: ServerTestResult = { online: false, error: 'Server not found' };
  const refused: ServerTestResult = { online: false, error: 'Invalid credentials', refused: true };
  const results = (...outcomes: ServerTestResult[]) =>
    outcomes.map((result, index) => ({ label: `S${index}`, server: `http://s${index}`, result }));

  it.each([
    { case: 'one reachable', outcomes: [down, reachable], summary: null },
    {
      case: 'none reachable',
      outcomes: [down, down],
      summary: 'No servers reachable. Check your URL and credentials.',
    },
    {
      case: 'a wrong password on the one server',
      outcomes: [refused],
      summary: 'The server did not accept the username or password.',
    },
    {
      case: 'a refusal and a dead server',
      outcomes: [refused, down],
      summary:
        'No server accepted the username or password; check them, and the addresses that failed.',
    },
  ])('says $case as $summary', ({ outcomes, summary }) => {
    expect(serverTestSummary(results(...outcomes))).toBe(summary);
  });
});
