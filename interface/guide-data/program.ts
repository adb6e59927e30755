/** One guide entry. Times are milliseconds since the Unix epoch. */
export interface Program {
  /** The guide key, "-" and the start time. */
  id: string;
  /** The guide key of the channel it belongs to: its `epgId` when set, else its `id`. */
  channelId: string;
  title: string;
  description?: string;
  startTime: number;
  endTime: number;
  category?: string;
}
