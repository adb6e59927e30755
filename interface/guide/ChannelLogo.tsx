// A channel's logo, fetched only when its row comes near the view and decoded off the drawing
// path. A logo that fails gives way to the fallback, and stays that way when its row is drawn
// again. A logo URL that the page may not load (anything but http, https and inline raster
// images) is treated as no logo at all. Every view that shows an image named by provider data
// uses this component.
import { memo, useState, type ReactNode } from 'react';
import { providerImageUrl } from '../catalog/image-urls';

// Rows are created and dropped while scrolling; remembering failures spares a broken-image
// flash every time the same row comes back.
const failedLogos = new Set<string>();

export interface ChannelLogoProps {
  src: string;
  /** Drawn in place of a logo that is missing, refused or failed; nothing when absent. */
  fallback?: ReactNode;
}

export const ChannelLogo = memo(function ChannelLogo({ src, fallback = null }: ChannelLogoProps) {
  const url = providerImageUrl(src);
  const [failed, setFailed] = useState(() => url === undefined || failedLogos.has(url));
  if (failed || url === undefined) return fallback;
  return (
    <img
      className="channel-logo"
      src={url}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      onError={() => {
        failedLogos.add(url);
        setFailed(true);
      }}
    />
  );
});
