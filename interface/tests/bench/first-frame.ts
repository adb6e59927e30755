// What the player benchmarks share: the page-side player (a video element and a controller on
// it, as the player screen has them, with a wait for the next frame the element presents), and
// the way their figures are summed up.
import { LOAD_MODULES } from '../e2e/harness.ts';

export const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

export const list = (values: number[]) => values.map((value) => value.toFixed(0)).join(', ');

/** Page-side prelude for `Session.run`: `player` is the page's one bench player. */
export const PLAYER = `${LOAD_MODULES}
  if (!window.benchPlayer) {
    const { PlaybackController } = await load('player/playback-controller');
    const video = document.createElement('video');
    video.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:360px;background:#000';
    document.body.append(video);
    const nextFrame = () =>
      new Promise((done) => {
        if (video.requestVideoFrameCallback) {
          video.requestVideoFrameCallback(() => done(performance.now()));
          return;
        }
        const start = video.getVideoPlaybackQuality().totalVideoFrames;
        const poll = () =>
          video.getVideoPlaybackQuality().totalVideoFrames > start && !video.paused
            ? done(performance.now())
            : setTimeout(poll, 5);
        poll();
      });
    window.benchPlayer = { video, controller: null, nextFrame, PlaybackController };
  }
  const player = window.benchPlayer;`;

/** Page side: a new player on `arguments[0]`; answers the milliseconds to its first frame. */
export const FIRST_FRAME = `${PLAYER}
  player.controller?.dispose();
  const started = performance.now();
  player.controller = new player.PlaybackController({ url: arguments[0], video: player.video });
  player.controller.start();
  const shown = await player.nextFrame();
  return shown - started;`;

/**
 * Page side: as FIRST_FRAME, but gives up after `arguments[1]` ms. Answers `{ ms }`, or what the
 * player was doing when it gave up, so that one start that never shows a frame is reported
 * rather than holding the whole benchmark.
 */
export const FIRST_FRAME_WITHIN = `${PLAYER}
  player.controller?.dispose();
  const started = performance.now();
  const controller = new player.PlaybackController({ url: arguments[0], video: player.video });
  player.controller = controller;
  controller.start();
  const gaveUp = new Promise((done) => setTimeout(() => done(null), arguments[1]));
  const shown = await Promise.race([player.nextFrame(), gaveUp]);
  if (shown !== null) return { ms: shown - started };
  const snapshot = controller.getSnapshot();
  const video = player.video;
  return {
    stuck: {
      status: snapshot.status,
      time: video.currentTime,
      readyState: video.readyState,
      paused: video.paused,
      buffered: Array.from({ length: video.buffered.length }, (_, index) =>
        [video.buffered.start(index), video.buffered.end(index)].map((value) => value.toFixed(3)).join('-')),
      events: snapshot.events.slice(0, 8).map((event) => event.message + (event.detail ? ': ' + event.detail : '')),
    },
  };`;

/** What FIRST_FRAME_WITHIN answers. */
export type FirstFrameOutcome = { ms: number } | { stuck: Record<string, unknown> };
