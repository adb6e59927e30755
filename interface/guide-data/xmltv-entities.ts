/**
 * Entity replacement for the guide worker's XML reader. Every replacement counts against one
 * per-document limit, predefined entities and character references included, so that a guide full
 * of `&amp;` is limited the same way as one full of declared entities. Declared entities are
 * replaced one level deep (the XML reader drops declarations that refer to other entities), and
 * what they add to the text is capped as well: a flat bomb of large entities stays small in count
 * but not in memory. Nothing is ever loaded from outside the document.
 */

export interface EntityLimits {
  /** Replacements allowed in one document. */
  replacements: number;
  /** Characters that declared entities may add to one document beyond their references. */
  growth: number;
}

export const GUIDE_ENTITY_LIMITS: EntityLimits = { replacements: 10_000_000, growth: 10_000_000 };

const PREDEFINED = new Map([
  ['lt', '<'],
  ['gt', '>'],
  ['amp', '&'],
  ['quot', '"'],
  ['apos', "'"],
]);

/** The decoder hooks the XML reader calls: its own decoder leaves character references alone. */
export interface XmlEntityDecoder {
  setExternalEntities: (entities: Record<string, string>) => void;
  addInputEntities: (entities: Record<string, string>) => void;
  reset: () => void;
  decode: (text: string) => string;
  setXmlVersion: (version: number) => void;
}

// XML 1.0 Char production; anything else stays as written.
function isXmlChar(code: number): boolean {
  return (
    code === 0x9 ||
    code === 0xa ||
    code === 0xd ||
    (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) ||
    (code >= 0x10000 && code <= 0x10ffff)
  );
}

const REFERENCE = /&(#x[0-9a-fA-F]+|#[0-9]+|[^\s&;#]+);/g;

function characterReference(token: string): string | undefined {
  const code = token.startsWith('#x')
    ? Number.parseInt(token.slice(2), 16)
    : Number.parseInt(token.slice(1), 10);
  return isXmlChar(code) ? String.fromCodePoint(code) : undefined;
}

export function createEntityDecoder(limits: EntityLimits = GUIDE_ENTITY_LIMITS): XmlEntityDecoder {
  let declared = new Map<string, string>();
  let replacements = 0;
  let growth = 0;

  const resolve = (token: string): string | undefined => {
    if (token.startsWith('#')) return characterReference(token);
    const predefined = PREDEFINED.get(token);
    if (predefined !== undefined) return predefined;
    const value = declared.get(token);
    if (value !== undefined) {
      growth += value.length - token.length - 2;
      if (growth > limits.growth) {
        throw new Error(`Entity expansion limit reached: over ${limits.growth} characters`);
      }
    }
    return value;
  };

  const decode = (text: string): string =>
    text.includes('&')
      ? text.replace(REFERENCE, (reference: string, token: string) => {
          const replacement = resolve(token);
          if (replacement === undefined) return reference;
          replacements += 1;
          if (replacements > limits.replacements) {
            throw new Error(
              `Entity replacement limit reached: over ${limits.replacements} replacements`,
            );
          }
          return replacement;
        })
      : text;

  return {
    // The guide has no entities of its own beyond the document's.
    setExternalEntities: () => undefined,
    addInputEntities: (entities) => {
      declared = new Map(Object.entries(entities).filter(([name]) => !PREDEFINED.has(name)));
    },
    reset: () => {
      declared = new Map();
      replacements = 0;
      growth = 0;
    },
    decode,
    setXmlVersion: () => undefined,
  };
}
