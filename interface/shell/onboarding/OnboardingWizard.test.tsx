import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readCachedGuide } from '../../guide-data/guide-cache';
import type { GuideData, LoadChannelsResult } from '../../sources/channel';
import type { Connection } from '../../sources/connection';
import { passwordsKeptForThisRunOnly } from '../../sources/connection-passwords';
import { loadChannels, loadGuide } from '../../sources/load-source';
import { testServer, type ServerTestResult } from '../../sources/xtream-source';
import { OnboardingWizard, type OnboardingWizardProps } from './OnboardingWizard';

vi.mock('../../sources/load-source', () => ({ loadChannels: vi.fn(), loadGuide: vi.fn() }));
vi.mock(import('../../guide-data/guide-cache'), async (importOriginal) => ({
  ...(await importOriginal()),
  readCachedGuide: vi.fn(),
}));
vi.mock('../../sources/connection-passwords', () => ({ passwordsKeptForThisRunOnly: vi.fn() }));
vi.mock(import('../../sources/xtream-source'), async (importOriginal) => ({
  ...(await importOriginal()),
  testServer: vi.fn(),
}));

const loadChannelsMock = vi.mocked(loadChannels);
const loadGuideMock = vi.mocked(loadGuide);
const testServerMock = vi.mocked(testServer);

function channelsLoaded(count: number) {
  return (connection: Connection): Promise<LoadChannelsResult> =>
    Promise.resolve({
      data: {
        channels: Array.from({ length: count }, (_, index) => ({
          id: `c-${index}`,
          name: `Channel ${index}`,
          streamUrl: `http://127.0.0.1/${index}`,
          number: index + 1,
        })),
        programs: new Map(),
      },
      activeConnection: connection,
    });
}

