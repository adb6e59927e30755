// Letters that providers write with superscript, subscript, small-capital or circled characters,
// and the plain text each stands for. Some replacements are not the letter's own shape; they are
// kept as they are because names already shown to users depend on them.

/** Runs of consecutive code points, each with its replacements in code-point order. */
const runs: readonly (readonly [first: number, replacements: string])[] = [
  [0x02b0, 'h h j r r r r w y'],
  [0x02e0, 'g l s x ?'],
  [0x1d2c, 'A AE B B D E E G H I J K L M N N O OU P R T U W'],
  [0x1d43, 'a a a ae b d e e e e g i k m ng o o o ou p t u u m v x b g'],
  [0x1d9c, 'c c eth e f j g h i i i i j l l l m mw n n n o oe p r r r s u v v z'],
  [0x2074, '4 5 6 7 8 9 + - = ( )'],
  [0x2080, '0 1 2 3 4 5 6 7 8 9'],
  // Circled one to nine; ten and above have no entry.
  [0x2460, '1 2 3 4 5 6 7 8 9'],
  // Circled capitals; the circled small letters have none and are deleted later.
  [0x24b6, 'A B C D E F G H I J K L M N O P Q R S T U V W X Y Z'],
];

/** Single code points scattered over several blocks. */
const singles: readonly (readonly [codePoint: number, replacement: string])[] = [
  // Small capitals (there is none for X).
  [0x1d00, 'A'],
  [0x0299, 'B'],
  [0x1d04, 'C'],
  [0x1d05, 'D'],
  [0x1d07, 'E'],
  [0xa730, 'F'],
  [0x0262, 'G'],
  [0x029c, 'H'],
  [0x026a, 'I'],
  [0x1d0a, 'J'],
  [0x1d0b, 'K'],
  [0x029f, 'L'],
  [0x1d0d, 'M'],
  [0x0274, 'N'],
  [0x1d0f, 'O'],
  [0x1d18, 'P'],
  [0xa7af, 'Q'],
  [0x0280, 'R'],
  [0xa731, 'S'],
  [0x1d1b, 'T'],
  [0x1d1c, 'U'],
  [0x1d20, 'V'],
  [0x1d21, 'W'],
  [0x028f, 'Y'],
  [0x1d22, 'Z'],
  // Superscripts outside the run above.
  [0x2070, '0'],
  [0x00b9, '1'],
  [0x00b2, '2'],
  [0x00b3, '3'],
  [0x2071, 'i'],
  [0x207f, 'n'],
  [0xa7f8, 'H'],
  [0xa7f9, 'O'],
  [0xab5c, 'h'],
  [0xab5d, 'l'],
];

function buildMap(): ReadonlyMap<string, string> {
  const map = new Map<string, string>();
  for (const [first, replacements] of runs) {
    replacements.split(' ').forEach((replacement, offset) => {
      map.set(String.fromCodePoint(first + offset), replacement);
    });
  }
  for (const [codePoint, replacement] of singles)
    map.set(String.fromCodePoint(codePoint), replacement);
  return map;
}

/** Each styled character (a single code point) and the plain text that replaces it. */
export const styledCharacterMap: ReadonlyMap<string, string> = buildMap();

/** Blocks whose characters are deleted once the styled characters are replaced. Inclusive. */
export const strippedRanges: readonly (readonly [first: number, last: number])[] = [
  [0x02b0, 0x02ff],
  [0x1d00, 0x1dbf],
  [0x2070, 0x209f],
  // Letter-like symbols, such as the trade-mark sign.
  [0x2100, 0x214f],
  [0x2460, 0x24ff],
  [0xa720, 0xa7ff],
];
