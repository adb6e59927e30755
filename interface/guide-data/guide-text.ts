/**
 * A guide's bytes as text. The encoding comes from a byte-order mark, else from the XML
 * declaration's `encoding` (any label the platform's text decoder knows), else UTF-8. A guide that
 * declares another encoding but is valid UTF-8 throughout is read as UTF-8: generators often
 * copy the declaration of a template and write UTF-8 anyway.
 *
 * The host's guide reader applies these same rules; change both together.
 */

import { decodeAll, readChunks, strictUtf8 } from '../sources/text-decoding';

/** How far into the document its XML declaration is looked for. */
const DECLARATION_WINDOW = 1024;

const DECLARED_ENCODING =
  /^<\?xml[ \t\r\n][^>]*?[ \t\r\n]encoding[ \t\r\n]*=[ \t\r\n]*(?:"([^"]*)"|'([^']*)')/;

export interface GuideEncoding {
  /** The platform decoder's name for it: "utf-8", "windows-1252", "utf-16le"... */
  encoding: string;
  /** True when the document only declares it: valid UTF-8 still wins. */
  declared: boolean;
}

function canonicalName(label: string): string | undefined {
  try {
    return new TextDecoder(label).encoding;
  } catch {
    return undefined;
  }
}

/** The encoding of a document from its first bytes (at least the first 1024, when it has them). */
export function sniffGuideEncoding(head: Uint8Array): GuideEncoding {
  const [a, b, c, d] = head;
  if (a === 0xef && b === 0xbb && c === 0xbf) return { encoding: 'utf-8', declared: false };
  if (a === 0xfe && b === 0xff) return { encoding: 'utf-16be', declared: false };
  if (a === 0xff && b === 0xfe) return { encoding: 'utf-16le', declared: false };
  if (a === 0x3c && b === 0x00 && c === 0x3f && d === 0x00) {
    return { encoding: 'utf-16le', declared: false };
  }
  if (a === 0x00 && b === 0x3c && c === 0x00 && d === 0x3f) {
    return { encoding: 'utf-16be', declared: false };
  }
  let prolog = '';
  for (const byte of head.subarray(0, DECLARATION_WINDOW)) prolog += String.fromCharCode(byte);
  const match = DECLARED_ENCODING.exec(prolog);
  const label = match?.[1] ?? match?.[2];
  const encoding = label === undefined ? undefined : canonicalName(label);
  // A declaration read as single bytes cannot truly be in UTF-16; such a document is UTF-8.
  if (encoding === undefined || encoding === 'utf-8' || encoding.startsWith('utf-16')) {
    return { encoding: 'utf-8', declared: false };
  }
  return { encoding, declared: true };
}

/** Decodes a whole document given as pieces; decoding piece by piece is faster in the web view. */
export function decodeGuideChunks(chunks: readonly Uint8Array[]): string {
  const head = new Uint8Array(DECLARATION_WINDOW);
  let filled = 0;
  for (const chunk of chunks) {
    if (filled === DECLARATION_WINDOW) break;
    const piece = chunk.subarray(0, DECLARATION_WINDOW - filled);
    head.set(piece, filled);
    filled += piece.length;
  }
  const { encoding, declared } = sniffGuideEncoding(head.subarray(0, filled));
  // Only declared: valid UTF-8 throughout still wins.
  const utf8 = declared ? strictUtf8(chunks) : undefined;
  return utf8 ?? decodeAll(chunks, encoding);
}

export function decodeGuideText(bytes: Uint8Array): string {
  return decodeGuideChunks([bytes]);
}

/** Reads a guide response's whole body as text under these rules. */
export async function readGuideText(response: Response): Promise<string> {
  return decodeGuideChunks(await readChunks(response));
}
