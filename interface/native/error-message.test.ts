import { describe, expect, it } from 'vitest';
import { errorMessage } from './error-message';

describe('errorMessage', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const ownText = { toString: () => 'own text', self: cyclic };

  it.each([
    { case: 'an Error', reason: new Error('Refused'), text: 'Refused' },
    { case: 'an Error without a message', reason: new Error(''), text: 'Fallback' },
    { case: 'a record with a message', reason: { message: 'Banned' }, text: 'Banned' },
    { case: 'a text', reason: 'Timed out', text: 'Timed out' },
    { case: 'an empty text', reason: '', text: 'Fallback' },
    { case: 'a number', reason: 404, text: '404' },
    { case: 'an object', reason: { code: 7 }, text: '{"code":7}' },
    { case: 'an empty object', reason: {}, text: 'Fallback' },
    { case: 'a cyclic object with its own text', reason: ownText, text: 'own text' },
    { case: 'a cyclic object', reason: cyclic, text: 'Fallback' },
    { case: 'nothing', reason: undefined, text: 'Fallback' },
    { case: 'null', reason: null, text: 'Fallback' },
  ])('gives $case as "$text"', ({ reason, text }) => {
    expect(errorMessage(reason, 'Fallback')).toBe(text);
  });
});
