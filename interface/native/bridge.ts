// The one place that talks to the Velomir host. Everything else goes through the per-service
// modules next to this file, so the wire format can change without touching the views.

import { errorMessage } from './error-message';

/** Injected by the host before any page script runs. */
export interface HostPresence {
  /**
   * Prefix for byte calls, holding the run's secret token: normally
   * "http://127.0.0.1:<port>/__bridge/<token>/", else "velomir://localhost/__bridge/<token>/".
   */
  readonly bytesBase: string;
  readonly version: string;
}

/** WebKit script message handler with reply: the promise settles with the host's answer. */
export interface HostMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

/** The globals the host adds to the page's window. */
export interface BridgeGlobals {
  __VELOMIR_HOST__?: HostPresence;
  webkit?: { messageHandlers?: { velomir?: HostMessageHandler } };
}

/** JSON-serialisable arguments of one host operation. */
export type OpArgs = object;

export const NOT_INSIDE_SHELL = 'Not running inside the Velomir window';

function bridgeGlobals(): BridgeGlobals | undefined {
  return typeof window === 'undefined' ? undefined : (window as Window & BridgeGlobals);
}

interface Connection {
  presence: HostPresence;
  handler: HostMessageHandler;
}

function connection(): Connection | undefined {
  const globals = bridgeGlobals();
  const presence = globals?.__VELOMIR_HOST__;
  const handler = globals?.webkit?.messageHandlers?.velomir;
  return presence && handler ? { presence, handler } : undefined;
}

function connect(): Connection {
  const found = connection();
  if (!found) throw new Error(NOT_INSIDE_SHELL);
  return found;
}

export function isInsideShell(): boolean {
  return connection() !== undefined;
}

/** The host's version string, or null when the page runs in an ordinary browser. */
export function hostVersion(): string | null {
  return connection()?.presence.version ?? null;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

/**
 * The host answers through the reply's message text (see the host's message handler), so WebKit
 * settles the promise as a rejection whose message is the envelope. Anything else that rejects is
 * a failure of the channel itself.
 */
function envelopeText(reason: unknown): string | undefined {
  const message =
    typeof reason === 'object' && reason !== null && 'message' in reason ? reason.message : reason;
  if (typeof message !== 'string' || !message.startsWith('{')) return undefined;
  try {
    const parsed: unknown = JSON.parse(message);
    return typeof parsed === 'object' && parsed !== null && 'ok' in parsed ? message : undefined;
  } catch {
    return undefined;
  }
}

function readEnvelope(op: string, reply: unknown): Envelope {
  if (typeof reply === 'string') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(reply);
    } catch {
      parsed = undefined;
    }
    if (typeof parsed === 'object' && parsed !== null && 'ok' in parsed) {
      if (parsed.ok === true) {
        return { ok: true, value: 'value' in parsed ? parsed.value : null };
      }
      if (parsed.ok === false && 'error' in parsed && typeof parsed.error === 'string') {
        return { ok: false, error: parsed.error };
      }
    }
  }
  throw new Error(`The Velomir host sent an unreadable reply to ${op}`);
}

/**
 * Runs a host operation that answers with JSON. The result type is the caller's promise about
 * the host: nothing here checks it.
 */
export async function invoke<T>(op: string, args: OpArgs = {}): Promise<T> {
  const { handler } = connect();
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ op, args }));
  } catch (reason) {
    reply = envelopeText(reason);
    if (reply === undefined) throw new Error(errorMessage(reason), { cause: reason });
  }
  const envelope = readEnvelope(op, reply);
  if (!envelope.ok) throw new Error(envelope.error);
  return envelope.value as T;
}

/** The URL a byte call is fetched from. */
export function bytesUrl(bytesBase: string, op: string, args: OpArgs): string {
  return `${bytesBase}${op}?args=${encodeURIComponent(JSON.stringify(args))}`;
}

/**
 * Runs a host operation whose result is raw bytes. These go over the host's URL scheme instead
 * of the message handler, which would have to carry them as JSON.
 */
export async function invokeBytes(op: string, args: OpArgs = {}): Promise<Uint8Array> {
  const { presence } = connect();
  let response: Response;
  try {
    response = await fetch(bytesUrl(presence.bytesBase, op, args));
  } catch (reason) {
    throw new Error(errorMessage(reason), { cause: reason });
  }
  if (response.status !== 200) {
    const text = await response.text();
    throw new Error(text === '' ? `${op} failed with status ${response.status}` : text);
  }
  return new Uint8Array(await response.arrayBuffer());
}
