import { describe, expect, it } from 'vitest';
import { releaseNoteLines } from './release-notes';

describe('releaseNoteLines', () => {
  it.each([
    {
      name: 'a heading and five bullets, with bold text and a link',
      notes: [
        '## What is new',
        '- Faster **guide** scrolling',
        '* Reminders for [followed shows](https://velomir.example/follow)',
        '-   Fixed a crash on start',
        '  - Indented, still a bullet  ',
        '* **Bold** and [two](a) [links](b)',
      ].join('\n'),
      lines: [
        'Faster guide scrolling',
        'Reminders for followed shows',
        'Fixed a crash on start',
        'Indented, still a bullet',
        'Bold and two links',
      ],
    },
    {
      name: 'twelve bullets',
      notes: Array.from({ length: 12 }, (_, index) => `- Change ${index + 1}`).join('\n'),
      lines: Array.from({ length: 8 }, (_, index) => `Change ${index + 1}`),
    },
    {
      name: 'Windows line endings',
      notes: '- One\r\n- Two\r\n',
      lines: ['One', 'Two'],
    },
    {
      name: 'lines that only look like bullets',
      notes: '-No space\n+ Plus\n1. Numbered\n--- rule\n**Bold line**\nplain',
      lines: [],
    },
    { name: 'no notes', notes: '', lines: [] },
  ])('$name', ({ notes, lines }) => {
    expect(releaseNoteLines(notes)).toEqual(lines);
  });
});
