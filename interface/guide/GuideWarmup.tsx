// The guide's first drawing lays its text out in about ten weights and sizes, and the web view
// takes some 10 ms to prepare each the first time it is used. Laid out unseen under the
// connecting screen, which waits on the cached guide anyway, this sample has them ready for the
// guide. It carries none of the guide's classes, so nothing that looks for the guide finds it.

/** Weights and sizes (px) of the top bar, time header, channel column and programme titles. */
const guideFaces: readonly (readonly [number, number])[] = [
  [400, 9],
  [700, 9],
  [400, 10],
  [400, 11],
  [600, 11],
  [400, 12],
  [600, 12],
  [400, 13],
  [600, 13],
  [400, 14],
  [400, 16],
];

export function GuideWarmup() {
  return (
    <div className="guide-warmup" aria-hidden="true">
      {guideFaces.map(([weight, size]) => (
        <span
          key={`${String(weight)}-${String(size)}`}
          style={{ fontWeight: weight, fontSize: size }}
        >
          News 21:00 HD ☆ ▼ ☰ 🔔
        </span>
      ))}
    </div>
  );
}
