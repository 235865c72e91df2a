import { describe, expect, test } from "vitest";
import { compareRanked, DEFAULT_VIEW, type ListView, matcher, ranked, SORT_KEYS } from "../src/list-view";
import { createOrderedDevices } from "../src/ordered-devices";
import type { Device } from "../src/records";
import { device } from "./page";

/** A fixed pseudo-random sequence per seed, so that a failure can be replayed. */
function randomFrom(seed: number) {
  return {
    below(n: number): number {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return Math.floor((seed / 2 ** 31) * n);
    },
    pick<T>(items: readonly T[]): T {
      return items[this.below(items.length)];
    },
  };
}

// Few keys and few values, so that updates, replacements and equal sort keys are common.
const KEYS = ["a", "b", "c", "d", "e", "f", "g", "h"];
const IPS = [null, "10.0.0.2", "10.0.0.9", "10.0.0.10", "10.0.1.2"];
const FILTERS = ["", "spire", "10.0.0", "fault", "  ", "β"];

function randomDevice(random: ReturnType<typeof randomFrom>): Device {
  const ip = random.pick(IPS);
  return device(ip, {
    key: random.pick(KEYS),
    mac: random.pick([null, "02:00:00:00:00:01", "02:00:00:00:00:0A"]),
    product: random.pick(["ORB", "Spire", "Unknown"] as const),
    firmware: random.pick([null, "3.9.2", "3.10.0", "3.1.0-β2"]),
    status: random.pick([null, "OK", "FAULT"]),
    starting: random.below(4) === 0,
  });
}

/** The view with one of its choices changed, as a click or a keystroke changes it. */
function changedView(random: ReturnType<typeof randomFrom>, view: ListView): ListView {
  const changes: Partial<ListView>[] = [
    { sort: random.pick(SORT_KEYS) },
    { descending: !view.descending },
    { filter: random.pick(FILTERS) },
    { attentionOnly: !view.attentionOnly },
  ];
  return { ...view, ...random.pick(changes) };
}

/** The plain way: every device ranked and sorted at once, those the view lets through or all of them. */
function fullSort(devices: ReadonlyMap<string, Device>, view: ListView, filtered = true): Device[] {
  const passes = filtered ? matcher(view) : () => true;
  return Array.from(devices.values(), (device, seq) => ({ device, entry: ranked(device, view.sort, seq) }))
    .filter(({ device }) => passes(device))
    .map(({ entry }) => entry)
    .sort(compareRanked(view.descending))
    .map((entry) => entry.device);
}

describe("the kept order", () => {
  // The map the events build the plain way, and the rows a full sort of it gives.
  test.each([1, 2, 3, 4, 5, 6, 7, 8])("equals a full sort and filter after any events and view changes (seed %i)", (seed) => {
    const random = randomFrom(seed);
    const ordered = createOrderedDevices();
    const plain = new Map<string, Device>();
    let view = DEFAULT_VIEW;
    for (let step = 0; step < 400; step++) {
      const choice = random.below(12);
      if (choice === 0) {
        view = changedView(random, view);
      } else if (choice === 1 && step % 5 === 0) {
        ordered.clear();
        plain.clear();
      } else {
        const next = randomDevice(random);
        const replaces = random.below(4) === 0 ? random.pick(KEYS) : null;
        ordered.apply(next, replaces);
        if (replaces != null) plain.delete(replaces);
        plain.set(next.key, next);
      }
      // Several events often arrive between two renders.
      if (random.below(3) === 0) {
        expect([...ordered.devices]).toEqual([...plain]);
        expect(ordered.shown(view)).toEqual(fullSort(plain, view));
        // The export's rows: every device in the view's order, from a kept order too.
        expect(ordered.all(view)).toEqual(fullSort(plain, view, false));
      }
    }
  });

  test("a render without changes gets the same rows; a change gives new ones and leaves the old as they were", () => {
    const ordered = createOrderedDevices();
    ordered.apply(device("10.0.0.9"), null);
    const first = ordered.shown(DEFAULT_VIEW);
    expect(ordered.shown(DEFAULT_VIEW)).toBe(first);
    ordered.apply(device("10.0.0.2"), null);
    expect(first.map((d) => d.ips[0])).toEqual(["10.0.0.9"]);
    expect(ordered.shown(DEFAULT_VIEW).map((d) => d.ips[0])).toEqual(["10.0.0.2", "10.0.0.9"]);
  });
});
