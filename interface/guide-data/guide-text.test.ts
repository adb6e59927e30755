import { describe, expect, it } from 'vitest';
import { decodeGuideChunks, decodeGuideText, sniffGuideEncoding } from './guide-text.ts';

const ascii = (text: string) => Uint8Array.from(text, (character) => character.charCodeAt(0));
const utf8 = (text: string) => new TextEncoder().encode(text);
const utf16 = (text: string, littleEndian: boolean, bom = true) => {
  const bytes = new Uint8Array((text.length + (bom ? 1 : 0)) * 2);
  const view = new DataView(bytes.buffer);
  const units = (bom ? '\uFEFF' : '') + text;
  for (let index = 0; index < units.length; index += 1) {
    view.setUint16(index * 2, units.charCodeAt(index), littleEndian);
  }
  return bytes;
};
const declaring = (encoding: string) => `<?xml version="1.0" encoding="${encoding}"?>`;
const join = (...parts: Uint8Array[]) => {
  const whole = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    whole.set(part, offset);
    offset += part.length;
  }
  return whole;
};

describe('decodeGuideText', () => {
  it.each([
    [
      'ISO-8859-1 (read as Windows-1252)',
      join(ascii(declaring('ISO-8859-1')), Uint8Array.of(0xa3, 0xe9, 0x80)),
      '£é€',
    ],
    [
      'Windows-1252',
      join(ascii(declaring('windows-1252')), Uint8Array.of(0x93, 0x41, 0x94)),
      '“A”',
    ],
    ['ISO-8859-2 by an alias', join(ascii(declaring('latin2')), Uint8Array.of(0xb1)), 'ą'],
    ['KOI8-R', join(ascii(declaring('KOI8-R')), Uint8Array.of(0xc1)), 'а'],
    ['UTF-16LE with its mark', utf16(`${declaring('UTF-16')}£`, true), '£'],
    ['UTF-16BE with its mark', utf16(`${declaring('UTF-16')}£`, false), '£'],
    ['UTF-16LE without a mark', utf16(`${declaring('UTF-16')}é`, true, false), 'é'],
    [
      'UTF-8 with its mark, whatever it declares',
      join(Uint8Array.of(0xef, 0xbb, 0xbf), utf8(`${declaring('ISO-8859-1')}é`)),
      'é',
    ],
    ['valid UTF-8 under another declaration', utf8(`${declaring('ISO-8859-1')}£ é`), '£ é'],
    ['no declaration, as UTF-8', utf8('<tv>é</tv>'), 'é</tv>'],
    ['an unknown label, as UTF-8', utf8(`${declaring('x-nonsense')}é`), 'é'],
    ['UTF-16 declared in single bytes, as UTF-8', utf8(`${declaring('UTF-16')}é`), 'é'],
    ['invalid UTF-8 without a declaration, replaced', Uint8Array.of(0x41, 0xe9, 0x42), 'A\uFFFDB'],
  ])('reads %s', (_case, bytes, ending) => {
    const text = decodeGuideText(bytes);
    expect(text.endsWith(ending)).toBe(true);
    expect(text.startsWith('\uFEFF')).toBe(false);
  });

  it('decides on the whole document, not its first piece', () => {
    const head = utf8(`${declaring('windows-1252')}<tv>é`);
    expect(decodeGuideChunks([head, Uint8Array.of(0x80)])).toBe(
      `${declaring('windows-1252')}<tv>Ã©€`,
    );
    expect(decodeGuideChunks([head, utf8('€')])).toBe(`${declaring('windows-1252')}<tv>é€`);
  });

  it('finds the declaration across pieces', () => {
    const bytes = join(ascii(declaring('ISO-8859-1')), Uint8Array.of(0xe9));
    expect(decodeGuideChunks([bytes.subarray(0, 10), bytes.subarray(10)]).endsWith('é')).toBe(true);
    expect(sniffGuideEncoding(bytes.subarray(0, 10)).encoding).toBe('utf-8');
  });
});
