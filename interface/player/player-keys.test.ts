import { describe, expect, it } from 'vitest';
import { escapeStep, PlayerKeyAction, playerKeyAction, type PlayerKey } from './player-keys';

const key = (name: string, modifiers: Partial<PlayerKey> = {}): PlayerKey => ({
  key: name,
  ctrlKey: false,
  metaKey: false,
  ...modifiers,
});

describe('the player key map', () => {
  it.each([
    ['f', PlayerKeyAction.toggleFullscreen],
    ['F', PlayerKeyAction.toggleFullscreen],
    ['g', PlayerKeyAction.openMiniGuide],
    ['G', PlayerKeyAction.openMiniGuide],
    ['ArrowLeft', PlayerKeyAction.openMiniGuide],
    ['ArrowRight', PlayerKeyAction.openMiniGuide],
    ['ArrowUp', PlayerKeyAction.channelUp],
    ['ArrowDown', PlayerKeyAction.channelDown],
    ['p', PlayerKeyAction.previousChannel],
    ['P', PlayerKeyAction.previousChannel],
    ['Backspace', PlayerKeyAction.previousChannel],
    ['i', PlayerKeyAction.showInfo],
    ['I', PlayerKeyAction.showInfo],
    ['Enter', PlayerKeyAction.showInfo],
    ['q', PlayerKeyAction.openSettings],
    ['Q', PlayerKeyAction.openSettings],
    ['/', PlayerKeyAction.quickTune],
    ['Escape', PlayerKeyAction.escape],
    ['x', PlayerKeyAction.none],
    [' ', PlayerKeyAction.none],
    ['toString', PlayerKeyAction.none],
    ['AudioVolumeUp', PlayerKeyAction.mediaKey],
    ['MediaPlayPause', PlayerKeyAction.mediaKey],
  ])('with nothing open, %j asks for %s', (name, action) => {
    expect(playerKeyAction(key(name), false)).toBe(action);
  });

  it.each([
    ['ArrowLeft', false, PlayerKeyAction.seekBack],
    ['ArrowRight', false, PlayerKeyAction.seekForward],
    ['g', false, PlayerKeyAction.openMiniGuide],
    ['ArrowUp', false, PlayerKeyAction.channelUp],
    ['ArrowLeft', true, PlayerKeyAction.none],
  ])('in a recording, %j with a surface open %s asks for %s', (name, surfaceOpen, action) => {
    expect(playerKeyAction(key(name), surfaceOpen, true)).toBe(action);
  });

  it.each(['f', 'g', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'p', 'Enter', 'q', '/'])(
    'with a surface open, %j does nothing',
    (name) => {
      expect(playerKeyAction(key(name), true)).toBe(PlayerKeyAction.none);
    },
  );

  it.each([
    [{ ctrlKey: true }, false],
    [{ metaKey: true }, false],
    [{ ctrlKey: true }, true],
    [{ metaKey: true }, true],
  ])('Space with %j opens Quick Tune (surface open: %s)', (modifiers, surfaceOpen) => {
    expect(playerKeyAction(key(' ', modifiers), surfaceOpen)).toBe(PlayerKeyAction.quickTune);
  });

  it('lets media keys through even while a surface is open', () => {
    expect(playerKeyAction(key('AudioVolumeMute'), true)).toBe(PlayerKeyAction.mediaKey);
    expect(playerKeyAction(key('Escape'), true)).toBe(PlayerKeyAction.escape);
  });
});

describe('the Escape order', () => {
  const closed = { quickTune: false, settings: false, miniGuide: false, fullscreen: false };
  it.each([
    [{ ...closed, quickTune: true, settings: true, miniGuide: true }, 'closeQuickTune'],
    [{ ...closed, settings: true, miniGuide: true, fullscreen: true }, 'closeSettings'],
    [{ ...closed, miniGuide: true, fullscreen: true }, 'closeMiniGuide'],
    [{ ...closed, fullscreen: true }, 'leaveFullscreen'],
    [closed, 'close'],
  ])('%j → %s', (open, step) => {
    expect(escapeStep(open)).toBe(step);
  });
});
