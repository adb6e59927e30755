// The connection's guide offset as the Connection tab edits it: half-hour steps within twelve
// hours either way, saved on the connection record.
import {
  connectionOffsetHours,
  guideOffsetLimitHours,
  guideOffsetStepHours,
} from '../catalog/guide-shift';
import type { Connection } from '../sources/connection';

/** One step earlier (-1) or later (1), held within the range. */
export function stepGuideOffset(hours: number, direction: -1 | 1): number {
  return connectionOffsetHours({ guideOffsetHours: hours + direction * guideOffsetStepHours });
}

export function canStepGuideOffset(hours: number, direction: -1 | 1): boolean {
  return direction < 0 ? hours > -guideOffsetLimitHours : hours < guideOffsetLimitHours;
}

/** "No offset", "+1.5 hours", "−1 hour". */
export function guideOffsetText(hours: number): string {
  if (hours === 0) return 'No offset';
  const size = Math.abs(hours);
  return `${hours > 0 ? '+' : '−'}${size} hour${size === 1 ? '' : 's'}`;
}

/** The record with the offset; none is stored as no field, as records without one read. */
export function connectionWithGuideOffset(connection: Connection, hours: number): Connection {
  const { guideOffsetHours: _previous, ...rest } = connection;
  const offset = connectionOffsetHours({ guideOffsetHours: hours });
  return offset === 0 ? rest : { ...rest, guideOffsetHours: offset };
}
