// The guide screen's marks come from the live reminder and follow lists: a change shows at once,
// without a reload or the next minute.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import { installGridLayout } from '../guide/grid-test-layout';
import { GuideScreen } from '../guide/GuideScreen';
import type { Channel } from '../sources/channel';
import { setReminderConnection } from './reminder-connection';
import {
  addFollow,
  addReminder,
  createRemindersFromFollows,
  listFollows,
  removeFollow,
  removeReminder,
  reminderId,
} from './reminders';

const MINUTE = 60_000;
// Near the real time: the guide's shared minute clock took its first value when it was loaded.
const NOW = Math.floor(Date.now() / MINUTE) * MINUTE;

const channel: Channel = {
  id: 'm3u-0',
  epgId: 'news.epg',
  name: 'News',
  streamUrl: 'http://127.0.0.1:9/0.m3u8',
  number: 1,
};
const airing = (startsIn: number, title: string): Program => ({
  id: `news.epg-${NOW + startsIn * MINUTE}`,
  channelId: 'news.epg',
  title,
  startTime: NOW + startsIn * MINUTE,
  endTime: NOW + (startsIn + 30) * MINUTE,
});
const quiz = airing(10, 'Quiz');
const film = airing(40, 'Film');

let undoLayout: () => void;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  undoLayout = installGridLayout();
  setReminderConnection('marks');
  act(() => {
    guideStore.getState().switchConnection('marks');
    guideStore
      .getState()
      .setEPGData({ channels: [channel], programs: new Map([['news.epg', [quiz, film]]]) });
  });
});
afterEach(() => {
  cleanup();
  undoLayout();
  vi.useRealTimers();
});

const title = (program: Program) =>
  document.querySelector(`[data-program-id="${program.id}"]`)?.textContent ?? null;

/** Lets the lists' change signal reach the screen. */
async function settle(change: () => void) {
  await act(async () => {
    change();
    await Promise.resolve();
  });
}

it('marks appear and disappear as the lists change', async () => {
  render(<GuideScreen epgStatus={null} />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(50);
  });
  expect([title(quiz), title(film)]).toEqual(['Quiz', 'Film']);

  await settle(() => {
    addReminder('Quiz', 'News', 'm3u-0', quiz.startTime, quiz.endTime);
  });
  expect(title(quiz)).toBe('🔔Quiz');

  await settle(() => {
    addFollow('film', 'm3u-0', 'News');
  });
  expect(title(film)).toBe('📺Film');

  // A guide load that makes a reminder for the followed show turns its mark into the bell.
  await settle(() => {
    createRemindersFromFollows(
      new Map([['news.epg', [quiz, film]]]),
      new Map([['news.epg', { id: 'm3u-0', name: 'News' }]]),
    );
  });
  expect(title(film)).toBe('🔔Film');

  await settle(() => {
    removeReminder(reminderId('m3u-0', quiz.startTime));
    removeFollow(listFollows()[0]?.id ?? '');
  });
  expect([title(quiz), title(film)]).toEqual(['Quiz', 'Film']);
});
