// Guide time shifts. A channel's own shift (the playlist's `tvg-shift`) and the connection's guide
// offset move the times of that channel's programmes; every view, and the reminders, see only the
// moved times. The store keeps the guide as loaded and produces the moved lists once, when the
// guide, the channels or the offset change: with nothing shifted it hands the loaded map on as it
// is, without a copy.
//
// Programme ids keep the guide's start time, so the focus and an open detail stay on the same
// programme while the offset is changed. A channel with a shift of its own reads its programmes
// under a key of its own: two channels that share a guide key (a "+1" channel beside its
// original, say) each see their own times. Units: hours in the records, milliseconds in times.
import type { Program } from '../guide-data/program';
import { guideKey, type Channel, type ProgramsByGuideKey } from '../sources/channel';

const HOUR = 3_600_000;

/** The connection offset's range and step in the settings, in hours. */
export const guideOffsetLimitHours = 12;
export const guideOffsetStepHours = 0.5;

/** A shift as the records may hold it: anything but a finite number counts as none. */
function hoursOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The channel's own shift in hours; 0 when it has none. */
export function channelShiftHours(channel: Pick<Channel, 'guideShiftHours'>): number {
  return hoursOf(channel.guideShiftHours);
}

/**
 * The connection's saved offset, snapped to the settings' half-hour steps and range; a missing or
 * unreadable value is 0.
 */
export function connectionOffsetHours(connection: { guideOffsetHours?: unknown } | null): number {
  const hours = hoursOf(connection?.guideOffsetHours);
  const snapped = Math.round(hours / guideOffsetStepHours) * guideOffsetStepHours;
  return Math.min(Math.max(snapped, -guideOffsetLimitHours), guideOffsetLimitHours) || 0;
}

/** How far the channel's programmes move, in milliseconds. */
export function channelShiftMs(
  channel: Pick<Channel, 'guideShiftHours'>,
  offsetHours: number,
): number {
  return Math.round((channelShiftHours(channel) + hoursOf(offsetHours)) * HOUR);
}

// Guide keys come from providers; none holds a NUL (XML cannot carry one), so a shifted channel's
// key never meets a guide's own.
const shiftedKeySeparator = '\u0000';

/** The key under which the store's `programsByChannel` holds this channel's programmes. */
export function programsKey(channel: Pick<Channel, 'id' | 'epgId' | 'guideShiftHours'>): string {
  const hours = channelShiftHours(channel);
  const key = guideKey(channel);
  return hours === 0 ? key : `${key}${shiftedKeySeparator}${hours}`;
}

function movedPrograms(
  programs: readonly Program[],
  shiftMs: number,
  channelId: string,
): Program[] {
  return programs.map((program) => ({
    ...program,
    channelId,
    startTime: program.startTime + shiftMs,
    endTime: program.endTime + shiftMs,
  }));
}

/**
 * The programmes as the views show them: each channel's list under its `programsKey`, moved by
 * its shift, each programme's `channelId` being that key. The loaded map itself when no channel moves; otherwise a new map (the loaded one is
 * never changed), holding with an offset only the keys some channel reads.
 */
export function shiftedPrograms(
  guide: ProgramsByGuideKey,
  channels: readonly Channel[],
  offsetHours: number,
): ProgramsByGuideKey {
  const offset = hoursOf(offsetHours);
  if (offset === 0 && !channels.some((channel) => channelShiftHours(channel) !== 0)) return guide;

  const shown: ProgramsByGuideKey = offset === 0 ? new Map(guide) : new Map<string, Program[]>();
  for (const channel of channels) {
    const own = channelShiftHours(channel);
    // Without an offset, unshifted channels read the loaded lists already copied over.
    if (offset === 0 && own === 0) continue;
    const key = programsKey(channel);
    if (shown.has(key)) continue;
    const loadedKey = guideKey(channel);
    const programs = guide.get(loadedKey);
    if (programs === undefined) continue;
    const shiftMs = channelShiftMs(channel, offset);
    shown.set(
      key,
      shiftMs === 0 && key === loadedKey ? programs : movedPrograms(programs, shiftMs, key),
    );
  }
  return shown;
}
