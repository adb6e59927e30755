// "Watch" from a notification: the channel is looked up by id among the loaded channels, and
// played when it has a stream. A channel that left the catalogue gets no watch button at all;
// the warning covers the catalogue changing while one is on screen.
import type { Channel } from '../sources/channel';

export type PlayChannel = (streamUrl: string, channelName: string, channelId: string) => void;

/** The loaded channel with that id, when it can be played. */
export function playableChannel(
  channels: readonly Channel[],
  channelId: string | undefined,
): Channel | undefined {
  if (channelId === undefined) return undefined;
  const channel = channels.find(({ id }) => id === channelId);
  return channel !== undefined && channel.streamUrl !== '' ? channel : undefined;
}

/**
 * Plays the channel through `onPlay`; true when it did. Otherwise logs why, under the caller's
 * prefix ("[Toast]", "[NotificationBell]"), and returns false.
 */
export function watchChannel(
  channels: readonly Channel[],
  channelId: string,
  onPlay: PlayChannel,
  logPrefix: string,
): boolean {
  const channel = channels.find(({ id }) => id === channelId);
  const hasUrl = channel !== undefined && channel.streamUrl !== '';
  if (channel !== undefined && hasUrl) {
    onPlay(channel.streamUrl, channel.name, channel.id);
    return true;
  }
  console.warn(
    `${logPrefix} Watch failed: channelId="${channelId}", found=${channel !== undefined}, hasUrl=${hasUrl}, totalChannels=${channels.length}`,
  );
  return false;
}
