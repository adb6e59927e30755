// The guide views' "now": taken when a view first subscribes and renewed every period, so the now
// line and the now-playing marks move once a minute instead of on every frame. Its shape suits
// React's useSyncExternalStore, but nothing here needs React.

export interface MinuteClock {
  /** The current value; stable between ticks. */
  now(): number;
  /** Starts the clock with the first listener and stops it with the last. */
  subscribe(listener: (now: number) => void): () => void;
}

export function minuteClock(period = 60_000): MinuteClock {
  let value = Date.now();
  let timer: ReturnType<typeof setInterval> | undefined;
  const listeners = new Set<(now: number) => void>();

  function tick(): void {
    value = Date.now();
    for (const listener of listeners) listener(value);
  }

  return {
    now: () => value,
    subscribe(listener) {
      if (listeners.size === 0) {
        value = Date.now();
        timer = setInterval(tick, period);
      }
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) {
          clearInterval(timer);
          timer = undefined;
        }
      };
    },
  };
}
