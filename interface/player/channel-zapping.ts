// Which channel the player's arrows and P switch to. Pure: the player screen keeps the previous
// channel and applies the answers through its own switch rule.
import type { Channel } from '../sources/channel';

/**
 * The neighbour of the playing channel in the filtered list, wrapping at both ends; the first entry
 * when the playing channel is not in the list; none for an empty list.
 */
export function adjacentChannel(
  channels: readonly Channel[],
  playingId: string,
  direction: 'up' | 'down',
): Channel | undefined {
  if (channels.length === 0) return undefined;
  const index = channels.findIndex(({ id }) => id === playingId);
  if (index === -1) return channels[0];
  const step = direction === 'up' ? -1 : 1;
  return channels[(index + step + channels.length) % channels.length];
}

/** A switch is made only to another channel that has a stream. */
export function canSwitchTo(channel: Channel | undefined, playingId: string): channel is Channel {
  return channel !== undefined && channel.streamUrl !== '' && channel.id !== playingId;
}
