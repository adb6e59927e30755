// The guide status line once a guide load has finished: nothing when all went as expected, else
// what the user should know (a guide of several that failed, channels found by name).
import type { GuideFailure } from '../guide-data/guide-channels';

function failureText(failures: readonly GuideFailure[]): string {
  if (failures.length === 1 && failures[0] !== undefined) {
    return `could not load ${failures[0].label}: ${failures[0].message}`;
  }
  const each = failures.map(({ label, message }) => `${label} (${message})`).join(', ');
  return `could not load ${failures.length} guides: ${each}`;
}

/** The text to show after a successful load, or null to clear the status. */
export function guideLoadedStatus(
  channelsWithGuide: number,
  failures: readonly GuideFailure[],
  matchedByName: number,
): string | null {
  if (failures.length === 0 && matchedByName === 0) return null;
  let text = `EPG loaded: ${channelsWithGuide} channels with guide data`;
  if (matchedByName > 0) text += ` (${matchedByName} matched by name)`;
  if (failures.length > 0) text += `; ${failureText(failures)}`;
  return text;
}
