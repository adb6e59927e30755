/**
 * Entity replacement for the guide readers. Every replacement counts against one per-document
 * limit, predefined entities and character references included, so that a guide full of `&amp;`
 * is limited the same way as one full of declared entities. Entities declared in the document's
 * internal subset may refer to each other; a reference is replaced by the entity's value with
 * its own references replaced in turn, each of them counted, and what declared entities add to
 * the text is capped as well: a flat bomb of large entities stays small in count but not in
 * memory. Going past either limit, or an entity that refers to itself, refuses the document.
 * Nothing is ever loaded from outside the document.
 *
 * The host's guide reader applies these same rules; change both together.
 */

export interface EntityLimits {
  /** Replacements allowed in one document. */
  replacements: number;
  /** Characters that declared entities may add to one document beyond their references. */
  growth: number;
}

export const GUIDE_ENTITY_LIMITS: EntityLimits = { replacements: 10_000_000, growth: 10_000_000 };

/** What the user is told about a guide that its entities would blow up. */
export const GUIDE_REFUSED_MESSAGE = 'The guide was refused: it expands too far';

/** A document refused for its entities: no reader may read it, so nothing falls back. */
export class GuideRefusedError extends Error {
  constructor(readonly detail: string) {
    super(GUIDE_REFUSED_MESSAGE);
    this.name = 'GuideRefusedError';
  }
}

interface Expansion {
  value: string;
  /** This reference and every one inside its value. */
  replacements: number;
}

