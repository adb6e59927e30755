// Views subscribe to single fields of the guide store through this hook; the store itself stays
// free of React.
import { useStore } from 'zustand';
import { guideStore, type GuideStore } from './guide-store';

export function useGuideStore<T>(selector: (state: GuideStore) => T): T {
  return useStore(guideStore, selector);
}
