// The records every channel source produces, whatever its kind.
import type { Program } from '../guide-data/program';
import type { Connection } from './connection';

/** One playable channel. */
export interface Channel {
  /** `m3u-`, `xtream-` or `free-` and a source-specific part; unique in one loaded list. */
  id: string;
  epgId?: string;
  name: string;
  logo?: string;
  group?: string;
  streamUrl: string;
  number: number;
  /** Headers the provider asks for on this channel's stream requests (User-Agent, Referer, ...). */
  requestHeaders?: Record<string, string>;
  /** Hours this channel's guide times are moved by; may be negative or fractional. */
  guideShiftHours?: number;
  /** Present when the provider keeps an archive of this channel's past programmes. */
  catchup?: ChannelCatchup;
}

/** The ways providers address a channel's archive. */
export type CatchupKind = 'xtream' | 'default' | 'append' | 'shift' | 'flussonic';

export interface ChannelCatchup {
  kind: CatchupKind;
  /** How many days back the archive reaches. */
  days: number;
  /** The address template with its placeholders, for the kinds that take one. */
  source?: string;
}

/** Each channel's programs under its guide key, ordered by start time. */
export type ProgramsByGuideKey = Map<string, Program[]>;

/** What loading a source yields; the channels in source order. */
export interface GuideData {
  channels: Channel[];
  programs: ProgramsByGuideKey;
}

/** Receives a short text at each step of a load; loads behave the same without one. */
export type ProgressCallback = (message: string) => void;

export interface LoadChannelsResult {
  data: GuideData;
  /** The connection as the source left it, for the caller to save. */
  activeConnection: Connection;
}

/** Programs are held under the channel's `epgId` when it has a non-empty one, else its `id`. */
export function guideKey(channel: Pick<Channel, 'id' | 'epgId'>): string {
  return channel.epgId !== undefined && channel.epgId !== '' ? channel.epgId : channel.id;
}
