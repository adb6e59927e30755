import { act, renderHook } from '@testing-library/react';
import { expect, it } from 'vitest';
import { guideStore } from './guide-store';
import { useGuideStore } from './use-guide-store';

it('re-renders a view when the field it reads changes', () => {
  const { result } = renderHook(() => useGuideStore((state) => state.searchQuery));
  expect(result.current).toBe('');
  act(() => {
    guideStore.getState().setSearchQuery('news');
  });
  expect(result.current).toBe('news');
  act(() => {
    guideStore.getState().setSearchQuery('');
  });
});
