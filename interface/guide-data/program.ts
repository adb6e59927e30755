/** One guide entry. Times are milliseconds since the Unix epoch. */
export interface Program {
  /** The guide key, "-" and the start time. */
  id: string;
  /**
   * The guide key of the channel it belongs to: its `epgId` when set, else its `id`. Copies moved
   * by a channel's own time shift carry the key the guide store holds them under instead.
   */
  channelId: string;
  title: string;
  description?: string;
  startTime: number;
  endTime: number;
  category?: string;
}
