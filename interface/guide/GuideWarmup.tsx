// The guide's first drawing lays its text out in about ten faces and sizes, and the web view
// takes some 10 ms to prepare each the first time it is used. Drawn unseen under the connecting
// screen, which waits on the cached guide anyway, this sample has them ready for the guide.
// The classes are the grid's and the top bar's own, so the sample follows their styles.
export function GuideWarmup() {
  return (
    <div className="guide-warmup" aria-hidden="true">
      <span className="top-bar-now">Now 21:00</span>
      <span className="guide-channel-count">2000 channels</span>
      <span className="region-picker-label">All Channels ☰ ☆</span>
      <span className="region-picker-caret">▼</span>
      <span className="notification-bell-icon">🔔</span>
      <span className="time-header-corner-title">Channels</span>
      <span className="time-slot-label">21:00</span>
      <span className="channel-star">☆</span>
      <span className="channel-number">1</span>
      <span className="channel-name">News One</span>
      <span className="channel-group">News</span>
      <span className="channel-tag-inline">HD</span>
      <span className="program-title">Evening News</span>
      <span className="time-header-day">Today</span>
    </div>
  );
}
