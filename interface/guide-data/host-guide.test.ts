import { describe, expect, it } from 'vitest';
import { readCompact } from './host-guide';

const data = Uint8Array.from({ length: 10 }, (_, index) => index + 1);

/** A host handing over at most `piece` bytes from an offset, as `guide.read` does. */
const host =
  (piece: number, bytes = data) =>
  (offset: number) =>
    Promise.resolve(bytes.slice(offset, offset + piece));

describe('reading the compact form from the host', () => {
  it.each([
    ['in one piece', 16],
    ['in pieces that divide it', 5],
    ['with a shorter last piece', 4],
    ['a byte at a time', 1],
  ])('gives every byte in order %s', async (_case, piece) => {
    expect(await readCompact(host(piece), data.length)).toEqual(data);
  });

  it('asks for the pieces after the first all at once', async () => {
    const asked: number[] = [];
    let waiting = 0;
    let mostWaiting = 0;
    const read = async (offset: number) => {
      asked.push(offset);
      waiting += 1;
      mostWaiting = Math.max(mostWaiting, waiting);
      await new Promise((resolve) => setTimeout(resolve, 1));
      waiting -= 1;
      return data.slice(offset, offset + 3);
    };
    await readCompact(read, data.length);
    expect(asked).toEqual([0, 3, 6, 9]);
    expect(mostWaiting).toBe(3);
  });

  it.each([
    ['nothing', () => Promise.resolve(new Uint8Array(0))],
    ['more than the guide', () => Promise.resolve(new Uint8Array(11))],
    ['a short piece in the middle', (offset: number) => host(offset === 4 ? 2 : 4)(offset)],
  ])('fails when the host sends %s', async (_case, read) => {
    await expect(readCompact(read, data.length)).rejects.toThrow(
      'The host sent the guide data short or long',
    );
  });

  it('reads nothing for an empty guide', async () => {
    expect(await readCompact(() => Promise.reject(new Error('not asked')), 0)).toEqual(
      new Uint8Array(0),
    );
  });
});
