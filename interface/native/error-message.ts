// One way to turn whatever a failure carries into a text for the user or the console. Lives beside
// the bridge because the bridge needs it too, and native/ depends on nothing else of ours.

/**
 * The failure's message when it has one, a text unchanged, any other object as its JSON text (or
 * its own text form when it has no JSON one), and `fallback` when none of these gives a text.
 */
export function errorMessage(reason: unknown, fallback = 'Unknown error'): string {
  switch (typeof reason) {
    case 'string':
      return reason === '' ? fallback : reason;
    case 'number':
    case 'boolean':
    case 'bigint':
      return String(reason);
    case 'object':
      return reason === null ? fallback : objectMessage(reason, fallback);
    default:
      return fallback;
  }
}

function objectMessage(reason: object, fallback: string): string {
  const { message } = reason as { message?: unknown };
  if (typeof message === 'string' && message !== '') return message;
  if (reason instanceof Error) return fallback;
  try {
    const json = JSON.stringify(reason);
    if (json !== '{}') return json;
  } catch {
    // A cyclic object has no JSON text; its own toString, if it has one, is the next best.
  }
  // eslint-disable-next-line @typescript-eslint/no-base-to-string -- objects with their own toString
  const text = String(reason);
  return text === '[object Object]' ? fallback : text;
}
