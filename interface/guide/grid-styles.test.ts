import { describe, expect, it } from 'vitest';
import { themeTable } from '../shell/themes';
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

describe('the keyboard focus in the grid', () => {
  function luminance(hex: string): number {
    const channels = [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16) / 255);
    const [r = 0, g = 0, b = 0] = channels.map((c) =>
      c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4,
    );
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }
  const contrast = (a: string, b: string) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return ((light ?? 0) + 0.05) / ((dark ?? 0) + 0.05);
  };
  const ringVariable = (selector: string, property: 'outline' | 'box-shadow') => {
    const body = rules().find(([found]) => found === selector)?.[1] ?? '';
    return new RegExp(`${property}:[^;]*?var\\((--epg-[a-z-]+)\\)`).exec(body)?.[1];
  };

  // 3:1 is the least contrast a focus indicator needs to be seen against what surrounds it.
  it.each(themeTable.map((theme) => [theme.name, theme] as const))(
    'stands out from the focused background in %s',
    (_, theme) => {
      const focused = theme.variables['--epg-program-focused'] ?? '';
      for (const [selector, property] of [
        ['.program-block.is-focused', 'outline'],
        ['.no-guide-data.is-focused', 'outline'],
        ['.channel-item.is-focused', 'box-shadow'],
      ] as const) {
        const ring = theme.variables[ringVariable(selector, property) ?? ''] ?? '';
        expect(contrast(ring, focused), selector).toBeGreaterThanOrEqual(3);
      }
    },
  );
});
