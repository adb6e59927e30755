// Which image URLs from provider data the page may load. A logo is the provider's text, and a URL
// of the page's own scheme would be a request to the host (its files, or its bridge), so only
// plain web images pass: http and https, and inline raster images. Everything else is treated as
// no image at all.

const RASTER_DATA_URL =
  /^data:image\/(?:png|jpeg|jpg|gif|webp|avif|bmp|x-icon|vnd\.microsoft\.icon)(?:;[^,]*)?,/i;

/** The URL to load for an image that provider data names, or undefined when none may be loaded. */
export function providerImageUrl(text: string): string | undefined {
  const trimmed = text.trim();
  if (RASTER_DATA_URL.test(trimmed)) return trimmed;
  let url: URL;
  try {
    // No base: a relative URL would resolve against the page's own scheme.
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
}
