// The guide views' "now" as React state: one shared clock, renewed every minute while any view
// listens, so every view moves its now marks at the same moment.
import { useCallback, useSyncExternalStore } from 'react';
import { minuteClock, type MinuteClock } from './minute-clock';

export const guideClock: MinuteClock = minuteClock();

export function useMinuteClock(clock: MinuteClock = guideClock): number {
  const subscribe = useCallback((listener: () => void) => clock.subscribe(listener), [clock]);
  const read = useCallback(() => clock.now(), [clock]);
  return useSyncExternalStore(subscribe, read);
}
