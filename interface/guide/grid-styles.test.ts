import { describe, expect, it } from 'vitest';
import css from '../styles/velomir.css?raw';

function guideGridSection(): string {
  const start = css.indexOf('/* Guide grid');
  const end = css.indexOf('/* End of guide grid');
  if (start === -1 || end === -1) throw new Error('velomir.css has no guide grid section');
  return css.slice(start, end);
}

// Rules of the section as [selector, declarations], comments removed.
function rules(): [string, string][] {
  const text = guideGridSection().replace(/\/\*[\s\S]*?\*\//g, '');
  return [...text.matchAll(/([^{}]+)\{([^}]*)\}/g)].map((match) => [
    (match[1] ?? '').trim(),
    match[2] ?? '',
  ]);
}

describe('guide grid styles', () => {
  // Themes recolour the grid through the variables; a literal colour would ignore the theme.
  // Only the tag chips and the now line have fixed colours.
  it('names colours only through theme variables, except the fixed ones', () => {
    const literal = /#[0-9a-f]{3,8}\b|rgba?\(/i;
    const offenders = rules()
      .filter(([selector, body]) => literal.test(body) && !/channel-tag-|now-line/.test(selector))
      .map(([selector]) => selector);
    expect(offenders).toEqual([]);
  });

  it.each([
    ['4k', '#c084fc', '#a855f740'],
    ['uhd', '#c084fc', '#a855f740'],
    ['fhd', '#93bbfd', '#3b82f640'],
    ['hd', '#86efac', '#22c55e40'],
    ['sd', '#94a3b8', '#94a3b840'],
    ['hdr10', '#fde047', '#eab30840'],
    ['vip', '#fde047', '#eab30840'],
    ['h264', '#67e8f9', '#06b6d440'],
    ['30fps', '#fdba74', '#f9731640'],
    ['raw', '#fca5a5', '#ef444440'],
    ['atmos', '#a5b4fc', '#6366f140'],
    ['dualaudio', '#5eead4', '#14b8a640'],
  ])('colours the %s chip %s on %s', (slug, color, background) => {
    const rule = rules().find(([selector]) =>
      selector.split(',').some((part) => part.trim() === `.channel-tag-${slug}`),
    );
    expect(rule?.[1]).toMatch(new RegExp(`(^|\\s|;)color:\\s*${color};`));
    expect(rule?.[1]).toMatch(new RegExp(`background:\\s*${background};`));
  });

  it.each(['8k', 'ultraraw'])('leaves the %s chip in the plain style', (slug) => {
    expect(guideGridSection()).not.toContain(`.channel-tag-${slug}`);
  });
});
