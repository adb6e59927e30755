// Reading a stored value never fails: whatever is absent, empty or not JSON reads as nothing,
// and each caller substitutes its own empty default.

export function readStoredJson(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null || text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
