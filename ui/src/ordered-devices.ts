// The devices the scan found, in the orders the list has shown, kept as device
// events arrive. A scan of a big site delivers thousands of events a second:
// each one moves a single device in or out of each kept order, and of the rows
// shown, by binary search, so that a render takes the rows as they are instead
// of sorting every device again. An order of every device is sorted once, when
// a filter is chosen with it, when it shows everything or when the export takes
// it, and kept from then on: another filter, or an order shown before, goes
// once through the kept order. An order first chosen under a filter sorts only
// the rows the filter shows.
import { compareRanked, isFiltered, type ListView, matcher, type Ranked, ranked, type SortKey } from "./list-view";
import type { Device } from "./records";
import { samePick } from "./site-summary";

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

const orderName = ({ sort, descending }: Pick<ListView, "sort" | "descending">) =>
  `${sort} ${descending ? "descending" : "ascending"}`;

/** One order of every device: its sort key, how it compares, and the devices in it. */
interface Order {
  sort: SortKey;
  compare: (a: Ranked, b: Ranked) => number;
  entries: Ranked[];
}

/** The devices in the map's order of insertion, and the view's rows kept in order. */
export function createOrderedDevices() {
  const devices = new Map<string, Device>();
  // Each key's place in the map's order, the tie-break of equal sort keys: a
  // key keeps its place when its device changes and goes last when it is new.
  const seqs = new Map<string, number>();
  let nextSeq = 0;
  // By sort key and direction.
  const orders = new Map<string, Order>();

  // The view the rows are for, its kept order if there is one, and its rows:
  // the kept order's own array when the view leaves nothing out.
  let view: ListView | null = null;
  let order: Order | null = null;
  let compare = compareRanked(false);
  let passes: (device: Device) => boolean = () => true;
  let shown: Ranked[] = [];
  // The devices of `shown`, handed to the table; made anew after any change.
  let rows: Device[] | null = null;

  /** Puts a device into every kept order and the rows, or takes it out, at its place found by binary search. */
  function update(device: Device, seq: number, change: (entries: Ranked[], place: number, entry: Ranked) => void): void {
    for (const kept of orders.values()) {
      const entry = ranked(device, kept.sort, seq);
      change(kept.entries, placeOf(kept.entries, entry, kept.compare), entry);
    }
    if (view !== null && shown !== order?.entries && passes(device)) {
      const entry = ranked(device, view.sort, seq);
      change(shown, placeOf(shown, entry, compare), entry);
    }
    rows = null;
  }

  /** Every device ranked for a sort key, in the map's order, those `take` lets through. */
  function rankAll(sort: SortKey, take: (device: Device) => boolean): Ranked[] {
    const entries: Ranked[] = [];
    // Both maps gain and lose the same keys at the same times, so they list them alike.
    const places = seqs.values();
    for (const device of devices.values()) {
      const seq = places.next().value!;
      if (take(device)) entries.push(ranked(device, sort, seq));
    }
    return entries;
  }

  /** The kept order of every device for a sort key and direction, sorted now if it was not kept yet. */
  function keptOrder(sort: SortKey, descending: boolean): Order {
    const name = orderName({ sort, descending });
    let kept = orders.get(name);
    if (kept === undefined) {
      const compare = compareRanked(descending);
      kept = { sort, compare, entries: rankAll(sort, () => true).sort(compare) };
      orders.set(name, kept);
    }
    return kept;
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
      for (const kept of orders.values()) kept.entries.length = 0;
      shown.length = 0;
      rows = null;
    },

    /** The rows a view shows, in its order. The array is not changed afterwards: a change makes a new one. */
    shown(next: ListView): Device[] {
      const sortChanged = view === null || view.sort !== next.sort || view.descending !== next.descending;
      const filterChanged =
        view === null ||
        view.filter !== next.filter ||
        view.attentionOnly !== next.attentionOnly ||
        !samePick(view.pick, next.pick) ||
        // Which units run older firmware changes with the newest on the site.
        (next.pick?.kind === "older" && view.newest !== next.newest);
      if (sortChanged || filterChanged) {
        const filtered = isFiltered(next);
        view = { ...next };
        passes = matcher(next);
        order = filterChanged || !filtered ? keptOrder(next.sort, next.descending) : (orders.get(orderName(next)) ?? null);
        compare = order?.compare ?? compareRanked(next.descending);
        if (order === null) shown = rankAll(next.sort, passes).sort(compare);
        else shown = filtered ? order.entries.filter((entry) => passes(entry.device)) : order.entries;
        rows = null;
      }
      rows ??= shown.map((entry) => entry.device);
      return rows;
    },

    /** Every device, filtered out or not, in a view's order: the kept order's, for the export. */
    all(of: Pick<ListView, "sort" | "descending">): Device[] {
      return keptOrder(of.sort, of.descending).entries.map((entry) => entry.device);
    },
  };
}
