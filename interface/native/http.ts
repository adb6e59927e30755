// HTTP through the host, which is not bound by the page's CORS and mixed-content rules.
// Loaded on first use: callers `await import('../native/http')`.
import { invoke, invokeBytes } from './bridge';

export type HeaderList = [name: string, value: string][];

export interface HostProxyTarget {
  url: string;
  basicAuth?: { username: string; password: string };
  noProxy?: string;
}

export interface HostHttpProxy {
  all?: string | HostProxyTarget;
  http?: string | HostProxyTarget;
  https?: string | HostProxyTarget;
}

/** Opt-in relaxations for providers whose TLS setup is broken. */
export interface HostHttpDanger {
  acceptInvalidCerts?: boolean;
  acceptInvalidHostnames?: boolean;
}

export interface HostHttpRequest {
  method: string;
  url: string;
  headers: HeaderList;
  /** Request body bytes, or null for none. */
  data: number[] | null;
  maxRedirections: number;
  /** Milliseconds. */
  connectTimeout: number;
  proxy?: HostHttpProxy;
  danger?: HostHttpDanger;
}

export interface HostHttpResponse {
  status: number;
  statusText: string;
  /** Final URL after redirections. */
  url: string;
  headers: HeaderList;
  bodyId: number;
}

/** Last byte of a readBody chunk: the bytes before it are the next piece of the body. */
export const BODY_CHUNK_MARKER = 0;
/** Last byte of a readBody chunk: the body has ended and the chunk carries no body bytes. */
export const BODY_END_MARKER = 1;

export function createRequest(request: HostHttpRequest): Promise<number> {
  return invoke<number>('http.createRequest', request);
}

export function send(requestId: number): Promise<HostHttpResponse> {
  return invoke<HostHttpResponse>('http.send', { requestId });
}

/** One raw chunk, marker byte included; see BODY_CHUNK_MARKER and BODY_END_MARKER. */
export function readBody(bodyId: number): Promise<Uint8Array> {
  return invokeBytes('http.readBody', { bodyId });
}

export async function cancelRequest(requestId: number): Promise<void> {
  await invoke<null>('http.cancelRequest', { requestId });
}

export async function cancelBody(bodyId: number): Promise<void> {
  await invoke<null>('http.cancelBody', { bodyId });
}

/** What the host's HTTP service holds open right now. */
export interface HostHttpStats {
  transfers: number;
  bufferedBytes: number;
}

/** Only test builds grant this: end-to-end tests check that no transfer is left open. */
export function stats(): Promise<HostHttpStats> {
  return invoke<HostHttpStats>('http.stats', {});
}
