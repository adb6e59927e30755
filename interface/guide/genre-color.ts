// A programme's colour, from its category or its channel's group. Keywords are substrings tested
// row by row, so the first row wins: 'Sports News' is news and 'Awards' is a movie (it holds
// 'war'). Texts without a keyword get a palette colour from their hash, the same on every run.

export const defaultGenreColor = '#3b82f6';

export const genreColorTable: readonly (readonly [keywords: readonly string[], color: string])[] = [
  [['news', 'current affairs', 'weather'], '#ef4444'],
  [
    [
      'sport',
      'football',
      'soccer',
      'baseball',
      'basketball',
      'hockey',
      'tennis',
      'cricket',
      'rugby',
      'boxing',
      'wrestling',
      'racing',
      'motorsport',
      'golf',
      'olympics',
    ],
    '#22c55e',
  ],
  [
    [
      'movie',
      'film',
      'cinema',
      'thriller',
      'horror',
      'action',
      'adventure',
      'sci-fi',
      'science fiction',
      'western',
      'war',
      'crime',
    ],
    '#a855f7',
  ],
  [['kid', 'child', 'cartoon', 'animation', 'puppet', 'youth'], '#f97316'],
  [['music', 'concert', 'musical'], '#ec4899'],
  [
    [
      'document',
      'nature',
      'science',
      'history',
      'discovery',
      'travel',
      'animal',
      'wildlife',
      'environment',
      'technology',
    ],
    '#14b8a6',
  ],
  [
    [
      'entertainment',
      'comedy',
      'humor',
      'humour',
      'sitcom',
      'game show',
      'quiz',
      'variety',
      'talk show',
      'chat show',
      'reality',
      'leisure',
    ],
    '#06b6d4',
  ],
  [['drama', 'soap', 'romance', 'melodrama', 'series', 'serial', 'mystery'], '#f59e0b'],
  [['education', 'learn', 'school', 'language'], '#eab308'],
  [['religion', 'spiritual', 'faith'], '#8b5cf6'],
  [['cook', 'food', 'culinary', 'gastro'], '#fb923c'],
  [['health', 'fitness', 'medical', 'wellness'], '#10b981'],
  [['lifestyle', 'home', 'garden', 'diy', 'fashion', 'beauty'], '#f472b6'],
  [['arts', 'culture', 'theatre', 'theater', 'dance', 'literature'], '#c084fc'],
];

export const fallbackPalette: readonly string[] = [
  '#6366f1',
  '#0ea5e9',
  '#84cc16',
  '#d946ef',
  '#f43f5e',
  '#64748b',
  '#2dd4bf',
  '#fb7185',
  '#a3e635',
  '#38bdf8',
];

/** h = h × 31 + c over the UTF-16 code units, kept to a signed 32-bit integer; then |h|. */
export function textHash(text: string): number {
  let hash = 0;
  for (let index = 0; index < text.length; index++) {
    hash = (Math.imul(hash, 31) + text.charCodeAt(index)) | 0;
  }
  // In floating point, so |−2^31| is 2^31 and not −2^31 again.
  return Math.abs(hash);
}

/** Uncached; `genreColor` remembers each input's answer. */
export function matchGenreColor(input: string): string {
  const text = input.toLowerCase();
  for (const [keywords, color] of genreColorTable) {
    if (keywords.some((keyword) => text.includes(keyword))) return color;
  }
  return fallbackPalette[textHash(text) % fallbackPalette.length] ?? defaultGenreColor;
}

// Keyed by the raw input and never emptied: a guide has a few hundred distinct categories.
const cache = new Map<string, string>();

export function genreColor(input: string | null | undefined): string {
  if (!input) return defaultGenreColor;
  let color = cache.get(input);
  if (color === undefined) {
    color = matchGenreColor(input);
    cache.set(input, color);
  }
  return color;
}
