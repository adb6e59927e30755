// Archive addresses: where a provider keeps a past programme of a channel, in each of the forms
// providers use, and whether a programme can be watched from the archive at all.
//
// Everything this module puts into an address is a number computed here (times, durations); the
// rest comes from the channel's own stream URL or the provider's template, and an address that
// does not come out as http(s) is refused.
import type { Program } from '../guide-data/program';
import type { Channel } from './channel';

const MS_PER_DAY = 86_400_000;

export type ArchiveAvailability = 'available' | 'expired' | 'none';

/**
 * `available`: the programme has started and lies within the channel's archive days; `expired`:
 * it has started but is older than the archive reaches; `none`: the channel keeps no archive or
 * the programme has not started yet.
 */
export function archiveAvailability(
  channel: Pick<Channel, 'catchup'>,
  program: Pick<Program, 'startTime' | 'endTime'>,
  now: number,
): ArchiveAvailability {
  const catchup = channel.catchup;
  if (catchup === undefined || !(program.startTime < now)) return 'none';
  const days = Number.isFinite(catchup.days) ? catchup.days : 0;
  if (days <= 0) return 'expired';
  return program.startTime >= now - days * MS_PER_DAY ? 'available' : 'expired';
}

export class ArchiveAddressError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ArchiveAddressError';
  }
}

/** The times of one archive request, in whole seconds since the Unix epoch. */
interface ArchiveTimes {
  start: number;
  end: number;
  now: number;
}

function archiveTimes(program: Pick<Program, 'startTime' | 'endTime'>, now: number): ArchiveTimes {
  const start = Math.floor(program.startTime / 1000);
  const end = Math.max(start + 1, Math.ceil(program.endTime / 1000));
  return { start, end, now: Math.floor(now / 1000) };
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** Date letters of a UTC moment: Y m d H M S. */
function dateFields(seconds: number): Record<string, string> {
  const date = new Date(seconds * 1000);
  return {
    Y: pad(date.getUTCFullYear(), 4),
    m: pad(date.getUTCMonth() + 1),
    d: pad(date.getUTCDate()),
    H: pad(date.getUTCHours()),
    M: pad(date.getUTCMinutes()),
    S: pad(date.getUTCSeconds()),
  };
}

/** A moment written with a format of date letters, e.g. `Y-m-d:H-M`; other characters stay. */
function formatMoment(seconds: number, format: string): string {
  const fields = dateFields(seconds);
  return format.replace(/[YmdHMS]/g, (letter) => fields[letter] ?? letter);
}

// The seconds each placeholder name stands for.
function placeholderSeconds(name: string, times: ArchiveTimes): number | undefined {
  switch (name) {
    case 'utc':
    case 'start':
      return times.start;
    case 'end':
    case 'utcend':
      return times.end;
    case 'lutc':
    case 'now':
    case 'timestamp':
      return times.now;
    case 'duration':
      return times.end - times.start;
    case 'offset':
      return Math.max(0, times.now - times.start);
    default:
      return undefined;
  }
}

// `{name}`, `${name}`, `{name:60}` (divided by 60) and `{name:Y-m-d}` (a moment in date letters).
const PLACEHOLDER = /\$?\{([A-Za-z]+)(?::([^{}]*))?\}/g;
const DATE_LETTER = /^[YmdHMS]$/;
const DIVISOR = /^[1-9]\d{0,6}$/;
const DATE_FORMAT = /^[YmdHMS:._/ -]+$/;

/** The template with every placeholder it knows replaced; unknown ones stay as written. */
function fillPlaceholders(template: string, times: ArchiveTimes): string {
  return template.replace(PLACEHOLDER, (whole, name: string, argument: string | undefined) => {
    if (DATE_LETTER.test(name) && argument === undefined) {
      return dateFields(times.start)[name] ?? whole;
    }
    const seconds = placeholderSeconds(name.toLowerCase(), times);
    if (seconds === undefined) return whole;
    if (argument === undefined) return String(seconds);
    if (DIVISOR.test(argument)) return String(Math.floor(seconds / Number(argument)));
    if (DATE_FORMAT.test(argument)) return formatMoment(seconds, argument);
    return whole;
  });
}

function checkedWebAddress(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new ArchiveAddressError('The archive address of this channel is not valid');
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new ArchiveAddressError('The archive address of this channel is not a web address');
  }
  return url.href;
}

