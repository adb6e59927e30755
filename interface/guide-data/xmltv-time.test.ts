import { describe, expect, it } from 'vitest';
import { parseXmltvTime } from './xmltv-time.ts';

describe('parseXmltvTime', () => {
  it.each([
    ['an offset', '20240315193000 +0100', Date.UTC(2024, 2, 15, 18, 30)],
    ['a negative offset', '20240315193000 -0430', Date.UTC(2024, 2, 16, 0, 0)],
    ['an offset without white space', '20240315193000+0100', Date.UTC(2024, 2, 15, 18, 30)],
    ['no offset, as UTC', '20240315193000', Date.UTC(2024, 2, 15, 19, 30)],
    ['a sign with two digits only, as UTC', '20240315193000 +01', Date.UTC(2024, 2, 15, 19, 30)],
    ['a zone name, as UTC', '20010829000500 BST', Date.UTC(2001, 7, 29, 0, 5)],
    ['text after the offset', '20240315193000 +0100 (CET)', Date.UTC(2024, 2, 15, 18, 30)],
  ])('reads %s', (_case, text, expected) => {
    expect(parseXmltvTime(text)).toBe(expected);
  });

  it.each([
    ['no seconds', '202403151930 +0100'],
    ['an empty text', ''],
    ['leading white space', ' 20240315193000'],
    ['letters', 'yesterday'],
  ])('gives 0 for %s', (_case, text) => {
    expect(parseXmltvTime(text)).toBe(0);
  });

  it.each([
    ['month 13', '20241315193000'],
    ['hour 25', '20240315253000 +0100'],
  ])('gives an invalid number for %s', (_case, text) => {
    expect(parseXmltvTime(text)).toBeNaN();
  });
});
