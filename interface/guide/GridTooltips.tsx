// Whether the grid's native tooltips (programme titles, the favourite star) may show. They stay
// off until the pointer really moves over the grid: when the guide takes over from the wizard,
// the pointer rests where "Open Guide" was, and WebKit would otherwise pop up the title of
// whatever programme appeared under it, a tooltip the user never asked for.
import { createContext, useCallback, useRef, useState, type PointerEvent } from 'react';

export const GridTooltipsContext = createContext(false);

/** The gate's state, and the handler for the grid's `onPointerMove`. */
export function useGridTooltipsGate(): [boolean, (event: PointerEvent) => void] {
  const [enabled, setEnabled] = useState(false);
  const first = useRef<{ x: number; y: number } | null>(null);
  const onPointerMove = useCallback(
    (event: PointerEvent) => {
      if (enabled) return;
      // WebKit reports a pointer that did not move when the content under it changes; only a
      // second position counts as the user moving it.
      const at = { x: event.screenX, y: event.screenY };
      if (first.current === null) first.current = at;
      else if (first.current.x !== at.x || first.current.y !== at.y) setEnabled(true);
    },
    [enabled],
  );
  return [enabled, onPointerMove];
}
