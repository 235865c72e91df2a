// A comparison of the list with one saved earlier, as the process answers it:
// each unit's mark, the earlier units not found now, and what the page counts
// and filters by. Pure functions, tested as tables of cases.

import type { Product } from "./records";
import { productLabel } from "./text";

export type UnitChange = "new" | "changed" | "unchanged";

export interface ComparedUnit {
  key: string;
  change: UnitChange;
  /** Set when the firmware changed. */
  earlierFirmware: string | null;
  /** Set when the addresses changed. */
  earlierIps: string[] | null;
  /** The process's own words for the change: "New", "Firmware 2.1 → 2.3", "Address 10.0.0.4 → 10.0.0.5". */
  mark: string;
  /** The note of the same unit in the earlier list; absent from an older process. */
  note?: string | null;
}

/** A unit of the earlier list not found now; its fields as the earlier file gave them. */
export interface MissingUnit {
  product: Product | string;
  ips: string[];
  mac: string | null;
  firmware: string | null;
  status: string | null;
  /** Its note in the earlier list; absent from an older process. */
  note?: string | null;
}

export interface Comparison {
  units: ComparedUnit[];
  missing: MissingUnit[];
  counts: { new: number; changed: number; unchanged: number; missing: number };
  /** A sentence about the earlier file itself (re-saved by a spreadsheet), or null. */
  earlierNote: string | null;
}

/** What a summary line counts: the process's counts and, of the changed units, what changed. */
export interface ChangeCounts {
  new: number;
  changed: number;
  firmware: number;
  address: number;
  unchanged: number;
  missing: number;
}

export function changeCounts(comparison: Comparison): ChangeCounts {
  const changed = comparison.units.filter((unit) => unit.change === "changed");
  return {
    ...comparison.counts,
    firmware: changed.filter((unit) => unit.earlierFirmware !== null).length,
    address: changed.filter((unit) => unit.earlierIps !== null).length,
  };
}

/**
 * The summary line, in the words of the command line's sentence with what
 * changed added: "Compared with site.csv: 1 new, 2 changed (1 firmware,
 * 1 address), 40 unchanged, 1 missing."
 */
export function comparisonText(fileName: string, counts: ChangeCounts): string {
  const kinds = [
    counts.firmware > 0 ? `${counts.firmware} firmware` : null,
    counts.address > 0 ? `${counts.address} address` : null,
  ].filter((kind) => kind !== null);
  const changed = kinds.length > 0 ? `${counts.changed} changed (${kinds.join(", ")})` : `${counts.changed} changed`;
  return `Compared with ${fileName}: ${counts.new} new, ${changed}, ${counts.unchanged} unchanged, ${counts.missing} missing.`;
}

/** Each unit's comparison by its key. */
export function byKey(comparison: Comparison): Map<string, ComparedUnit> {
  return new Map(comparison.units.map((unit) => [unit.key, unit]));
}

/**
 * The mark a row shows: none for an unchanged unit, which stays quiet, and
 * none for a unit the comparison has not seen yet (found since it was asked).
 */
export function rowMark(unit: ComparedUnit | undefined): string | null {
  return unit === undefined || unit.change === "unchanged" ? null : unit.mark;
}

/**
 * Whether "Changes only" shows the unit: new and changed units. A unit found
 * since the comparison was asked shows once it is asked again, rather than
 * showing now and perhaps going again as unchanged.
 */
export function isChange(unit: ComparedUnit | undefined): boolean {
  return unit !== undefined && unit.change !== "unchanged";
}

/** The earlier file's bytes as base64, the form the process takes them in. */
export function base64(bytes: Uint8Array): string {
  // In chunks: one call with every byte as an argument overflows the stack for a large file.
  const CHUNK = 0x8000;
  let binary = "";
  for (let at = 0; at < bytes.length; at += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  }
  return btoa(binary);
}

/** The line a missing unit shows under "Missing". */
export function missingText(unit: MissingUnit): string {
  return [productLabel(unit.product), unit.ips.join(", "), unit.mac, unit.firmware ? `Firmware ${unit.firmware}` : null]
    .filter((part) => !!part)
    .join(" · ");
}
