// The rows the user chose, by device key: kept apart from the list's order and
// filter, so that sorting and filtering leave it as it is. A range is taken
// between the anchor (the row last chosen alone or toggled) and another row,
// in the order the list shows.

export function createSelection() {
  const keys = new Set<string>();
  let anchor: string | null = null;

  /** The keys of `rows` from the anchor's place to `key`'s, both included. */
  function span(rows: readonly { key: string }[], key: string): string[] {
    const to = rows.findIndex((row) => row.key === key);
    const from = rows.findIndex((row) => row.key === anchor);
    if (to < 0 || from < 0) return [];
    const [low, high] = from <= to ? [from, to] : [to, from];
    return rows.slice(low, high + 1).map((row) => row.key);
  }

  return {
    has: (key: string) => keys.has(key),
    size: () => keys.size,
    /** The chosen keys, in the order they were chosen. */
    keys: () => Array.from(keys),

    /** A plain click: this row alone. */
    only(key: string): void {
      keys.clear();
      keys.add(key);
      anchor = key;
    },

    /** Ctrl+click or Space: the row in or out, the others as they were. */
    toggle(key: string): void {
      if (!keys.delete(key)) keys.add(key);
      anchor = key;
    },

    /**
     * Shift+click or Shift+arrow: the rows from the anchor to this one, in the
     * list's order, instead of the selection, or added to it (Ctrl held too).
     * With no anchor among the rows (none yet, or one the filter hides), the
     * range starts at `from`, which becomes the anchor.
     */
    extend(rows: readonly { key: string }[], key: string, add = false, from = key): void {
      if (anchor === null || !rows.some((row) => row.key === anchor)) anchor = from;
      const chosen = span(rows, key);
      if (!add) keys.clear();
      for (const each of chosen) keys.add(each);
    },

    /** Every row given, added to the selection (Ctrl+A on the rows shown). */
    add(rows: readonly { key: string }[]): void {
      for (const row of rows) keys.add(row.key);
    },

    /** A device known under a new key stays chosen under it. */
    rename(from: string, to: string): void {
      if (keys.delete(from)) keys.add(to);
      if (anchor === from) anchor = to;
    },

    clear(): void {
      keys.clear();
      anchor = null;
    },
  };
}
