const XMLTV_TIME = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})\s*(?:([+-])(\d{2})(\d{2}))?/;

/**
 * Reads an XMLTV `start`/`stop` value ("YYYYMMDDhhmmss +hhmm") into milliseconds since the epoch.
 * Without an offset the time counts as UTC. Yields 0 when the text does not match, and NaN for a
 * date-time that does not exist (month 13).
 */
export function parseXmltvTime(text: string): number {
  const match = XMLTV_TIME.exec(text);
  if (!match) return 0;
  const [, year, month, day, hour, minute, second, sign, offsetHours, offsetMinutes] = match;
  const zone = sign === undefined ? 'Z' : `${sign}${offsetHours ?? ''}:${offsetMinutes ?? ''}`;
  return Date.parse(
    `${year ?? ''}-${month ?? ''}-${day ?? ''}T${hour ?? ''}:${minute ?? ''}:${second ?? ''}${zone}`,
  );
}
