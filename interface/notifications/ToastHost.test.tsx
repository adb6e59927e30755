import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import { setReminderConnection } from '../reminders/reminder-connection';
import type { Channel } from '../sources/channel';
import { listNotifications } from './notification-history';
import { notify } from './notify';
import { testToastEvent, ToastHost, toastLifetime, updateAvailableEvent } from './ToastHost';

const NOW = Date.UTC(2026, 4, 20, 18, 0);

const channels: Channel[] = [
  { id: 'm3u-1', name: 'Sports One', streamUrl: 'http://127.0.0.1:9/1.m3u8', number: 1 },
  { id: 'm3u-2', name: 'No Stream', streamUrl: '', number: 2 },
];

let connection = 0;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  connection += 1;
  setReminderConnection(`toasts-${connection}`);
  act(() => {
    guideStore.getState().switchConnection('toasts');
    guideStore.getState().setEPGData({ channels, programs: new Map() });
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const toasts = () => screen.queryAllByRole('status');
const toastTitled = (title: string) => {
  const toast = toasts().find((element) => element.textContent.includes(title));
  if (toast === undefined) throw new Error(`no toast "${title}"`);
  return toast;
};
const buttonsOf = (title: string) =>
  within(toastTitled(title))
    .getAllByRole('button')
    .map((button) => button.textContent);

function post(title: string, channelId?: string, channelName?: string) {
  act(() => {
    notify(title, `Starting in 5 minutes on ${channelName ?? ''}`, channelId, channelName);
  });
}

describe('ToastHost', () => {
  it('draws nothing without toasts and registers itself as the hook while shown', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const { container, unmount } = render(<ToastHost />);
    expect(container.innerHTML).toBe('');
    post('Shown');
    expect(toasts()).toHaveLength(1);
    unmount();
    post('Logged');
    expect(log).toHaveBeenCalledWith('[Notification] Logged: Starting in 5 minutes on ');
  });

  it('shows two notifications of one moment as two toasts; dismissing one leaves the other', () => {
    render(<ToastHost onPlay={vi.fn()} />);
    post('Match', 'm3u-1', 'Sports One');
    post('Film', 'm3u-1', 'Sports One');
    expect(toasts().map((toast) => within(toast).getByText(/Match|Film/).textContent)).toEqual([
      'Match',
      'Film',
    ]);
    fireEvent.click(within(toastTitled('Match')).getByRole('button', { name: 'Dismiss' }));
    expect(toasts()).toHaveLength(1);
    expect(toastTitled('Film').textContent).toContain('Film');
  });

  it('removes a toast after 20 seconds', () => {
    render(<ToastHost />);
    post('Brief');
    act(() => {
      vi.advanceTimersByTime(toastLifetime - 1);
    });
    expect(toasts()).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(toasts()).toHaveLength(0);
  });

  it.each([
    ['a channel that can be played', 'm3u-1', ['Watch Now', 'Dismiss']],
    ['a channel without a stream', 'm3u-2', ['Dismiss']],
    ['a channel no longer loaded', 'm3u-gone', ['Dismiss']],
    ['no channel', undefined, ['OK']],
  ])('a toast about %s offers %j', (_, channelId, buttons) => {
    render(<ToastHost onPlay={vi.fn()} />);
    post('Notice', channelId, 'Name');
    expect(buttonsOf('Notice')).toEqual(buttons);
  });

  it('"Watch Now" plays the channel and removes the toast; the first button has the focus', () => {
    const onPlay = vi.fn();
    render(<ToastHost onPlay={onPlay} />);
    post('Match', 'm3u-1', 'Sports One');
    const watch = within(toastTitled('Match')).getByRole('button', { name: 'Watch Now' });
    expect(document.activeElement).toBe(watch);
    fireEvent.click(watch);
    expect(onPlay).toHaveBeenCalledWith('http://127.0.0.1:9/1.m3u8', 'Sports One', 'm3u-1');
    expect(toasts()).toHaveLength(0);
  });

  it('a channel that leaves the catalogue while shown: warning, and the toast stays', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const onPlay = vi.fn();
    render(<ToastHost onPlay={onPlay} />);
    post('Match', 'm3u-1', 'Sports One');
    const watch = within(toastTitled('Match')).getByRole('button', { name: 'Watch Now' });
    // The catalogue changes between drawing and the click.
    guideStore.setState({ allChannels: [] });
    fireEvent.click(watch);
    expect(onPlay).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith(
      '[Toast] Watch failed: channelId="m3u-1", found=false, hasUrl=false, totalChannels=0',
    );
  });

  it('Escape on the first button dismisses; the focus goes to the toast that is newest now', () => {
    render(<ToastHost onPlay={vi.fn()} />);
    post('Older');
    post('Newer', 'm3u-1', 'Sports One');
    const watch = within(toastTitled('Newer')).getByRole('button', { name: 'Watch Now' });
    fireEvent.keyDown(watch, { key: 'Escape' });
    expect(toasts()).toHaveLength(1);
    expect(document.activeElement).toBe(
      within(toastTitled('Older')).getByRole('button', { name: 'OK' }),
    );
  });

  it('announces an update with "View Update", which opens the about tab; the history gets it once', () => {
    const onOpenSettings = vi.fn();
    render(<ToastHost onOpenSettings={onOpenSettings} />);
    act(() => {
      document.dispatchEvent(
        new CustomEvent(updateAvailableEvent, { detail: { version: '1.4.0' } }),
      );
    });
    expect(toastTitled('Update Available: v1.4.0').textContent).toContain(
      'A new version is ready to download and install.',
    );
    expect(buttonsOf('Update Available')).toEqual(['View Update', 'Dismiss']);
    fireEvent.click(screen.getByRole('button', { name: 'View Update' }));
    expect(onOpenSettings).toHaveBeenCalledWith('about');
    expect(toasts()).toHaveLength(0);
    expect(listNotifications().map(({ title, body }) => [title, body])).toEqual([
      ['Update Available: v1.4.0', 'A new version is ready to download and install.'],
    ]);
  });

  it('shows the development toast without recording it', () => {
    render(<ToastHost />);
    act(() => {
      document.dispatchEvent(new Event(testToastEvent));
    });
    expect(toastTitled('Test Notification').textContent).toContain(
      'This is a test toast notification.',
    );
    expect(listNotifications()).toEqual([]);
  });
});
