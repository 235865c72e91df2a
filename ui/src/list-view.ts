// What the result list shows of the devices map: the order the user chose and
// the units the filter and the attention switch let through. Pure functions of
// the map and the choices, so that they are tested as tables of cases.

import type { Device, Product } from "./records";
import { productLabel, statusText } from "./text";

export type SortKey = "product" | "ip" | "mac" | "firmware" | "status";

export const SORT_KEYS: readonly SortKey[] = ["product", "ip", "mac", "firmware", "status"];

export interface ListView {
  sort: SortKey;
  descending: boolean;
  /** The typed filter text; matched ignoring case and surrounding white space. */
  filter: string;
  attentionOnly: boolean;
}

/** By first address, ascending, everything shown. */
export const DEFAULT_VIEW: ListView = { sort: "ip", descending: false, filter: "", attentionOnly: false };

/** Numeric value of a dotted address; null for a device without one, which sorts last. */
function addressValue(ip: string | undefined): number | null {
  if (ip === undefined) return null;
  return ip.split(".").reduce((value, octet) => value * 256 + Number(octet), 0);
}

const PRODUCT_RANK: Record<Product, number> = { ORB: 0, Spire: 1, Unknown: 2 };

// Status groups in ascending order: the units a technician looks for come first.
const STATUS_FAULT = "0";
const STATUS_STARTING = "1";
const STATUS_READY = "2";
const STATUS_NONE = "3";

/** A unit that needs a technician's look: still starting up, or reporting a status other than OK. */
export function needsAttention(device: Device): boolean {
  return device.starting || (!!device.status && device.status !== "OK");
}

function statusRank(device: Device): string {
  if (device.starting) return STATUS_STARTING;
  if (!device.status) return STATUS_NONE;
  return device.status === "OK" ? STATUS_READY : STATUS_FAULT;
}

/**
 * A text's key for natural order: lower case, every run of digits padded to a
 * fixed width, so that plain comparison puts 3.9.2 before 3.10.0.
 */
function naturalKey(text: string): string {
  return text.toLowerCase().replace(/\d+/g, (digits) => digits.padStart(NATURAL_DIGITS, "0"));
}

/** The 48-bit value of a MAC in normal form, exact in a double. */
function macValue(mac: string): number {
  return Number.parseInt(mac.replaceAll(":", ""), 16);
}

// Wider than any number in a firmware version or status word.
const NATURAL_DIGITS = 12;

/** What one device is sorted and matched by, worked out once per device record. */
interface Facts {
  address: number | null;
  product: number;
  /** The MAC's value, a number (quicker to compare than text by far); null without a MAC. */
  mac: number | null;
  /** Sort keys compared as plain text; null for a missing value. */
  firmware: string | null;
  status: string;
  /** Every text the filter looks in, lower case, one per line. */
  haystack: string;
}

// A record never changes (a changed device arrives as a new record), so its facts are kept by record.
const factsByRecord = new WeakMap<Device, Facts>();

function facts(device: Device): Facts {
  let known = factsByRecord.get(device);
  if (known === undefined) {
    const texts = [device.product, productLabel(device.product), ...device.ips, device.mac, device.firmware, device.status, statusText(device)];
    known = {
      address: addressValue(device.ips[0]),
      product: PRODUCT_RANK[device.product] ?? PRODUCT_RANK.Unknown,
      // MACs are in one normal form (fixed-width hexadecimal): their numeric order is their text order.
      mac: device.mac ? macValue(device.mac) : null,
      firmware: device.firmware ? naturalKey(device.firmware) : null,
      status: `${statusRank(device)}${naturalKey(device.status ?? "")}`,
      haystack: texts.filter((text) => text).join("\n").toLowerCase(),
    };
    factsByRecord.set(device, known);
  }
  return known;
}

/** The test a device passes to be shown: the filter text (worked out once) and the attention switch. */
export function matcher(view: Pick<ListView, "filter" | "attentionOnly">): (device: Device) => boolean {
  const needle = view.filter.trim().toLowerCase();
  const { attentionOnly } = view;
  return (device) => (!attentionOnly || needsAttention(device)) && (needle === "" || facts(device).haystack.includes(needle));
}

/** Whether the view leaves any unit out. */
export function isFiltered(view: Pick<ListView, "filter" | "attentionOnly">): boolean {
  return view.attentionOnly || view.filter.trim() !== "";
}

type Key = number | string | null;

/** Primary sort key of a device; null sorts after everything in either direction. */
const PRIMARY: Record<SortKey, (facts: Facts) => Key> = {
  ip: () => 0,
  product: (f) => f.product,
  mac: (f) => f.mac,
  firmware: (f) => f.firmware,
  status: (f) => f.status,
};

/** A device with what the order compares it by; `seq` is its place in the map's order. */
export interface Ranked {
  device: Device;
  key: Key;
  address: number | null;
  seq: number;
}

/** A device ranked for a sort key. */
export function ranked(device: Device, sort: SortKey, seq: number): Ranked {
  const known = facts(device);
  return { device, key: PRIMARY[sort](known), address: known.address, seq };
}

function compareKeys(a: Key, b: Key, direction: number): number {
  if (a === b) return 0;
  if (a === null || b === null) return a === null ? 1 : -1;
  return a < b ? -direction : direction;
}

/**
 * By the primary key, then by address (no address last), then in map order:
 * stable in either direction, and a total order, so that a device's place is
 * also found by binary search.
 */
export function compareRanked(descending: boolean): (a: Ranked, b: Ranked) => number {
  const direction = descending ? -1 : 1;
  return (a, b) => compareKeys(a.key, b.key, direction) || compareKeys(a.address, b.address, direction) || a.seq - b.seq;
}

/** The devices in the chosen order, all of them (for export) or only those the view lets through. */
export function listOrder(devices: ReadonlyMap<string, Device>, view: ListView, filtered = true): Device[] {
  const passes = filtered ? matcher(view) : () => true;
  const entries: Ranked[] = [];
  let seq = 0;
  for (const device of devices.values()) {
    if (passes(device)) entries.push(ranked(device, view.sort, seq));
    seq++;
  }
  entries.sort(compareRanked(view.descending));
  return entries.map((entry) => entry.device);
}

/** Devices by first address, ascending; ties keep the map's order. The default order of list and export. */
export function tableOrder(devices: ReadonlyMap<string, Device>): Device[] {
  return listOrder(devices, DEFAULT_VIEW, false);
}
