// A channel's logo, fetched only when its row comes near the view and decoded off the drawing
// path. A logo that fails is hidden, and stays hidden when its row is drawn again.
import { memo, useState } from 'react';

// Rows are created and dropped while scrolling; remembering failures spares a broken-image
// flash every time the same row comes back.
const failedLogos = new Set<string>();

export const ChannelLogo = memo(function ChannelLogo({ src }: { src: string }) {
  const [failed, setFailed] = useState(() => failedLogos.has(src));
  if (failed) return null;
  return (
    <img
      className="channel-logo"
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      onError={() => {
        failedLogos.add(src);
        setFailed(true);
      }}
    />
  );
});
