// The release notes of an update as the about page lists them: bullet lines only, as plain text.

/** At most this many lines are shown. */
export const releaseNoteLimit = 8;

const bulletPrefix = /^[-*] \s*/;
const boldSpan = /\*\*(.+?)\*\*/g;
const markdownLink = /\[([^\]]*)\]\([^)]*\)/g;

export function releaseNoteLines(notes: string): string[] {
  return notes
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line.startsWith('- ') || line.startsWith('* '))
    .map((line) =>
      line.replace(bulletPrefix, '').replace(boldSpan, '$1').replace(markdownLink, '$1'),
    )
    .slice(0, releaseNoteLimit);
}
