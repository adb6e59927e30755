// Stands in for the Velomir host in unit tests: installs the same globals the host injects, answers
// from a per-operation table and records every call.
import type { BridgeGlobals, HostPresence } from '../bridge';

/** Returns the operation's value; throwing makes the host answer {"ok":false} with the message. */
export type OpHandler = (args: Record<string, unknown>) => unknown;

/** Returns the body for a 200, or a `BytesReply` for any other status. */
export type BytesHandler = (
  args: Record<string, unknown>,
) => Uint8Array | BytesReply | Promise<Uint8Array | BytesReply>;

export interface BytesReply {
  status: number;
  body: string | Uint8Array;
}

/** Throw from an OpHandler to make postMessage itself reject, as WebKit does on transport failure. */
export class PostMessageFailure extends Error {}

/** Return from an OpHandler to hand the page this exact reply instead of an envelope. */
export class RawReply {
  constructor(readonly reply: unknown) {}
}

export interface FakeHostCall {
  kind: 'json' | 'bytes';
  op: string;
  args: unknown;
}

export interface FakeHostOptions {
  ops?: Record<string, OpHandler>;
  bytes?: Record<string, BytesHandler>;
  presence?: Partial<HostPresence>;
}

export interface FakeHost {
  readonly presence: HostPresence;
  readonly calls: FakeHostCall[];
  /** Arguments of every call to `op`, oldest first. */
  argsOf(op: string): unknown[];
  on(op: string, handler: OpHandler): void;
  onBytes(op: string, handler: BytesHandler): void;
  uninstall(): void;
}

// The shape the host gives: a loopback address and the run's secret token.
export const FAKE_BYTES_BASE = `http://127.0.0.1:8799/__bridge/${'0'.repeat(47)}1/`;

type FakeWindow = Window & BridgeGlobals;

const ARGS_QUERY = '?args=';

function bodyOf(body: string | Uint8Array): BodyInit {
  // A copy, so the response owns a plain ArrayBuffer whatever the handler passed in.
  return typeof body === 'string' ? body : new Uint8Array(body);
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  return input instanceof URL ? input.href : input.url;
}

export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const target = window as FakeWindow;
  const hadPresence = Object.hasOwn(target, '__VELOMIR_HOST__');
  const hadWebkit = Object.hasOwn(target, 'webkit');
  const previousPresence = target.__VELOMIR_HOST__;
  const previousWebkit = target.webkit;
  const previousFetch = globalThis.fetch;

  const ops = new Map(Object.entries(options.ops ?? {}));
  const bytes = new Map(Object.entries(options.bytes ?? {}));
  const calls: FakeHostCall[] = [];
  const presence: HostPresence = {
    bytesBase: options.presence?.bytesBase ?? FAKE_BYTES_BASE,
    version: options.presence?.version ?? '0.0.0-test',
  };

  // As the host does, the envelope comes back as the message of a rejection.
  async function answer(message: string): Promise<unknown> {
    const { op, args } = JSON.parse(message) as { op: string; args: Record<string, unknown> };
    calls.push({ kind: 'json', op, args });
    const handler = ops.get(op);
    if (!handler) throw new Error(JSON.stringify({ ok: false, error: `Unknown operation: ${op}` }));
    let envelope: string;
    try {
      const value = await handler(args);
      if (value instanceof RawReply) return value.reply;
      envelope = JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      if (error instanceof PostMessageFailure) throw new Error(error.message, { cause: error });
      envelope = JSON.stringify({
        ok: false,
        error: error instanceof Error ? error.message : error,
      });
    }
    throw new Error(envelope);
  }

  async function fetchBytes(url: string): Promise<Response> {
    const query = url.indexOf(ARGS_QUERY);
    const op = url.slice(presence.bytesBase.length, query === -1 ? undefined : query);
    const encoded = query === -1 ? '{}' : decodeURIComponent(url.slice(query + ARGS_QUERY.length));
    const args = JSON.parse(encoded) as Record<string, unknown>;
    calls.push({ kind: 'bytes', op, args });
    const handler = bytes.get(op);
    if (!handler) return new Response(`Unknown operation: ${op}`, { status: 404 });
    try {
      const reply = await handler(args);
      if (reply instanceof Uint8Array) return new Response(bodyOf(reply), { status: 200 });
      return new Response(bodyOf(reply.body), { status: reply.status });
    } catch (error) {
      return new Response(error instanceof Error ? error.message : String(error), { status: 500 });
    }
  }

  target.__VELOMIR_HOST__ = presence;
  target.webkit = { messageHandlers: { velomir: { postMessage: answer } } };
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = requestUrl(input);
    return url.startsWith(presence.bytesBase) ? fetchBytes(url) : previousFetch(input, init);
  };

  return {
    presence,
    calls,
    argsOf: (op) => calls.filter((call) => call.op === op).map((call) => call.args),
    on(op, handler) {
      ops.set(op, handler);
    },
    onBytes(op, handler) {
      bytes.set(op, handler);
    },
    uninstall() {
      if (hadPresence && previousPresence) target.__VELOMIR_HOST__ = previousPresence;
      else delete target.__VELOMIR_HOST__;
      if (hadWebkit && previousWebkit) target.webkit = previousWebkit;
      else delete target.webkit;
      globalThis.fetch = previousFetch;
    },
  };
}
