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

/** Numeric value of a dotted address; a device without one sorts last. */
function addressValue(ip: string | undefined): number {
  if (ip === undefined) return Number.POSITIVE_INFINITY;
  return ip.split(".").reduce((value, octet) => value * 256 + Number(octet), 0);
}

const PRODUCT_RANK: Record<Product, number> = { ORB: 0, Spire: 1, Unknown: 2 };

// Status groups in ascending order: the units a technician looks for come first.
const STATUS_FAULT = 0;
const STATUS_STARTING = 1;
const STATUS_READY = 2;
const STATUS_NONE = 3;

/** A unit that needs a technician's look: still starting up, or reporting a status other than OK. */
export function needsAttention(device: Device): boolean {
  return device.starting || (!!device.status && device.status !== "OK");
}

function statusRank(device: Device): number {
  if (device.starting) return STATUS_STARTING;
  if (!device.status) return STATUS_NONE;
  return device.status === "OK" ? STATUS_READY : STATUS_FAULT;
}

/** What one device is sorted and matched by, worked out once per device record. */
interface Facts {
  address: number;
  product: number;
  mac: string | null;
  firmware: string | null;
  status: number;
  statusWord: string;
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
      mac: device.mac || null,
      firmware: device.firmware || null,
      status: statusRank(device),
      statusWord: device.status ?? "",
      haystack: texts.filter((text) => text).join("\n").toLowerCase(),
    };
    factsByRecord.set(device, known);
  }
  return known;
}

/** Whether a device passes the filter text and the attention switch. */
export function matches(device: Device, view: Pick<ListView, "filter" | "attentionOnly">): boolean {
  if (view.attentionOnly && !needsAttention(device)) return false;
  const needle = view.filter.trim().toLowerCase();
  return needle === "" || facts(device).haystack.includes(needle);
}

/** Whether the view leaves any unit out. */
export function isFiltered(view: Pick<ListView, "filter" | "attentionOnly">): boolean {
  return view.attentionOnly || view.filter.trim() !== "";
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

function compareNumbers(a: number, b: number): number {
  return a === b ? 0 : a < b ? -1 : 1;
}

/** Missing values (null) sort after all others in either direction. */
function compareTexts(a: string | null, b: string | null, direction: number, compare: (x: string, y: string) => number): number {
  if (a === null || b === null) return a === b ? 0 : a === null ? 1 : -1;
  return direction * compare(a, b);
}

// MACs are in one normal form (fixed-width upper-case hexadecimal): plain text order is their numeric order.
const plainOrder = (a: string, b: string) => (a === b ? 0 : a < b ? -1 : 1);

type Entry = { device: Device; facts: Facts; index: number };

function comparator(key: SortKey, direction: number): (a: Entry, b: Entry) => number {
  // Devices without an address stay last whatever the direction, as empty values do in every column.
  const byAddress = (a: Entry, b: Entry) => {
    const x = a.facts.address;
    const y = b.facts.address;
    if (x === Infinity || y === Infinity) return x === y ? 0 : x === Infinity ? 1 : -1;
    return direction * compareNumbers(x, y);
  };
  const primary: Record<SortKey, (a: Entry, b: Entry) => number> = {
    ip: () => 0,
    product: (a, b) => direction * compareNumbers(a.facts.product, b.facts.product),
    mac: (a, b) => compareTexts(a.facts.mac, b.facts.mac, direction, plainOrder),
    firmware: (a, b) => compareTexts(a.facts.firmware, b.facts.firmware, direction, collator.compare),
    status: (a, b) =>
      direction * compareNumbers(a.facts.status, b.facts.status) || direction * collator.compare(a.facts.statusWord, b.facts.statusWord),
  };
  const first = primary[key];
  // Ties go by address, then keep the map's order: the sort is stable in either direction.
  return (a, b) => first(a, b) || byAddress(a, b) || a.index - b.index;
}

/** The devices in the chosen order, all of them (for export) or only those the view lets through. */
export function listOrder(devices: Map<string, Device>, view: ListView, filtered = true): Device[] {
  const entries: Entry[] = [];
  let index = 0;
  for (const device of devices.values()) {
    if (!filtered || matches(device, view)) entries.push({ device, facts: facts(device), index });
    index++;
  }
  entries.sort(comparator(view.sort, view.descending ? -1 : 1));
  return entries.map((entry) => entry.device);
}

/** Devices by first address, ascending; ties keep the map's order. The default order of list and export. */
export function tableOrder(devices: Map<string, Device>): Device[] {
  return listOrder(devices, DEFAULT_VIEW, false);
}
