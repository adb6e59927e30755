import { describe, expect, it } from 'vitest';
import { decodePlaylist, readPlaylistText, strictUtf8 } from './text-decoding';

const bytes = (...values: number[]): Uint8Array<ArrayBuffer> => new Uint8Array(values);
const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

describe('decodePlaylist', () => {
  it.each([
    { case: 'UTF-8', chunks: [utf8('Télé 1 €')], text: 'Télé 1 €' },
    { case: 'UTF-8 with its byte-order mark', chunks: [utf8('\ufeffTélé')], text: 'Télé' },
    {
      case: 'UTF-8 with a character cut between chunks',
      chunks: [bytes(0x54, 0xc3), bytes(0xa9, 0x6c, 0xc3), bytes(0xa9)],
      text: 'Télé',
    },
    {
      case: 'Windows-1252',
      chunks: [bytes(0x54, 0xe9, 0x6c, 0xe9, 0x20, 0x80, 0x20, 0x9c, 0x75, 0x76, 0x72, 0x65)],
      text: 'Télé € œuvre',
    },
    {
      case: 'Windows-1252 found only in a later chunk: the whole text is read so',
      chunks: [utf8('#EXTINF:-1,'), bytes(0x43, 0x61, 0x66, 0xe9)],
      text: '#EXTINF:-1,Café',
    },
    {
      case: 'a cut UTF-8 sequence at the very end',
      chunks: [bytes(0x41, 0xc3)],
      text: 'AÃ',
    },
    {
      case: 'UTF-16 little-endian by its byte-order mark',
      chunks: [bytes(0xff), bytes(0xfe, 0xe9, 0x00, 0x41, 0x00)],
      text: 'éA',
    },
    {
      case: 'UTF-16 big-endian by its byte-order mark',
      chunks: [bytes(0xfe, 0xff, 0x00, 0xe9, 0x00, 0x41)],
      text: 'éA',
    },
    { case: 'nothing', chunks: [], text: '' },
  ])('$case', ({ chunks, text }) => {
    expect(decodePlaylist(chunks)).toBe(text);
  });
});

describe('strictUtf8', () => {
  it.each([
    { case: 'valid text', chunks: [utf8('Ünïcödé 📺')], text: 'Ünïcödé 📺' },
    { case: 'a lone continuation byte', chunks: [bytes(0x80)], text: undefined },
    { case: 'an overlong form', chunks: [bytes(0xc0, 0xaf)], text: undefined },
    { case: 'a surrogate', chunks: [bytes(0xed, 0xa0, 0x80)], text: undefined },
    { case: 'a cut sequence at the end', chunks: [bytes(0xe2, 0x82)], text: undefined },
  ])('$case', ({ chunks, text }) => {
    expect(strictUtf8(chunks)).toBe(text);
  });
});

describe('readPlaylistText', () => {
  it('reads a Windows-1252 body with its accented names', async () => {
    const body = bytes(...utf8('#EXTINF:-1,M'), 0xfc, ...utf8('nchen TV'));
    expect(await readPlaylistText(new Response(body))).toBe('#EXTINF:-1,München TV');
  });

  it('refuses a body that was already read', async () => {
    const response = new Response('x');
    await response.text();
    await expect(readPlaylistText(response)).rejects.toThrow('Body has already been used');
  });
});
