// The last scan's form contents, remembered in local storage between runs.

export const LAST_SCAN_KEY = "korvo37.lastScan";

export interface LastScan {
  adapter: string;
  start: string;
  end: string;
  listen: boolean;
}

/** The stored record, or null when absent, unreadable or malformed. */
export function readLastScan(storage: Storage | null): LastScan | null {
  try {
    const text = storage?.getItem(LAST_SCAN_KEY);
    if (text == null) return null;
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { adapter, start, end, listen } = value as Record<string, unknown>;
    if (typeof adapter !== "string" || typeof start !== "string" || typeof end !== "string") return null;
    // Only an explicit false turns listening off; the default is on.
    return { adapter, start, end, listen: listen !== false };
  } catch {
    return null;
  }
}

export function writeLastScan(storage: Storage | null, record: LastScan): void {
  try {
    storage?.setItem(LAST_SCAN_KEY, JSON.stringify(record));
  } catch {
    // A full or blocked storage only costs the remembered form.
  }
}
