import { describe, expect, it } from 'vitest';
import { buildWizardConnection, emptyWizardForm, type WizardForm } from './wizard-form';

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