function withQuery(streamUrl: string, query: string): string {
  const hashAt = streamUrl.indexOf('#');
  const base = hashAt === -1 ? streamUrl : streamUrl.slice(0, hashAt);
  return `${base}${base.includes('?') ? '&' : '?'}${query}`;
}

function parsedStreamUrl(streamUrl: string): URL {
  try {
    return new URL(streamUrl);
  } catch {
    throw new ArchiveAddressError('The stream address of this channel is not valid');
  }
}

/**
 * Xtream Codes: `<server>/timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<id>.m3u8`,
 * from the live address `<server>/live/<user>/<password>/<id>.<ext>` (or the short form without
 * `live`). The user and password stay exactly as the live address carries them. The start is
 * written in UTC.
 */
function xtreamArchiveUrl(streamUrl: string, times: ArchiveTimes): string {
  const url = parsedStreamUrl(streamUrl);
  const segments = url.pathname.split('/').filter((segment) => segment !== '');
  const liveAt = segments.lastIndexOf('live');
  const credentialsAt = liveAt !== -1 && segments.length - liveAt === 4 ? liveAt + 1 : -1;
  const from = credentialsAt !== -1 ? credentialsAt : segments.length - 3;
  const [user, password, file] = segments.slice(from);
  if (from < 0 || user === undefined || password === undefined || file === undefined) {
    throw new ArchiveAddressError('The stream address of this channel has no account in it');
  }
  const streamId = file.replace(/\.[^.]*$/, '');
  const prefix = segments.slice(0, credentialsAt !== -1 ? liveAt : from);
  const minutes = Math.max(1, Math.ceil((times.end - times.start) / 60));
  const path = [
    ...prefix,
    'timeshift',
    user,
    password,
    String(minutes),
    formatMoment(times.start, 'Y-m-d:H-M'),
    `${streamId}.m3u8`,
  ].join('/');
  return `${url.origin}/${path}`;
}

/**
 * Flussonic-style servers: `.../<name>.m3u8` becomes `.../<name>-<start>-<duration>.m3u8`; a
 * stream without a playlist name (`.../mpegts`, `.../`) gets the HLS archive `index-...m3u8`.
 */
function flussonicArchiveUrl(streamUrl: string, times: ArchiveTimes): string {
  const url = parsedStreamUrl(streamUrl);
  const range = `${times.start}-${times.end - times.start}`;
  const segments = url.pathname.split('/');
  const last = segments.pop() ?? '';
  const playlist = /^(.+)\.m3u8$/i.exec(last);
  if (playlist?.[1] !== undefined) segments.push(`${playlist[1]}-${range}.m3u8`);
  else if (last === '' || /^mpegts$|\.ts$/i.test(last)) segments.push(`index-${range}.m3u8`);
  else segments.push(last, `index-${range}.m3u8`);
  url.pathname = segments.join('/');
  url.hash = '';
  return url.href;
}

/** The address of a programme in the channel's archive. Fails when none can be built. */
export function archiveUrl(
  channel: Pick<Channel, 'streamUrl' | 'catchup'>,
  program: Pick<Program, 'startTime' | 'endTime'>,
  now: number,
): string {
  const catchup = channel.catchup;
  if (catchup === undefined) throw new ArchiveAddressError('This channel has no archive');
  const times = archiveTimes(program, now);
  const template = catchup.source?.trim() ?? '';
  const shift = () => withQuery(channel.streamUrl, `utc=${times.start}&lutc=${times.now}`);

  switch (catchup.kind) {
    case 'xtream':
      return checkedWebAddress(xtreamArchiveUrl(channel.streamUrl, times));
    case 'default':
      // Without a template the provider means its stream address with the time added.
      return checkedWebAddress(template === '' ? shift() : fillPlaceholders(template, times));
    case 'append': {
      if (template === '') throw new ArchiveAddressError('This channel has no archive address');
      const filled = fillPlaceholders(template, times);
      // `?utc=...` after an address that already has a query continues that query.
      const joined =
        filled.startsWith('?') && channel.streamUrl.includes('?')
          ? `${channel.streamUrl}&${filled.slice(1)}`
          : `${channel.streamUrl}${filled}`;
      return checkedWebAddress(joined);
    }
    case 'shift':
      return checkedWebAddress(shift());
    case 'flussonic':
      return checkedWebAddress(
        template === ''
          ? flussonicArchiveUrl(channel.streamUrl, times)
          : fillPlaceholders(template, times),
      );
  }
}