const reachable: ServerTestResult = { online: true, latencyMs: 42 };
const refused: ServerTestResult = { online: false, error: 'HTTP 401' };

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('style');
  loadChannelsMock.mockImplementation(channelsLoaded(3));
  loadGuideMock.mockResolvedValue(null);
  vi.mocked(readCachedGuide).mockResolvedValue(null);
  vi.mocked(passwordsKeptForThisRunOnly).mockResolvedValue(false);
  testServerMock.mockResolvedValue(reachable);
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function renderWizard(props: Partial<OnboardingWizardProps> = {}) {
  const onComplete = vi.fn<(connection: Connection, data: GuideData) => void>();
  const user = userEvent.setup();
  render(<OnboardingWizard onComplete={onComplete} isAddingConnection={false} {...props} />);
  return { user, onComplete };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const field = (label: RegExp) => screen.getByLabelText(label);

function dots() {
  return within(screen.getByRole('list', { name: 'Progress' })).getAllByRole('listitem');
}

/** From wherever the wizard starts to the credentials step of this kind. */
async function openCredentials(user: ReturnType<typeof userEvent.setup>, kind: RegExp) {
  if (screen.queryByRole('button', { name: 'Get Started' }))
    await user.click(button('Get Started'));
  await user.click(button(kind));
  await user.click(button('Next'));
}

async function fillXtream(user: ReturnType<typeof userEvent.setup>) {
  await user.type(field(/^Server URL/), 'provider.example.com:8080');
  await user.type(field(/^Username/), ' alice ');
  await user.type(field(/^Password/), 'secret');
}

describe('OnboardingWizard, first use', () => {
  it('walks from the greeting to the guide with free channels, theme and density', async () => {
    loadChannelsMock.mockImplementation(channelsLoaded(1234));
    const { user, onComplete } = renderWizard();

    expect(screen.getByRole('heading', { name: 'Welcome to Velomir' })).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Velomir' }).getAttribute('width')).toBe('96');
    expect(dots()).toHaveLength(5);
    await user.click(button('Get Started'));

    expect(button('Next')).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Back' })).toBeTruthy();
    await user.click(button(/Free Channels/));
    expect(button(/Free Channels/).getAttribute('aria-pressed')).toBe('true');
    await user.click(button('Next'));

    expect(screen.getByRole('heading', { name: 'Choose Countries' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
    expect(button('Next')).toHaveProperty('disabled', true);
    await user.type(screen.getByRole('searchbox'), 'GER');
    expect(
      within(screen.getByRole('group', { name: 'Countries' })).getAllByRole('button'),
    ).toHaveLength(1);
    await user.click(button(/Germany/));
    await user.clear(screen.getByRole('searchbox'));
    expect(screen.getByText('1 country selected')).toBeTruthy();
    await user.click(button(/France/));
    expect(screen.getByText('2 countries selected')).toBeTruthy();
    await user.click(button('Next'));

    expect(screen.getByRole('heading', { name: 'Personalize' })).toBeTruthy();
    expect(button('Dark').getAttribute('aria-pressed')).toBe('true');
    await user.click(button('Light'));
    // A theme applies as soon as it is picked; the density waits for the load.
    expect(document.documentElement.style.getPropertyValue('--epg-bg')).toBe('#f1f5f9');
    expect(localStorage.getItem('velomir-theme')).toBe('light');
    await user.click(button(/Compact/));
    expect(localStorage.getItem('velomir-density')).toBeNull();
    await user.click(button('Next'));

    expect(
      await screen.findByText(`${(1234).toLocaleString()} channels loaded from Free Channels`),
    ).toBeTruthy();
    expect(localStorage.getItem('velomir-density')).toBe('compact');
    expect(document.documentElement.classList.contains('density-compact')).toBe(true);
    expect(dots().every((dot) => dot.classList.contains('filled'))).toBe(true);

    await user.click(button('Open Guide'));
    const [connection, data] = onComplete.mock.calls[0]!;
    expect(connection).toMatchObject({
      type: 'free',
      name: 'Free Channels',
      countries: ['de', 'fr'],
    });
    expect(data.channels).toHaveLength(1234);
  });

  it('keeps every field when moving back and forth, also those of another kind', async () => {
    const { user } = renderWizard();
    await openCredentials(user, /M3U Playlist/);
    await user.type(field(/^Playlist URL/), 'https://example.com/list.m3u');
    await user.click(button('Back'));
    await user.click(button(/Xtream Codes/));
    await user.click(button('Next'));
    await user.type(field(/^Server URL/), 'a.example.com');
    await user.click(button('Back'));
    await user.click(button(/M3U Playlist/));
    await user.click(button('Next'));
    expect(field(/^Playlist URL/)).toHaveProperty('value', 'https://example.com/list.m3u');
  });
});

describe('OnboardingWizard, credentials', () => {
  it.each([
    ['M3U', /M3U Playlist/, [/^Playlist URL/], 'Next'],
    ['Xtream Codes', /Xtream Codes/, [/^Server URL/, /^Username/, /^Password/], 'Test Connection'],
  ])('%s needs every required field before it can go on', async (_, kind, required, gate) => {
    const { user } = renderWizard();
    await openCredentials(user, kind);
    expect(document.activeElement).toBe(field(required[0]!));
    for (const label of required) {
      expect(button(gate)).toHaveProperty('disabled', true);
      // Typed as is: spaces alone count as filled in.
      await user.type(field(label), ' ');
    }
    expect(button(gate)).toHaveProperty('disabled', false);
    await user.type(field(/^Account Name/), 'Mine');
    await user.clear(field(required.at(-1)!));
    expect(button(gate)).toHaveProperty('disabled', true);
  });

  it('lets Xtream Codes go on only after a test that reached a server, and again after edits', async () => {
    const { user } = renderWizard();
    await openCredentials(user, /Xtream Codes/);
    await fillXtream(user);
    expect(button('Next')).toHaveProperty('disabled', true);

    // Enter in a field runs the test while Next is not yet possible.
    await user.type(field(/^Password/), '{Enter}');
    expect(await screen.findByText('42ms')).toBeTruthy();
    expect(testServerMock).toHaveBeenCalledWith(
      'http://provider.example.com:8080',
      'alice',
      'secret',
      undefined,
      expect.any(AbortSignal),
    );
    expect(button('Next')).toHaveProperty('disabled', false);

    await user.type(field(/^Account Name/), 'Strong');
    expect(button('Next')).toHaveProperty('disabled', false);

    await user.type(field(/^Password/), '!');
    expect(screen.queryByText('42ms')).toBeNull();
    expect(button('Next')).toHaveProperty('disabled', true);

    await user.click(button('Test Connection'));
    await screen.findByText('42ms');
    await user.click(button('+ Add fallback URL'));
    expect(button('Next')).toHaveProperty('disabled', true);

    // Leaving the step drops the result as well.
    await user.click(button('Test Connection'));
    await screen.findByText('42ms');
    await user.click(button('Back'));
    await user.click(button('Next'));
    expect(screen.queryByText('42ms')).toBeNull();
    expect(button('Next')).toHaveProperty('disabled', true);
  });

  it.each([
    ['all reachable', [reachable, reachable], 'all-reachable', false],
    ['some reachable', [refused, reachable], 'some-reachable', false],
    ['none reachable', [refused, refused], 'none-reachable', true],
  ])('shows %s servers as one tinted block', async (_, answers, tone, blocked) => {
    for (const answer of answers) testServerMock.mockResolvedValueOnce(answer);
    const { user } = renderWizard();
    await openCredentials(user, /Xtream Codes/);
    await fillXtream(user);
    await user.click(button('+ Add fallback URL'));
    await user.click(button('+ Add fallback URL'));
    expect(screen.queryByRole('button', { name: '+ Add fallback URL' })).toBeNull();
    // The first fallback stays empty and is not tested; the second keeps its own number.
    await user.type(field(/^Fallback URL 2/), ' backup.example.com:8080/player_api.php ');
    await user.click(button('Test Connection'));

    const block = await screen.findByRole('status');
    expect(block.classList.contains(tone)).toBe(true);
    expect(testServerMock.mock.calls.map((call) => call[0])).toEqual([
      'http://provider.example.com:8080',
      'http://backup.example.com:8080',
    ]);
    expect(within(block).getByText('Primary')).toBeTruthy();
    expect(within(block).getByText('Fallback 2')).toBeTruthy();
    const refusals = answers.filter((answer) => !answer.online).length;
    expect(within(block).queryAllByText('HTTP 401')).toHaveLength(refusals);
    expect(
      within(block).queryByText('No servers reachable. Check your URL and credentials.') !== null,
    ).toBe(blocked);
    expect(button('Next')).toHaveProperty('disabled', blocked);
  });

  it('drops a test result that arrives after the fields changed', async () => {
    let answer: (result: ServerTestResult) => void = () => undefined;
    testServerMock.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const { user } = renderWizard();
    await openCredentials(user, /Xtream Codes/);
    await fillXtream(user);
    await user.click(button('Test Connection'));
    expect(button('Testing...')).toHaveProperty('disabled', true);

    await user.type(field(/^Password/), '2');
    // The test's requests are cancelled, not left to hang.
    expect(testServerMock.mock.calls[0]?.[4]?.aborted).toBe(true);
    await act(async () => {
      answer(reachable);
      await Promise.resolve();
    });
    expect(screen.queryByText('42ms')).toBeNull();
    expect(button('Next')).toHaveProperty('disabled', true);
    expect(button('Test Connection')).toHaveProperty('disabled', false);
  });
});

describe('OnboardingWizard, ways out of a wait', () => {
  it('keeps Back usable while a test hangs, and going back cancels the test', async () => {
    testServerMock.mockImplementationOnce(() => new Promise(() => undefined));
    const { user } = renderWizard();
    await openCredentials(user, /Xtream Codes/);
    await fillXtream(user);
    await user.click(button('Test Connection'));
    expect(button('Testing...')).toHaveProperty('disabled', true);
    await user.click(button('Back'));
    expect(screen.getByRole('heading', { name: 'Choose your source' })).toBeTruthy();
    expect(testServerMock.mock.calls[0]?.[4]?.aborted).toBe(true);
  });

  it('cancels a load that hangs and goes back to the fields', async () => {
    loadChannelsMock.mockImplementationOnce(() => new Promise(() => undefined));
    const { user, onComplete } = renderWizard({ isAddingConnection: true, onCancel: vi.fn() });
    await openCredentials(user, /M3U Playlist/);
    await user.type(field(/^Playlist URL/), 'lists.example/tv.m3u');
    await user.click(button('Next'));
    expect(await screen.findByRole('heading', { name: 'Setting things up' })).toBeTruthy();
    await user.click(button('Cancel'));
    expect(field(/^Playlist URL/)).toHaveProperty('value', 'lists.example/tv.m3u');
    const [connection, , signal] = loadChannelsMock.mock.calls[0]!;
    expect(signal?.aborted).toBe(true);
    // Typed without a scheme, loaded as a web address.
    expect(connection).toMatchObject({ playlistUrl: 'http://lists.example/tv.m3u' });
    expect(onComplete).not.toHaveBeenCalled();
  });
});

describe('OnboardingWizard after a failed start', () => {
  it.each([
    { case: 'an unreachable server', needsPassword: false },
    { case: 'a password the keyring did not give', needsPassword: true },
  ])(
    'names the connection and the reason for $case, beside Try Again',
    async ({ needsPassword }) => {
      const onRetry = vi.fn();
      const { user } = renderWizard({
        startFailure: { connectionName: 'Home', reason: 'Server not found', needsPassword },
        onRetry,
      });
      const notice = screen.getByRole('alert');
      expect(notice.textContent).toContain('Could not open “Home”');
      expect(notice.textContent).toContain('Server not found');
      expect(button('Get Started')).toBeTruthy();
      if (needsPassword) {
        expect(button('Try Again')).toHaveProperty('disabled', true);
        await user.type(within(notice).getByLabelText('Password'), ' typed ');
      }
      await user.click(button('Try Again'));
      expect(onRetry).toHaveBeenCalledWith(needsPassword ? 'typed' : undefined);
    },
  );
});

describe('OnboardingWizard, loading', () => {
  it.each([
    {
      case: 'fails',
      guide: () => Promise.reject(new Error('EPG download failed: 404')),
      line: 'EPG download failed: 404',
    },
    { case: 'is empty', guide: () => Promise.resolve(new Map()), line: 'it lists no programmes' },
  ])('says so on the done screen when the guide $case', async ({ guide, line }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    loadGuideMock.mockImplementationOnce(guide);
    const { user } = renderWizard({ isAddingConnection: true, onCancel: vi.fn() });
    await openCredentials(user, /M3U Playlist/);
    await user.type(field(/^Playlist URL/), 'https://example.com/playlist.m3u{Enter}');
    await screen.findByRole('button', { name: 'Open Guide' });
    expect(
      screen.getByText(`Channels loaded; the guide could not be loaded: ${line}`),
    ).toBeTruthy();
  });

  it('builds a trimmed M3U record with the default name and no guide URL; Enter moves on', async () => {
    const { user, onComplete } = renderWizard({ isAddingConnection: true, onCancel: vi.fn() });
    await openCredentials(user, /M3U Playlist/);
    await user.type(field(/^Account Name/), '   ');
    await user.type(field(/^Playlist URL/), '  https://example.com/playlist.m3u  {Enter}');

    await user.click(await screen.findByRole('button', { name: 'Open Guide' }));
    const connection = onComplete.mock.calls[0]![0];
    expect(connection).toMatchObject({
      type: 'm3u',
      name: 'M3U Playlist',
      playlistUrl: 'https://example.com/playlist.m3u',
    });
    expect('epgUrl' in connection).toBe(false);
    expect(screen.getByText('3 channels loaded from M3U Playlist')).toBeTruthy();
  });

  it('shows the failure, goes back with the fields kept, and tries again with a new id', async () => {
    loadChannelsMock.mockRejectedValueOnce(new Error('Failed to download playlist: 404'));
    const { user, onComplete } = renderWizard({ isAddingConnection: true, onCancel: vi.fn() });
    await openCredentials(user, /M3U Playlist/);
    await user.type(field(/^Playlist URL/), 'https://example.com/playlist.m3u');
    await user.click(button('Next'));

    expect(await screen.findByRole('heading', { name: 'Something went wrong' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Failed to download playlist: 404');
    await user.click(button('Go Back'));
    expect(field(/^Playlist URL/)).toHaveProperty('value', 'https://example.com/playlist.m3u');

    loadChannelsMock.mockRejectedValueOnce(new Error('Failed to download playlist: 500'));
    await user.click(button('Next'));
    await user.click(await screen.findByRole('button', { name: 'Try Again' }));
    await user.click(await screen.findByRole('button', { name: 'Open Guide' }));

    const ids = loadChannelsMock.mock.calls.map(([connection]) => connection.id);
    expect(new Set(ids).size).toBe(3);
    expect(onComplete.mock.calls[0]![0].id).toBe(ids[2]);
  });

  it('says so when the password is kept for this run only', async () => {
    vi.mocked(passwordsKeptForThisRunOnly).mockResolvedValue(true);
    const { user, onComplete } = renderWizard({ isAddingConnection: true, onCancel: vi.fn() });
    await openCredentials(user, /Xtream Codes/);
    await fillXtream(user);
    await user.click(button('Test Connection'));
    await screen.findByText('42ms');
    await user.click(button('Next'));

    expect(await screen.findByText(/password is kept only until Velomir closes/)).toBeTruthy();
    await user.click(button('Open Guide'));
    expect(onComplete.mock.calls[0]![0]).toMatchObject({
      type: 'xtream',
      name: 'Xtream Provider',
      server: 'http://provider.example.com:8080',
      username: 'alice',
    });
  });
});

describe('OnboardingWizard, adding form', () => {
  it('has three dots, Cancel in place of Back, and leaves the appearance alone', async () => {
    localStorage.setItem('velomir-theme', 'emerald');
    const onCancel = vi.fn();
    const { user } = renderWizard({ isAddingConnection: true, onCancel });

    expect(dots()).toHaveLength(3);
    expect(dots()[0]!.getAttribute('aria-current')).toBe('step');
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    await user.click(button('Cancel'));
    expect(onCancel).toHaveBeenCalledTimes(1);

    await openCredentials(user, /Free Channels/);
    expect(dots().map((dot) => dot.classList.contains('filled'))).toEqual([true, true, false]);
    await user.click(button(/Spain/));
    await user.click(button('Next'));
    await screen.findByRole('button', { name: 'Open Guide' });
    expect(localStorage.getItem('velomir-theme')).toBe('emerald');
    expect(localStorage.getItem('velomir-density')).toBeNull();
  });
});
