// Text from providers' bytes when nothing trustworthy names the encoding. The page's one test of
// "is this UTF-8" is here: the platform's own decoder in fatal mode, fed chunk by chunk as the host
// hands the body over (decoding host chunks is much faster in the web view than one large view).

/** The decoded text of bytes that are UTF-8 throughout (a leading byte-order mark dropped), or undefined. */
export function strictUtf8(chunks: Iterable<Uint8Array>): string | undefined {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let text = '';
  try {
    for (const chunk of chunks) text += decoder.decode(chunk, { stream: true });
    return text + decoder.decode();
  } catch {
    return undefined;
  }
}

/** The text of the chunks in one encoding, malformed bytes replaced as the platform does. */
export function decodeAll(chunks: Iterable<Uint8Array>, encoding: string): string {
  const decoder = new TextDecoder(encoding);
  let text = '';
  for (const chunk of chunks) text += decoder.decode(chunk, { stream: true });
  return text + decoder.decode();
}

/** The first two bytes across however the chunks happen to be cut. */
function leadingPair(chunks: readonly Uint8Array[]): [number, number] | undefined {
  const bytes: number[] = [];
  for (const chunk of chunks) {
    for (const byte of chunk) {
      bytes.push(byte);
      if (bytes.length === 2) return [bytes[0] ?? 0, byte];
    }
  }
  return undefined;
}

/**
 * A playlist's text: UTF-16 when it starts with that byte-order mark, UTF-8 when the bytes are
 * valid UTF-8, and otherwise Windows-1252, the usual encoding of playlists written on Windows,
 * which maps every byte to a character, so no accented name is lost.
 */
export function decodePlaylist(chunks: readonly Uint8Array[]): string {
  const pair = leadingPair(chunks);
  if (pair?.[0] === 0xff && pair[1] === 0xfe) return decodeAll(chunks, 'utf-16le');
  if (pair?.[0] === 0xfe && pair[1] === 0xff) return decodeAll(chunks, 'utf-16be');
  return strictUtf8(chunks) ?? decodeAll(chunks, 'windows-1252');
}

/** Reads a not yet used body in the chunks it arrives in. */
export async function readChunks(response: Response): Promise<Uint8Array[]> {
  if (response.bodyUsed) throw new TypeError('Body has already been used');
  const chunks: Uint8Array[] = [];
  const body = response.body;
  if (body === null) return chunks;
  const reader = body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

/** A playlist response's body as text, whatever of the usual encodings it was written in. */
export async function readPlaylistText(response: Response): Promise<string> {
  return decodePlaylist(await readChunks(response));
}
