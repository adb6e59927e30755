// The host's guide service: downloads a guide, reads it as a stream and keeps its compact form
// (see guide-data/compact-guide.ts), cached per key in the user's cache folder.
import { invoke, invokeBytes } from './bridge';
import type { HeaderList } from './http';

export interface HostGuideRequest {
  url: string;
  headers: HeaderList;
  maxRedirections: number;
  /** Milliseconds. */
  connectTimeout: number;
  /** Names the cache file the result is written to. */
  cacheKey: string;
}

export type HostGuideStatus =
  | { state: 'loading'; received: number; total: number | null; downloaded: boolean }
  | { state: 'ready'; bytes: number; keys: number; programmes: number; writtenAt: number }
  | {
      state: 'failed';
      /** `unsupported`: the page must read this document itself. */
      reason: 'status' | 'network' | 'refused' | 'damaged' | 'unsupported';
      status: number;
      message: string;
    };

export function load(request: HostGuideRequest): Promise<number> {
  return invoke<number>('guide.load', request);
}

/** The status once it has changed since the last answer (at once the first time). */
export function wait(loadId: number): Promise<HostGuideStatus> {
  return invoke<HostGuideStatus>('guide.wait', { loadId });
}

/** The next piece of a ready load's compact form from `offset`; empty at its end. */
export function read(loadId: number, offset: number): Promise<Uint8Array> {
  return invokeBytes('guide.read', { loadId, offset });
}

/** A cached guide as a ready load, or null when there is no readable one. */
export function openCache(
  cacheKey: string,
): Promise<(HostGuideStatus & { state: 'ready'; loadId: number }) | null> {
  return invoke('guide.openCache', { cacheKey });
}

export async function release(loadId: number): Promise<void> {
  await invoke<null>('guide.release', { loadId });
}
