// The devices the scan found, kept in every order the list can show as device
// events arrive. A scan of a big site delivers thousands of events a second:
// each one moves a single device in or out of each kept order by binary search,
// so that neither a render nor a change of sort key, direction or filter sorts
// the devices again: a render takes the rows as they are, and another choice
// goes once through the order it names.

import { compareRanked, DEFAULT_VIEW, isFiltered, type ListView, matcher, type Ranked, ranked, SORT_KEYS, type SortKey } from "./list-view";
import type { Device } from "./records";

/** The first place in `entries` (sorted by `compare`) whose entry is not before `entry`. */
function placeOf(entries: readonly Ranked[], entry: Ranked, compare: (a: Ranked, b: Ranked) => number): number {
  let low = 0;
  let high = entries.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compare(entries[middle], entry) < 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

const insert = (entries: Ranked[], place: number, entry: Ranked) => void entries.splice(place, 0, entry);
const remove = (entries: Ranked[], place: number) => void entries.splice(place, 1);

/** One order of every device: how it compares, and the devices in it. */
interface Order {
  compare: (a: Ranked, b: Ranked) => number;
  entries: Ranked[];
}

/** A sort key's orders: ascending, then descending. */
type Orders = [Order, Order];

function newOrder(descending: boolean): Order {
  return { compare: compareRanked(descending), entries: [] };
}

/** The devices in the map's order of insertion, and the view's rows kept in order. */
export function createOrderedDevices() {
  const devices = new Map<string, Device>();
  // Each key's place in the map's order, the tie-break of equal sort keys: a
  // key keeps its place when its device changes and goes last when it is new.
  const seqs = new Map<string, number>();
  let nextSeq = 0;
  const orders = new Map<SortKey, Orders>(SORT_KEYS.map((sort) => [sort, [newOrder(false), newOrder(true)]]));

  // The view the kept rows are for: its order, and the entries of it the filter lets through
  // (the order's own array when the view leaves nothing out).
  let view: ListView | null = null;
  let order = orders.get(DEFAULT_VIEW.sort)![0];
  let passes: (device: Device) => boolean = () => true;
  let shown: Ranked[] = [];
  // The devices of `shown`, handed to the table; made anew after any change.
  let rows: Device[] | null = null;

  /** Puts a device into every order, or takes it out, at its place found by binary search. */
  function update(device: Device, seq: number, change: (entries: Ranked[], place: number, entry: Ranked) => void): void {
    for (const [sort, both] of orders) {
      const entry = ranked(device, sort, seq);
      for (const kept of both) {
        change(kept.entries, placeOf(kept.entries, entry, kept.compare), entry);
        if (kept === order && shown !== kept.entries && passes(device)) change(shown, placeOf(shown, entry, kept.compare), entry);
      }
    }
    rows = null;
  }

  function drop(key: string): void {
    const device = devices.get(key);
    if (device === undefined) return;
    update(device, seqs.get(key)!, remove);
    devices.delete(key);
    seqs.delete(key);
  }

  return {
    devices: devices as ReadonlyMap<string, Device>,

    /** Applies one device event: drop what it replaces, then store by key (a known key keeps its place). */
    apply(device: Device, replaces: string | null): void {
      if (replaces != null) drop(replaces);
      const previous = devices.get(device.key);
      let seq = seqs.get(device.key);
      if (previous !== undefined && seq !== undefined) {
        update(previous, seq, remove);
      } else {
        seq = nextSeq++;
        seqs.set(device.key, seq);
      }
      devices.set(device.key, device);
      update(device, seq, insert);
    },

    clear(): void {
      devices.clear();
      seqs.clear();
      for (const both of orders.values()) for (const kept of both) kept.entries.length = 0;
      shown.length = 0;
      rows = null;
    },

    /** The rows a view shows, in its order. The array is not changed afterwards: a change makes a new one. */
    shown(next: ListView): Device[] {
      if (
        view === null ||
        view.sort !== next.sort ||
        view.descending !== next.descending ||
        view.filter !== next.filter ||
        view.attentionOnly !== next.attentionOnly
      ) {
        view = { ...next };
        order = orders.get(next.sort)![next.descending ? 1 : 0];
        passes = matcher(next);
        shown = isFiltered(next) ? order.entries.filter((entry) => passes(entry.device)) : order.entries;
        rows = null;
      }
      rows ??= shown.map((entry) => entry.device);
      return rows;
    },
  };
}

export type OrderedDevices = ReturnType<typeof createOrderedDevices>;
