// The last scan's form contents, remembered in local storage between runs.

import { DEFAULT_VIEW, SORT_KEYS, type SortKey } from "./list-view";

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

// The list's order and attention switch, remembered beside the form. The filter
// text is not: a list opened later should not hide units behind an old search.
export const LIST_CHOICES_KEY = "korvo37.listChoices";

export interface ListChoices {
  sort: SortKey;
  descending: boolean;
  attentionOnly: boolean;
}

/** The stored choices, each falling back to the default when absent or malformed. */
export function readListChoices(storage: Storage | null): ListChoices {
  const choices: ListChoices = { sort: DEFAULT_VIEW.sort, descending: DEFAULT_VIEW.descending, attentionOnly: DEFAULT_VIEW.attentionOnly };
  try {
    const text = storage?.getItem(LIST_CHOICES_KEY);
    if (text == null) return choices;
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return choices;
    const { sort, descending, attentionOnly } = value as Record<string, unknown>;
    if (SORT_KEYS.includes(sort as SortKey)) choices.sort = sort as SortKey;
    if (typeof descending === "boolean") choices.descending = descending;
    if (typeof attentionOnly === "boolean") choices.attentionOnly = attentionOnly;
  } catch {
    // Unreadable storage: the defaults.
  }
  return choices;
}

export function writeListChoices(storage: Storage | null, choices: ListChoices): void {
  try {
    storage?.setItem(LIST_CHOICES_KEY, JSON.stringify(choices));
  } catch {
    // As for the form: only the remembered choice is lost.
  }
}
