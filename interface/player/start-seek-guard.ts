// WebKitGTK's media pipeline joins a stream's audio and video only once both have reached its
// output. A seek before that flushes the video away while the audio waits for it, and the web
// process then waits for ever: the page stops answering. Streams often start with a gap of a frame
// or two before their first media (audio and video start a few milliseconds apart), and the
// engine jumps such a gap with a small seek just as playback starts. WebKit starts over a gap that
// small by itself, so until the playhead has moved, those seeks are left out.

/** The largest gap before the first media that WebKit starts over by itself (about two frames). */
export const ELEMENT_START_GAP_SECONDS = 0.08;
/** Seeks further ahead than this are not a start gap's jump or nudge, and always go through. */
const START_SEEK_MAX_SECONDS = 0.5;

export interface StartSeek {
  /** Where the playhead is. */
  from: number;
  /** Where the seek would put it. */
  to: number;
  /** Where the first buffered media at or after the playhead begins, if any is buffered. */
  bufferedStart: number | undefined;
  /** The playhead has already moved in playback. */
  played: boolean;
}

/** Whether the element starts by itself from where it is, so the seek is not needed. */
export function elementStartsBySelf({ from, to, bufferedStart, played }: StartSeek): boolean {
  if (played || bufferedStart === undefined) return false;
  if (to <= from || to - from > START_SEEK_MAX_SECONDS) return false;
  return bufferedStart - from <= ELEMENT_START_GAP_SECONDS;
}

type CurrentTimeDescriptor = PropertyDescriptor & {
  get: (this: HTMLMediaElement) => number;
  set: (this: HTMLMediaElement, value: number) => void;
};

function currentTimeDescriptor(video: HTMLMediaElement): CurrentTimeDescriptor | undefined {
  for (
    let owner: object | null = video;
    owner !== null;
    owner = Object.getPrototypeOf(owner) as object | null
  ) {
    const descriptor = Object.getOwnPropertyDescriptor(owner, 'currentTime');
    if (descriptor?.get && descriptor.set) return descriptor as CurrentTimeDescriptor;
  }
  return undefined;
}

/**
 * Puts `skip` in front of every seek on `video` (by the engine and by anyone else): a seek it
 * answers true for leaves the playhead where it is. Returns the removal.
 */
export function installStartSeekGuard(
  video: HTMLMediaElement,
  skip: (from: number, to: number) => boolean,
): () => void {
  const own = Object.getOwnPropertyDescriptor(video, 'currentTime');
  const underlying = currentTimeDescriptor(video);
  if (!underlying) return () => undefined;
  const guard: PropertyDescriptor = {
    configurable: true,
    enumerable: underlying.enumerable ?? true,
    get(this: HTMLMediaElement) {
      return underlying.get.call(this);
    },
    set(this: HTMLMediaElement, value: number) {
      if (skip(underlying.get.call(this), value)) return;
      underlying.set.call(this, value);
    },
  };
  Object.defineProperty(video, 'currentTime', guard);
  return () => {
    if (Object.getOwnPropertyDescriptor(video, 'currentTime')?.set !== guard.set) return;
    if (own) Object.defineProperty(video, 'currentTime', own);
    else delete (video as Partial<Record<'currentTime', number>>).currentTime;
  };
}

/** Whether the element's playhead has moved in playback since its source was set. */
export function hasPlayed(video: HTMLMediaElement): boolean {
  const played = video.played as TimeRanges | undefined;
  if (!played) return false;
  for (let index = 0; index < played.length; index += 1) {
    if (played.end(index) > played.start(index)) return true;
  }
  return false;
}
