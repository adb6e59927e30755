import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readCachedGuide } from '../../guide-data/guide-cache';
import type { Program } from '../../guide-data/program';
import type { ProgramsByGuideKey } from '../../sources/channel';
import type { M3uConnection } from '../../sources/connection';
import { loadChannels, loadGuide } from '../../sources/load-source';
import { runWizardLoad } from './run-wizard-load';
import { emptyWizardForm, type WizardForm } from './wizard-form';

vi.mock('../../sources/load-source', () => ({ loadChannels: vi.fn(), loadGuide: vi.fn() }));
vi.mock(import('../../guide-data/guide-cache'), async (importOriginal) => ({
  ...(await importOriginal()),
  readCachedGuide: vi.fn(),
}));

const loadChannelsMock = vi.mocked(loadChannels);
const loadGuideMock = vi.mocked(loadGuide);
const readCachedGuideMock = vi.mocked(readCachedGuide);

const form: WizardForm = {
  ...emptyWizardForm,
  kind: 'm3u',
  playlistUrl: 'https://example.com/playlist.m3u',
};

function programsFor(key: string): ProgramsByGuideKey {
  const program: Program = {
    id: `${key}-0`,
    channelId: key,
    title: key,
    startTime: 0,
    endTime: 1,
  };
  return new Map([[key, [program]]]);
}

const cached = programsFor('cached');
const fresh = programsFor('fresh');

beforeEach(() => {
  localStorage.clear();
  loadChannelsMock.mockImplementation((connection, onProgress) => {
    onProgress?.('Downloading playlist...');
    // The source may fill in the guide URL from the playlist.
    const activeConnection = { ...connection, epgUrl: 'https://example.com/epg.xml' };
    return Promise.resolve({
      data: { channels: [], programs: new Map() },
      activeConnection: activeConnection as M3uConnection,
    });
  });
});

afterEach(() => {
  vi.clearAllMocks();
});

describe('runWizardLoad', () => {
  it.each([
    ['fresh programs over cached ones', cached, () => Promise.resolve(fresh), 'fresh', false],
    [
      'the cache when the source has no guide',
      cached,
      () => Promise.resolve(null),
      'cached',
      false,
    ],
    // The cached record without a connection id may hold another source's programmes.
    [
      'no programmes when the guide is empty',
      cached,
      () => Promise.resolve(new Map()),
      undefined,
      false,
    ],
    [
      'the cache when the guide fails',
      cached,
      () => Promise.reject(new Error('404')),
      'cached',
      true,
    ],
    ['nothing when there is neither', null, () => Promise.resolve(new Map()), undefined, false],
  ])('ends with %s', async (_, cache, guide, expectedKey, warns) => {
    readCachedGuideMock.mockResolvedValue(cache);
    loadGuideMock.mockImplementation(guide);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    const outcome = await runWizardLoad(form, { onProgress: vi.fn() });

    if (!outcome.ok) throw new Error(outcome.error);
    expect([...outcome.data.programs.keys()][0]).toBe(expectedKey);
    // The cache read is the one without a connection id.
    expect(readCachedGuideMock).toHaveBeenCalledWith();
    // The guide is loaded for the record as the source returned it.
    expect(loadGuideMock.mock.calls[0]![0]).toMatchObject({
      epgUrl: 'https://example.com/epg.xml',
    });
    expect(outcome.connection).toBe(loadGuideMock.mock.calls[0]![0]);
    expect(warn.mock.calls.some(([text]) => text === 'EPG fetch during onboarding failed:')).toBe(
      warns,
    );
  });

  it.each([
    [
      new Error('All 2 servers failed. Last error: HTTP 401'),
      'All 2 servers failed. Last error: HTTP 401',
    ],
    [new Error(''), 'Connection failed'],
    [{ status: 500 }, '{"status":500}'],
    ['', 'Connection failed'],
  ])('reports a failed channel load as %j', async (error, text) => {
    loadChannelsMock.mockRejectedValue(error);
    expect(await runWizardLoad(form, { onProgress: vi.fn() })).toEqual({ ok: false, error: text });
    expect(loadGuideMock).not.toHaveBeenCalled();
  });

  it('applies and saves the appearance only when given, before anything loads', async () => {
    readCachedGuideMock.mockResolvedValue(null);
    loadGuideMock.mockResolvedValue(null);
    loadChannelsMock.mockImplementationOnce(() => {
      expect(localStorage.getItem('velomir-theme')).toBe('midnight');
      return Promise.reject(new Error('offline'));
    });
    await runWizardLoad(form, {
      onProgress: vi.fn(),
      appearance: { theme: 'midnight', density: 'spacious' },
    });
    expect(localStorage.getItem('velomir-density')).toBe('spacious');

    localStorage.clear();
    const progress = vi.fn();
    await runWizardLoad(form, { onProgress: progress });
    expect(localStorage.length).toBe(0);
    expect(progress).toHaveBeenCalledWith('Downloading playlist...');
  });
});
