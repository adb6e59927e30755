// The host reports a failed request in libcurl's words ("Failed to connect to 10.0.0.1 port 8080
// after 2 ms: Connection refused"). Users get a short sentence instead; the technical text goes to
// the console, where it helps whoever reads a report.

export const NetworkFailure = {
  refused: 'Could not connect to the server (connection refused)',
  unreachable: 'Could not connect to the server (no route to it)',
  notFound: 'Server not found',
  tooSlow: 'The server did not answer in time',
  closed: 'The server closed the connection without a complete answer',
  certificate: "The server's security certificate is not valid",
  secureConnection: 'A secure connection to the server could not be made',
  redirects: 'The server redirected the request too many times',
  notWebAddress: 'Only web addresses (http:// or https://) can be loaded',
  invalidAddress: 'The address is not a valid web address',
} as const;

// First match wins; patterns read curl's texts of several versions, and the host's own.
const plainTexts: readonly (readonly [RegExp, string])[] = [
  [/^Request cancelled$/, 'Request cancelled'],
  [/connection refused|couldn'?t connect to server/i, NetworkFailure.refused],
  [/no route to host|network is unreachable/i, NetworkFailure.unreachable],
  [/resolve host|resolve proxy|name or service not known/i, NetworkFailure.notFound],
  [/timed? ?out|too slow|sent nothing for/i, NetworkFailure.tooSlow],
  [
    /SSL certificate|certificate (problem|verify)|subject name|self[- ]signed/i,
    NetworkFailure.certificate,
  ],
  [/\b(SSL|TLS)\b/i, NetworkFailure.secureConnection],
  [/redirects? followed|too many redirects/i, NetworkFailure.redirects],
  [
    /empty reply|connection reset|recv failure|send failure|transfer closed|partial file|closed the connection/i,
    NetworkFailure.closed,
  ],
  [
    /protocol .*not supported|unsupported protocol|only http and https/i,
    NetworkFailure.notWebAddress,
  ],
];

/** A short sentence for a failure text of the host's HTTP service; unknown texts stay as they are. */
export function plainNetworkError(technical: string): string {
  for (const [pattern, plain] of plainTexts) if (pattern.test(technical)) return plain;
  return technical;
}
