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
    ['no seconds', '202403151930 +0100', Date.UTC(2024, 2, 15, 18, 30)],
    ['no minutes', '2024031519 +0100', Date.UTC(2024, 2, 15, 18)],
    ['the date alone', '20240315', Date.UTC(2024, 2, 15)],
    ['a field cut short, up to the last whole one', '2024031519305', Date.UTC(2024, 2, 15, 19, 30)],
    ['29 February of a leap year', '20240229000000', Date.UTC(2024, 1, 29)],
    ['a year before the epoch', '19000101000000 +0100', Date.UTC(1899, 11, 31, 23)],
  ])('reads %s', (_case, text, expected) => {
    expect(parseXmltvTime(text)).toBe(expected);
  });

  it.each([
    ['a year and month alone', '202403'],
    ['an empty text', ''],
    ['leading white space', ' 20240315193000'],
    ['letters', 'yesterday'],
  ])('gives 0 for %s', (_case, text) => {
    expect(parseXmltvTime(text)).toBe(0);
  });

  it.each([
    ['month 13', '20241315193000'],
    ['hour 25', '20240315253000 +0100'],
    ['hour 24', '20240315240000'],
    ['31 February', '20240231120000'],
    ['29 February of a common year', '20230229120000'],
    ['second 60', '20240315193060'],
    ['an offset of 24 hours', '20240315193000 +2400'],
    ['an offset of 60 minutes', '20240315193000 -0060'],
  ])('gives an invalid number for %s', (_case, text) => {
    expect(parseXmltvTime(text)).toBeNaN();
  });
});
