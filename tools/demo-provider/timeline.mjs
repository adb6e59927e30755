// @ts-check
// Moves a segment along the media timeline. The demo streams loop a few encoded segments; each
// pass of the loop is served later on the timeline, as a live encoder's timestamps keep rising,
// so a player sees one continuous broadcast instead of the same seconds again and again.

const TS_PACKET = 188;
const PTS_WRAP = 2 ** 33;

/**
 * Reads or writes the 33-bit time stamp of a PES header, stored in five bytes with marker bits.
 * @param {Buffer} bytes
 * @param {number} at
 * @param {number} shift  90 kHz ticks
 */
function shiftPesTime(bytes, at, shift) {
  const b = (/** @type {number} */ index) => bytes[at + index] ?? 0;
  const value =
    ((b(0) >> 1) & 0x07) * 2 ** 30 + (b(1) << 22) + ((b(2) >> 1) << 15) + (b(3) << 7) + (b(4) >> 1);
  const next = (value + shift) % PTS_WRAP;
  const high = Math.floor(next / 2 ** 30);
  const low = next % 2 ** 30;
  bytes[at] = (b(0) & 0xf1) | (high << 1);
  bytes[at + 1] = (low >> 22) & 0xff;
  bytes[at + 2] = (((low >> 15) & 0x7f) << 1) | 1;
  bytes[at + 3] = (low >> 7) & 0xff;
  bytes[at + 4] = ((low & 0x7f) << 1) | 1;
}

/**
 * A copy of an MPEG-TS segment with every PTS, DTS and PCR moved by `shift` 90 kHz ticks.
 * @param {Buffer} segment
 * @param {number} shift
 */
export function shiftTransportStream(segment, shift) {
  const bytes = Buffer.from(segment);
  for (let packet = 0; packet + TS_PACKET <= bytes.length; packet += TS_PACKET) {
    if (bytes[packet] !== 0x47) continue;
    const startsPayload = ((bytes[packet + 1] ?? 0) & 0x40) !== 0;
    const control = ((bytes[packet + 3] ?? 0) >> 4) & 0x03;
    let payload = packet + 4;
    if (control & 0x02) {
      const length = bytes[packet + 4] ?? 0;
      const flags = bytes[packet + 5] ?? 0;
      if (length > 0 && flags & 0x10) {
        // The PCR base is 33 bits in six bytes beside its 9-bit extension.
        const at = packet + 6;
        const b = (/** @type {number} */ index) => bytes[at + index] ?? 0;
        const base = b(0) * 2 ** 25 + (b(1) << 17) + (b(2) << 9) + (b(3) << 1) + (b(4) >> 7);
        const next = (base + shift) % PTS_WRAP;
        bytes[at] = Math.floor(next / 2 ** 25) & 0xff;
        bytes[at + 1] = Math.floor(next / 2 ** 17) & 0xff;
        bytes[at + 2] = Math.floor(next / 2 ** 9) & 0xff;
        bytes[at + 3] = Math.floor(next / 2) & 0xff;
        bytes[at + 4] = ((next % 2) << 7) | (b(4) & 0x7f);
      }
      payload += 1 + length;
    }
    if (!startsPayload || !(control & 0x01) || payload + 14 > packet + TS_PACKET) continue;
    // A PES packet: start code, stream id, length, two flag bytes, header length, time stamps.
    if (bytes[payload] !== 0 || bytes[payload + 1] !== 0 || bytes[payload + 2] !== 1) continue;
    const timeFlags = (bytes[payload + 7] ?? 0) >> 6;
    if (timeFlags & 0x02) shiftPesTime(bytes, payload + 9, shift);
    if (timeFlags === 0x03) shiftPesTime(bytes, payload + 14, shift);
  }
  return bytes;
}

/**
 * The boxes directly inside `bytes` from `start` to `end`.
 * @param {Buffer} bytes
 * @param {number} start
 * @param {number} end
 */
function* boxes(bytes, start, end) {
  for (let at = start; at + 8 <= end;) {
    const size = bytes.readUInt32BE(at);
    if (size < 8 || at + size > end) return;
    yield { type: bytes.toString('latin1', at + 4, at + 8), at, end: at + size };
    at += size;
  }
}

/**
 * Each track's time scale in an fMP4 init segment, by track id.
 * @param {Buffer} init
 * @returns {Map<number, number>}
 */
export function trackTimescales(init) {
  const scales = new Map();
  for (const moov of boxes(init, 0, init.length)) {
    if (moov.type !== 'moov') continue;
    for (const trak of boxes(init, moov.at + 8, moov.end)) {
      if (trak.type !== 'trak') continue;
      let id = 0;
      let scale = 0;
      for (const child of boxes(init, trak.at + 8, trak.end)) {
        if (child.type === 'tkhd') {
          id = init.readUInt32BE(child.at + 8 + ((init[child.at + 8] ?? 0) === 1 ? 20 : 12));
        }
        if (child.type !== 'mdia') continue;
        for (const mdhd of boxes(init, child.at + 8, child.end)) {
          if (mdhd.type !== 'mdhd') continue;
          scale = init.readUInt32BE(mdhd.at + 8 + ((init[mdhd.at + 8] ?? 0) === 1 ? 20 : 12));
        }
      }
      scales.set(id, scale);
    }
  }
  return scales;
}

/**
 * A copy of an fMP4 media segment with each track's decode times moved by `seconds`.
 * @param {Buffer} segment
 * @param {Map<number, number>} timescales  from `trackTimescales` of its init segment
 * @param {number} seconds
 */
export function shiftFragmentedMp4(segment, timescales, seconds) {
  const bytes = Buffer.from(segment);
  for (const moof of boxes(bytes, 0, bytes.length)) {
    if (moof.type !== 'moof') continue;
    for (const traf of boxes(bytes, moof.at + 8, moof.end)) {
      if (traf.type !== 'traf') continue;
      let scale = 0;
      for (const box of boxes(bytes, traf.at + 8, traf.end)) {
        if (box.type === 'tfhd') scale = timescales.get(bytes.readUInt32BE(box.at + 12)) ?? 0;
        if (box.type !== 'tfdt') continue;
        const shift = BigInt(Math.round(seconds * scale));
        if (bytes[box.at + 8] === 1) {
          bytes.writeBigUInt64BE(bytes.readBigUInt64BE(box.at + 12) + shift, box.at + 12);
        } else {
          const time = BigInt(bytes.readUInt32BE(box.at + 12)) + shift;
          bytes.writeUInt32BE(Number(time % 2n ** 32n), box.at + 12);
        }
      }
    }
  }
  return bytes;
}