const PREDEFINED = new Map<string, Expansion>([
  ['lt', { value: '<', replacements: 1 }],
  ['gt', { value: '>', replacements: 1 }],
  ['amp', { value: '&', replacements: 1 }],
  ['quot', { value: '"', replacements: 1 }],
  ['apos', { value: "'", replacements: 1 }],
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
  const digits = token.startsWith('#x') ? token.slice(2) : token.slice(1);
  // Long runs of zeros are allowed; a value past the last code point is not a character.
  const code = Number.parseInt(digits, token.startsWith('#x') ? 16 : 10);
  return isXmlChar(code) ? String.fromCodePoint(code) : undefined;
}

/** The general entities of a document's internal subset, and whether it declares an external one. */
export interface DeclaredEntities {
  entities: Map<string, string>;
  external: boolean;
}

// The prolog before the document type: white space, the XML declaration, comments and
// processing instructions.
const BEFORE_DOCTYPE = /^\uFEFF?(?:[ \t\r\n]|<\?[\s\S]*?\?>|<!--[\s\S]*?-->)*<!DOCTYPE/;

const isSpace = (character: string | undefined): boolean =>
  character === ' ' || character === '\t' || character === '\n' || character === '\r';

/**
 * Reads the `<!ENTITY name "value">` declarations of the internal subset. The first declaration
 * of a name wins, as in XML; parameter entities are not general entities and are left out.
 * Quoted text and comments are stepped over, so a `]` or a declaration inside them counts for
 * nothing.
 */
export function readDeclaredEntities(text: string): DeclaredEntities {
  const declared: DeclaredEntities = { entities: new Map(), external: false };
  const prolog = BEFORE_DOCTYPE.exec(text);
  if (!prolog) return declared;
  let index = prolog[0].length;
  let quote = '';
  // The external identifier, up to the subset's "[" (or the end of a declaration without one).
  for (; index < text.length; index += 1) {
    const character = text[index];
    if (quote !== '') {
      if (character === quote) quote = '';
    } else if (character === '"' || character === "'") quote = character;
    else if (character === '[') break;
    else if (character === '>') return declared;
  }
  index += 1;
  while (index < text.length) {
    const character = text[index];
    if (character === ']') break;
    if (character === '"' || character === "'") {
      const end = text.indexOf(character, index + 1);
      if (end === -1) break;
      index = end + 1;
    } else if (text.startsWith('<!--', index)) {
      const end = text.indexOf('-->', index + 4);
      if (end === -1) break;
      index = end + 3;
    } else if (text.startsWith('<!ENTITY', index) && isSpace(text[index + 8])) {
      index = readDeclaration(text, index + 8, declared);
    } else {
      index += 1;
    }
  }
  return declared;
}

// One declaration from just after "<!ENTITY"; returns where scanning goes on.
function readDeclaration(text: string, from: number, declared: DeclaredEntities): number {
  let index = from;
  while (isSpace(text[index])) index += 1;
  if (text[index] === '%') return index + 1;
  const nameStart = index;
  while (
    index < text.length &&
    !isSpace(text[index]) &&
    text[index] !== '"' &&
    text[index] !== "'"
  ) {
    index += 1;
  }
  const name = text.slice(nameStart, index);
  while (isSpace(text[index])) index += 1;
  const quote = text[index];
  if (quote === '"' || quote === "'") {
    const end = text.indexOf(quote, index + 1);
    if (end === -1) return text.length;
    if (name !== '' && !declared.entities.has(name)) {
      declared.entities.set(name, text.slice(index + 1, end));
    }
    return end + 1;
  }
  if (text.startsWith('SYSTEM', index) || text.startsWith('PUBLIC', index))
    declared.external = true;
  return index;
}

export interface EntityDecoder extends XmlEntityDecoder {
  /** Replacements made so far in this document. */
  readonly replacements: number;
}

const tooMany = (limits: EntityLimits) =>
  new GuideRefusedError(
    `Entity replacement limit reached: over ${limits.replacements} replacements`,
  );
const tooLong = (limits: EntityLimits) =>
  new GuideRefusedError(`Entity expansion limit reached: over ${limits.growth} characters`);

/**
 * Decodes text for one document. A declared entity's value is expanded once, at its first use,
 * and fails the document when it is longer than the growth limit on its own.
 */
export function createEntityDecoder(
  limits: EntityLimits = GUIDE_ENTITY_LIMITS,
  declared: ReadonlyMap<string, string> = new Map(),
): EntityDecoder {
  let expansions = new Map<string, Expansion>();
  let replacements = 0;
  let growth = 0;

  // The replacement for one reference, or undefined to leave it as written.
  function resolve(token: string, within: readonly string[]): Expansion | undefined {
    if (token.startsWith('#')) {
      const character = characterReference(token);
      return character === undefined ? undefined : { value: character, replacements: 1 };
    }
    const predefined = PREDEFINED.get(token);
    if (predefined !== undefined) return predefined;
    const raw = declared.get(token);
    if (raw === undefined) return undefined;
    const known = expansions.get(token);
    if (known) return known;
    if (within.includes(token)) throw new GuideRefusedError(`Entity "${token}" refers to itself`);
    let inner = 0;
    // What the replacements insert: past the limit, so is the value, and it is not built further.
    let inserted = 0;
    const value = replaceReferences(raw, [...within, token], (expansion) => {
      inner += expansion.replacements;
      if (inner > limits.replacements) throw tooMany(limits);
      inserted += expansion.value.length;
      if (inserted > limits.growth) throw tooLong(limits);
    });
    if (value.length > limits.growth) throw tooLong(limits);
    const expansion = { value, replacements: inner + 1 };
    expansions.set(token, expansion);
    return expansion;
  }

  function replaceReferences(
    text: string,
    within: readonly string[],
    replaced: (expansion: Expansion, reference: string, token: string) => void,
  ): string {
    if (!text.includes('&')) return text;
    return text.replace(REFERENCE, (reference: string, token: string) => {
      const expansion = resolve(token, within);
      if (expansion === undefined) return reference;
      replaced(expansion, reference, token);
      return expansion.value;
    });
  }

  const decode = (text: string): string =>
    replaceReferences(text, [], (expansion, reference, token) => {
      replacements += expansion.replacements;
      if (replacements > limits.replacements) throw tooMany(limits);
      if (!token.startsWith('#') && !PREDEFINED.has(token)) {
        growth += expansion.value.length - reference.length;
        if (growth > limits.growth) throw tooLong(limits);
      }
    });

  return {
    get replacements() {
      return replacements;
    },
    // The guide has no entities of its own beyond the document's.
    setExternalEntities: () => undefined,
    // The XML reader keeps only declarations that refer to no other entity; the decoder was
    // given the document's own at creation (`readDeclaredEntities`) and ignores these.
    addInputEntities: () => undefined,
    reset: () => {
      expansions = new Map();
      replacements = 0;
      growth = 0;
    },
    decode,
    setXmlVersion: () => undefined,
  };
}

/**
 * Counts what replacing every reference in `text` would take, without keeping the result: the
 * in-page reader's parser expands entities with no limit of its own, so a document goes to it
 * only after this has passed. Fails with `GuideRefusedError` where the readers would.
 */
export function checkEntityLimits(text: string, limits: EntityLimits = GUIDE_ENTITY_LIMITS): void {
  const { entities } = readDeclaredEntities(text);
  if (entities.size === 0) return;
  createEntityDecoder(limits, entities).decode(text);
}
