// Which logo URLs from provider data the guide's views load: plain web images only. A logo is
// the provider's text; any other scheme (the page's own, file:, javascript:) is treated as no
// logo at all.

/** The URL to load, or undefined when the text names nothing the page may load. */
export function webLogoUrl(text: string | undefined): string | undefined {
  if (text === undefined) return undefined;
  let url: URL;
  try {
    // No base: a relative URL would resolve against the page's own scheme.
    url = new URL(text.trim());
  } catch {
    return undefined;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
}
