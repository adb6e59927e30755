// Lets start-up be measured from outside the page: the performance mark `velomir-first-paint` is
// set once, on the frame after the first product icon has loaded, whichever screen shows it. On a
// first start the splash screen is often replaced by the wizard before its icon has loaded, so
// both screens report.

export const FIRST_PAINT_MARK = 'velomir-first-paint';

let marked = false;

/** The `onLoad` of a start screen's product icon. */
export function markFirstPaint(): void {
  if (marked) return;
  marked = true;
  requestAnimationFrame(() => {
    performance.mark(FIRST_PAINT_MARK);
  });
}
