// Dev-only stand-in for the host's HTTP service: in a plain browser the page cannot reach
// playlist servers (CORS), so `vite` relays GET requests for it at /api/proxy?url=<encoded>.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import type { ReadableStream as NodeReadableStream } from 'node:stream/web';
import type { Plugin } from 'vite';

export const API_PROXY_PATH = '/api/proxy';

export type Middleware = (req: IncomingMessage, res: ServerResponse, next: () => void) => void;

type Verdict = { ok: true; target: URL } | { ok: false; reason: string };

function judge(req: IncomingMessage, query: URLSearchParams): Verdict {
  if (req.method !== 'GET') {
    return { ok: false, reason: `Only GET is relayed, not ${req.method ?? 'an unnamed method'}` };
  }
  const raw = query.get('url');
  if (raw === null || raw === '') {
    return { ok: false, reason: 'Missing url parameter' };
  }
  let target: URL;
  try {
    target = new URL(raw);
  } catch {
    return { ok: false, reason: `Not an absolute URL: ${raw}` };
  }
  if (target.protocol !== 'http:' && target.protocol !== 'https:') {
    return { ok: false, reason: `Only http: and https: URLs are relayed, not ${target.protocol}` };
  }
  return { ok: true, target };
}

function answerPlain(res: ServerResponse, status: number, text: string): void {
  res.statusCode = status;
  res.setHeader('content-type', 'text/plain; charset=utf-8');
  res.end(text);
}

function describe(error: unknown): string {
  if (error instanceof Error) {
    // Node's fetch hides the socket error (ECONNREFUSED, ENOTFOUND) in `cause`.
    const cause: unknown = error.cause;
    return cause instanceof Error ? `${error.message}: ${cause.message}` : error.message;
  }
  return String(error);
}

async function relay(target: URL, res: ServerResponse): Promise<void> {
  const abort = new AbortController();
  // Stop pulling from upstream as soon as the browser goes away.
  res.once('close', () => {
    abort.abort();
  });

  let upstream: Response;
  try {
    upstream = await fetch(target, { signal: abort.signal, redirect: 'follow' });
  } catch (error) {
    if (!res.headersSent && !abort.signal.aborted) {
      answerPlain(res, 502, `Fetching ${target.href} failed: ${describe(error)}`);
    }
    return;
  }

  res.statusCode = upstream.status;
  const contentType = upstream.headers.get('content-type');
  if (contentType !== null) res.setHeader('content-type', contentType);
  // fetch has already undone any content-encoding, so length/encoding headers would lie.
  if (upstream.body === null) {
    res.end();
    return;
  }
  try {
    await pipeline(Readable.fromWeb(upstream.body as NodeReadableStream<Uint8Array>), res);
  } catch {
    // Client hung up or upstream broke mid-body; nothing useful can be sent any more.
    res.destroy();
  }
}

export function createApiProxyMiddleware(): Middleware {
  return (req, res, next) => {
    const requestUrl = new URL(req.url ?? '/', 'http://dev.invalid');
    if (requestUrl.pathname !== API_PROXY_PATH) {
      next();
      return;
    }
    const verdict = judge(req, requestUrl.searchParams);
    if (!verdict.ok) {
      answerPlain(res, 400, verdict.reason);
      return;
    }
    relay(verdict.target, res).catch((error: unknown) => {
      if (res.headersSent) res.destroy();
      else answerPlain(res, 502, describe(error));
    });
  };
}

export function apiProxyPlugin(): Plugin {
  const middleware = createApiProxyMiddleware();
  return {
    name: 'velomir-api-proxy',
    configureServer(server) {
      server.middlewares.use(middleware);
    },
    configurePreviewServer(server) {
      server.middlewares.use(middleware);
    },
  };
}
