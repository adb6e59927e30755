import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../native/testing/fake-host';

import type * as FullscreenModule from './fullscreen';

let fullscreen: typeof FullscreenModule;
let host: FakeHost | undefined;
let windowState: boolean;

const veil = (): HTMLElement | undefined =>
  [...document.body.querySelectorAll<HTMLElement>('div')].find(
    (element) => element.style.zIndex === '99999',
  );

function installWindow(setFullscreen: (value: boolean) => void = () => undefined): FakeHost {
  host = installFakeHost({
    ops: {
      'window.isFullscreen': () => windowState,
      'window.setFullscreen': ({ fullscreen: value }) => {
        setFullscreen(value as boolean);
        windowState = value as boolean;
        return null;
      },
    },
  });
  return host;
}

beforeEach(async () => {
  vi.useFakeTimers();
  windowState = false;
  vi.resetModules();
  fullscreen = await import('./fullscreen');
});

afterEach(() => {
  host?.uninstall();
  host = undefined;
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('toggleFullscreen', () => {
  it('fades to black, asks the host, fades back and then tells the listeners', async () => {
    const fake = installWindow();
    const heard: boolean[] = [];
    fullscreen.subscribeFullscreen((value) => heard.push(value));

    const done = fullscreen.toggleFullscreen();
    expect(veil()?.style.opacity).toBe('0');
    expect(veil()?.style.pointerEvents).toBe('none');
    await vi.advanceTimersByTimeAsync(20);
    expect(veil()?.style.opacity).toBe('1');
    expect(fake.argsOf('window.setFullscreen')).toEqual([]);

    await vi.advanceTimersByTimeAsync(120);
    expect(fake.argsOf('window.setFullscreen')).toEqual([{ fullscreen: true }]);
    expect(fullscreen.getFullscreen()).toBe(true);
    expect(heard).toEqual([]);
    expect(veil()).toBeDefined();

    await vi.advanceTimersByTimeAsync(400);
    await done;
    expect(veil()).toBeUndefined();
    expect(heard).toEqual([true]);

    const back = fullscreen.toggleFullscreen();
    await vi.runAllTimersAsync();
    await back;
    expect(fake.argsOf('window.setFullscreen')).toEqual([
      { fullscreen: true },
      { fullscreen: false },
    ]);
    expect(heard).toEqual([true, false]);
    expect(veil()).toBeUndefined();
  });

  it('removes the veil as soon as it has faded out', async () => {
    installWindow();
    const done = fullscreen.toggleFullscreen();
    await vi.advanceTimersByTimeAsync(20 + 120 + 100);
    const element = veil();
    expect(element?.style.opacity).toBe('0');
    element?.dispatchEvent(new Event('transitionend'));
    await done;
    expect(veil()).toBeUndefined();
  });

  it('leaves no veil and keeps the old state when the host call fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installWindow(() => {
      throw new Error('Not allowed: window.setFullscreen');
    });
    const heard: boolean[] = [];
    fullscreen.subscribeFullscreen((value) => heard.push(value));

    const done = fullscreen.toggleFullscreen();
    await vi.runAllTimersAsync();
    await done;
    expect(veil()).toBeUndefined();
    expect(fullscreen.getFullscreen()).toBe(false);
    expect(heard).toEqual([false]);
    expect(warn).toHaveBeenCalled();
  });

  it('stops telling a listener once it has unsubscribed', async () => {
    installWindow();
    const listener = vi.fn();
    fullscreen.subscribeFullscreen(listener)();
    const done = fullscreen.toggleFullscreen();
    await vi.runAllTimersAsync();
    await done;
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('setWindowFullscreen', () => {
  it('does nothing, and shows nothing, when the window already is in that state', async () => {
    const fake = installWindow();
    await fullscreen.setWindowFullscreen(false);
    expect(veil()).toBeUndefined();
    expect(document.body.children).toHaveLength(0);
    expect(fake.calls).toEqual([]);
  });

  it('leaves full screen that the window reported at start', async () => {
    windowState = true;
    const fake = installWindow();
    const heard: boolean[] = [];
    fullscreen.subscribeFullscreen((value) => heard.push(value));
    await fullscreen.readWindowFullscreen();
    expect(heard).toEqual([true]);

    await fullscreen.setWindowFullscreen(true);
    expect(fake.argsOf('window.setFullscreen')).toEqual([]);

    const done = fullscreen.setWindowFullscreen(false);
    await vi.runAllTimersAsync();
    await done;
    expect(fake.argsOf('window.setFullscreen')).toEqual([{ fullscreen: false }]);
    expect(heard).toEqual([true, false]);
  });
});

describe('the state read at start', () => {
  it.each([
    { when: 'before the read', early: true },
    { when: 'after the read', early: false },
  ])('reaches a listener added $when, once', async ({ early }) => {
    windowState = true;
    installWindow();
    const heard: boolean[] = [];
    if (early) fullscreen.subscribeFullscreen((value) => heard.push(value));
    await fullscreen.readWindowFullscreen();
    if (!early) fullscreen.subscribeFullscreen((value) => heard.push(value));
    expect(heard).toEqual([true]);
  });
});

describe('outside the window shell', () => {
  it('neither operation does anything and the flag stays false', async () => {
    const listener = vi.fn();
    fullscreen.subscribeFullscreen(listener);
    await fullscreen.readWindowFullscreen();
    await fullscreen.toggleFullscreen();
    await fullscreen.setWindowFullscreen(true);
    expect(veil()).toBeUndefined();
    expect(fullscreen.getFullscreen()).toBe(false);
    expect(listener).not.toHaveBeenCalled();
  });
});
