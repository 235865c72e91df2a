// The site as a whole: each model with the firmware versions it runs, the
// states that need a technician, and the units behind the newest firmware of
// their model. Each count is also a choice that shows exactly its units.

import type { Device, Product } from "./records";
import { isFirmwareUnknown, isSlow, isStarting, isUnreachable, productLabel, webPageFailure } from "./text";

/** One count of the summary, as the list can be narrowed to it. */
export type SitePick =
  | { kind: "firmware"; product: Product; firmware: string }
  | { kind: "status"; status: string }
  | { kind: "starting" }
  | { kind: "unreachable" }
  | { kind: "webPage" }
  | { kind: "slow" }
  | { kind: "older" };

export interface SiteCount {
  pick: SitePick;
  /** The button's text. */
  text: string;
  /** What it shows, for assistive technology. */
  name: string;
  /** Whether a new model's group starts here (its name leads the text). */
  model: boolean;
}

/** The newest firmware of each model on the site. */
export type Newest = ReadonlyMap<Product, string>;

function parts(version: string): Array<{ number: number; rest: string }> {
  return version.trim().split(".").map((part) => {
    const digits = /^\d*/.exec(part)![0];
    return { number: digits === "" ? -1 : Number(digits), rest: part.slice(digits.length) };
  });
}

/**
 * Orders versions numerically, part by part (3.9.2 before 3.10.0). A missing
 * part counts as 0, and within a part a suffix (3.1.0-β2) comes before the
 * plain number, as a pre-release does.
 */
export function compareVersions(a: string, b: string): number {
  const left = parts(a);
  const right = parts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? { number: 0, rest: "" };
    const y = right[i] ?? { number: 0, rest: "" };
    if (x.number !== y.number) return x.number - y.number;
    if (x.rest !== y.rest) {
      if (x.rest === "" || y.rest === "") return x.rest === "" ? 1 : -1;
      return x.rest < y.rest ? -1 : 1;
    }
  }
  return 0;
}

/** The word a unit reports that needs attention; null for OK, no word, or a unit starting or not reachable. */
export function faultWord(device: Device): string | null {
  if (isUnreachable(device) || device.starting || !device.mac || !device.status || device.status === "OK") return null;
  return device.status;
}

export function newestFirmware(devices: Iterable<Device>): Newest {
  const newest = new Map<Product, string>();
  for (const device of devices) {
    // Most units share their model's newest version: a plain comparison settles them.
    if (!device.firmware) continue;
    const known = newest.get(device.product);
    if (device.firmware === known) continue;
    if (known === undefined || compareVersions(device.firmware, known) > 0) newest.set(device.product, device.firmware);
  }
  return newest;
}

/** A unit to upgrade: its firmware is older than the newest of its model on the site, or it gave none. */
export function isOlder(device: Device, newest: Newest): boolean {
  if (isFirmwareUnknown(device)) return true;
  const top = newest.get(device.product);
  return !!device.firmware && top !== undefined && compareVersions(device.firmware, top) < 0;
}

/** Whether a unit is one of a count's units. */
export function picks(pick: SitePick, device: Device, newest: Newest): boolean {
  switch (pick.kind) {
    case "firmware":
      return device.product === pick.product && device.firmware === pick.firmware;
    case "status":
      return faultWord(device) === pick.status;
    case "starting":
      return isStarting(device);
    case "unreachable":
      return isUnreachable(device);
    case "webPage":
      return webPageFailure(device) !== null;
    case "slow":
      return isSlow(device);
    case "older":
      return isOlder(device, newest);
  }
}

export function samePick(a: SitePick | null, b: SitePick | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

const MODELS: readonly Product[] = ["ORB", "Spire", "Unknown"];

/**
 * The summary's counts in the order shown: models with their versions, newest
 * first, then what needs attention. One pass over the units counts them by
 * model and version; versions are compared per version, not per unit.
 */
export function siteCounts(devices: Iterable<Device>, newest: Newest): SiteCount[] {
  const versions = new Map<Product, Map<string, number>>();
  const faults = new Map<string, number>();
  let starting = 0;
  let unreachable = 0;
  let failing = 0;
  let slow = 0;
  let unknownFirmware = 0;
  for (const device of devices) {
    if (device.firmware) {
      const counts = versions.get(device.product) ?? new Map<string, number>();
      counts.set(device.firmware, (counts.get(device.firmware) ?? 0) + 1);
      versions.set(device.product, counts);
    }
    const word = faultWord(device);
    if (word !== null) faults.set(word, (faults.get(word) ?? 0) + 1);
    if (isUnreachable(device)) unreachable++;
    else if (webPageFailure(device) !== null) failing++;
    else if (isStarting(device)) starting++;
    if (isSlow(device)) slow++;
    if (isFirmwareUnknown(device)) unknownFirmware++;
  }

  const counts: SiteCount[] = [];
  let older = unknownFirmware;
  for (const product of MODELS) {
    const label = productLabel(product);
    const byVersion = Array.from(versions.get(product) ?? [], ([firmware, n]) => ({ firmware, n }));
    byVersion.sort((a, b) => compareVersions(b.firmware, a.firmware));
    const top = newest.get(product);
    for (const { firmware, n } of byVersion) if (top !== undefined && compareVersions(firmware, top) < 0) older += n;
    byVersion.forEach(({ firmware, n }, index) => {
      counts.push({
        pick: { kind: "firmware", product, firmware },
        text: index === 0 ? `${label} ${firmware} ×${n}` : `${firmware} ×${n}`,
        name: `${label} on firmware ${firmware}: ${n}`,
        model: index === 0,
      });
    });
  }
  for (const [status, n] of Array.from(faults).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))) {
    counts.push({ pick: { kind: "status", status }, text: `${n} ${status}`, name: `Reporting ${status}: ${n}`, model: false });
  }
  if (starting > 0) counts.push({ pick: { kind: "starting" }, text: `${starting} starting`, name: `Starting up: ${starting}`, model: false });
  if (unreachable > 0) {
    counts.push({ pick: { kind: "unreachable" }, text: `${unreachable} not reachable`, name: `Not reachable: ${unreachable}`, model: false });
  }
  if (failing > 0) {
    const text = failing === 1 ? "1 web page not answering" : `${failing} web pages not answering`;
    counts.push({ pick: { kind: "webPage" }, text, name: `Web page not answering: ${failing}`, model: false });
  }
  if (slow > 0) counts.push({ pick: { kind: "slow" }, text: `${slow} answering slowly`, name: `Answering slowly: ${slow}`, model: false });
  if (older > 0) counts.push({ pick: { kind: "older" }, text: `${older} older firmware`, name: `Older firmware: ${older}`, model: false });
  return counts;
}
