import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import { setReminderConnection } from '../reminders/reminder-connection';
import type { Channel } from '../sources/channel';
import { listNotifications, recordNotification } from './notification-history';
import { NotificationBell, unseenRefreshInterval } from './NotificationBell';

const NOW = Date.UTC(2026, 4, 20, 18, 0);
const MINUTE = 60_000;

const channels: Channel[] = [
  { id: 'm3u-1', name: 'Sports One', streamUrl: 'http://127.0.0.1:9/1.m3u8', number: 1 },
];

let connection = 0;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  connection += 1;
  setReminderConnection(`bell-${connection}`);
  act(() => {
    guideStore.getState().switchConnection('bell');
    guideStore.getState().setEPGData({ channels, programs: new Map() });
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const bell = () => screen.getByRole('button', { name: /^Notifications/ });
const badge = () => document.querySelector('.notification-badge')?.textContent ?? null;
const panel = () => screen.queryByRole('dialog', { name: 'Notifications' });
const entries = () => (panel() ? within(panel()!).queryAllByRole('listitem') : []);
const highlighted = () => entries().map((entry) => entry.classList.contains('notification-unseen'));

function record(title: string, channelId?: string) {
  act(() => {
    recordNotification({ title, body: `About ${title}`, channelId, channelName: 'Sports One' });
  });
}

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('NotificationBell', () => {
  it('counts unseen entries; opening shows them highlighted once and the badge stays 0', async () => {
    record('First');
    record('Second');
    render(<NotificationBell />);
    expect(badge()).toBe('2');
    expect(bell().getAttribute('aria-label')).toBe('Notifications, 2 unseen');
    fireEvent.click(bell());
    expect(badge()).toBeNull();
    expect(entries().map((entry) => entry.textContent)).toEqual([
      'SecondAbout SecondJust now',
      'FirstAbout FirstJust now',
    ]);
    expect(highlighted()).toEqual([true, true]);
    await tick(unseenRefreshInterval);
    expect(badge()).toBeNull();
    // Entries posted while it is open are counted, and shown at the next opening only.
    record('Third');
    await tick(0);
    expect(badge()).toBe('1');
    expect(entries()).toHaveLength(2);
    fireEvent.click(bell());
    expect(panel()).toBeNull();
    await tick(2 * MINUTE);
    fireEvent.click(bell());
    expect(highlighted()).toEqual([true, false, false]);
    expect(within(panel()!).getAllByText('2m ago')).toHaveLength(3);
  });

  it('shows the full count, with no cap', () => {
    for (let index = 0; index < 42; index++) recordNotification({ title: `N${index}`, body: '' });
    render(<NotificationBell />);
    expect(badge()).toBe('42');
  });

  it('shakes once when unseen entries appear', async () => {
    render(<NotificationBell />);
    const icon = () => document.querySelector('.notification-bell-icon')!;
    expect(icon().classList.contains('shaking')).toBe(false);
    record('New');
    await tick(0);
    expect(icon().classList.contains('shaking')).toBe(true);
    await tick(500);
    expect(icon().classList.contains('shaking')).toBe(false);
  });

  it('the empty panel says so; "Clear all" empties the history and the panel stays open', () => {
    render(<NotificationBell />);
    fireEvent.click(bell());
    expect(within(panel()!).getByText('No notifications yet')).toBeTruthy();
    fireEvent.click(bell());
    record('One');
    fireEvent.click(bell());
    fireEvent.click(within(panel()!).getByRole('button', { name: 'Clear all' }));
    expect(listNotifications()).toEqual([]);
    expect(within(panel()!).getByText('No notifications yet')).toBeTruthy();
    expect(within(panel()!).queryByRole('button', { name: 'Clear all' })).toBeNull();
  });

  it('"Watch" plays a loaded channel and closes; "Update" opens the about tab', () => {
    const onPlay = vi.fn();
    const onOpenSettings = vi.fn();
    record('Match', 'm3u-1');
    record('Gone', 'm3u-gone');
    record('Update Available: v2.0.0');
    render(<NotificationBell onPlay={onPlay} onOpenSettings={onOpenSettings} />);
    fireEvent.click(bell());
    const buttonsOf = (index: number) =>
      within(entries()[index]!)
        .queryAllByRole('button')
        .map((button) => button.textContent);
    expect([0, 1, 2].map(buttonsOf)).toEqual([['Update'], [], ['Watch']]);
    fireEvent.click(within(entries()[2]!).getByRole('button', { name: 'Watch' }));
    expect(onPlay).toHaveBeenCalledWith('http://127.0.0.1:9/1.m3u8', 'Sports One', 'm3u-1');
    expect(panel()).toBeNull();
    fireEvent.click(bell());
    fireEvent.click(within(entries()[0]!).getByRole('button', { name: 'Update' }));
    expect(onOpenSettings).toHaveBeenCalledWith('about');
    expect(panel()).toBeNull();
  });

  it('a watch that finds no channel logs the warning and the panel stays', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    record('Match', 'm3u-1');
    render(<NotificationBell onPlay={vi.fn()} />);
    fireEvent.click(bell());
    guideStore.setState({ allChannels: [] });
    fireEvent.click(within(panel()!).getByRole('button', { name: 'Watch' }));
    expect(warn).toHaveBeenCalledWith(
      '[NotificationBell] Watch failed: channelId="m3u-1", found=false, hasUrl=false, totalChannels=0',
    );
    expect(panel()).not.toBeNull();
  });

  it('closes on a press outside and on Escape, which goes no further', () => {
    render(
      <div>
        <NotificationBell />
        <p>outside</p>
      </div>,
    );
    fireEvent.click(bell());
    fireEvent.mouseDown(panel()!);
    expect(panel()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(panel()).toBeNull();
    fireEvent.click(bell());
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    window.removeEventListener('keydown', behind);
    expect(panel()).toBeNull();
    expect(behind).not.toHaveBeenCalled();
  });

  it('shows the history of the connection now in use', async () => {
    record('Here');
    render(<NotificationBell />);
    expect(badge()).toBe('1');
    act(() => {
      setReminderConnection('bell-other');
    });
    await tick(0);
    expect(badge()).toBeNull();
    fireEvent.click(bell());
    expect(within(panel()!).getByText('No notifications yet')).toBeTruthy();
  });
});
