// Stand-ins for the HLS engine and the video element in unit tests: an engine that records what
// the controller asks of it and emits the events a test gives it, and a real video element of the
// test document whose playback state the test sets.
import type { HlsListeners } from 'hls.js';
import type { EngineConfig } from '../engine-profiles';
import type { EngineFactory, EngineLevel, EngineTrack, PlaybackEngine } from '../hls-engine';

type AnyListener = (name: string, data: unknown) => void;

export class FakeEngine implements PlaybackEngine {
  readonly calls: string[] = [];
  readonly listeners = new Map<string, AnyListener[]>();
  levels: EngineLevel[] = [];
  audioTracks: EngineTrack[] = [];
  audioTrack = 0;
  subtitleTracks: EngineTrack[] = [];
  subtitleTrack = -1;
  autoLevelEnabled = true;
  autoLevelCapping = -1;
  startLevel = 0;
  bandwidthEstimate = 3_000_000;
  latency = Number.NaN;
  targetLatency: number | null = null;
  destroyed = false;
  private level = -1;

  constructor(readonly config: EngineConfig) {}

  get currentLevel(): number {
    return this.level;
  }

  /** As the engine does: a level index is a manual choice, −1 returns to automatic. */
  set currentLevel(level: number) {
    this.level = level;
    this.autoLevelEnabled = level === -1;
  }

  on<E extends keyof HlsListeners>(event: E, listener: HlsListeners[E]): void {
    const list = this.listeners.get(event) ?? [];
    list.push(listener as unknown as AnyListener);
    this.listeners.set(event, list);
  }

  /** Delivers an engine event to the controller, as the engine would. */
  emit<E extends keyof HlsListeners>(event: E, data: Parameters<HlsListeners[E]>[1]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(event, data);
  }

  loadSource(url: string): void {
    this.calls.push(`loadSource ${url}`);
  }

  attachMedia(): void {
    this.calls.push('attachMedia');
  }

  startLoad(): void {
    this.calls.push('startLoad');
  }

  recoverMediaError(): void {
    this.calls.push('recoverMediaError');
  }

  swapAudioCodec(): void {
    this.calls.push('swapAudioCodec');
  }

  destroy(): void {
    this.calls.push('destroy');
    this.destroyed = true;
    this.listeners.clear();
  }
}

/** A factory whose engines the test can reach, newest last. */
export function fakeEngines(supported = true): { factory: EngineFactory; created: FakeEngine[] } {
  const created: FakeEngine[] = [];
  return {
    created,
    factory: {
      isSupported: () => supported,
      create: (config) => {
        const engine = new FakeEngine(config);
        created.push(engine);
        return engine;
      },
    },
  };
}

export interface FakeVideoState {
  readyState: number;
  currentTime: number;
  /** Seconds; NaN while unknown, Infinity for live. */
  duration: number;
  ended: boolean;
  /** Buffered ranges as [start, end] seconds. */
  buffered: [number, number][];
  /** Ranges the playhead has moved through in playback, as [start, end] seconds. */
  played: [number, number][];
  error: MediaError | null;
  /** How often the element was told to load (and so to let go of its source). */
  loads: number;
  /** What canPlayType answers for the native HLS type. */
  nativeHls: CanPlayTypeResult;
}

/** A video element of the test document with its playback state under the test's control. */
export function fakeVideo(): {
  video: HTMLVideoElement;
  state: FakeVideoState;
  fire(name: string): void;
} {
  const video = document.createElement('video');
  const state: FakeVideoState = {
    readyState: 4,
    currentTime: 0,
    duration: Number.NaN,
    ended: false,
    buffered: [],
    played: [],
    error: null,
    loads: 0,
    nativeHls: '',
  };
  const ranges = (list: [number, number][]) => ({
    length: list.length,
    start: (index: number) => (list[index] ?? [0, 0])[0],
    end: (index: number) => (list[index] ?? [0, 0])[1],
  });
  Object.defineProperties(video, {
    readyState: { get: () => state.readyState },
    currentTime: {
      configurable: true,
      get: () => state.currentTime,
      set: (value: number) => {
        state.currentTime = value;
      },
    },
    played: { get: () => ranges(state.played) },
    duration: { get: () => state.duration },
    ended: { get: () => state.ended },
    buffered: { get: () => ranges(state.buffered) },
    error: { get: () => state.error },
    play: { value: () => Promise.resolve() },
    load: {
      value: () => {
        state.loads += 1;
      },
    },
    canPlayType: { value: () => state.nativeHls },
  });
  return {
    video,
    state,
    fire: (name) => {
      video.dispatchEvent(new Event(name));
    },
  };
}
