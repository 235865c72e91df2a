// What the result list shows of the devices map: the order the user chose and
// the units the filter and the attention switch let through. Pure functions of
// the map and the choices, so that they are tested as tables of cases.

import type { Device, Product } from "./records";
import { faultWord, isOlder, type Newest, picks, type SitePick } from "./site-summary";
import {
  addressVias,
  FIRMWARE_UNKNOWN,
  heardAsText,
  isFirmwareUnknown,
  isStarting,
  isUnreachable,
  productLabel,
  slowText,
  startingText,
  statusText,
  unitVia,
  webPageFailure,
} from "./text";

export type SortKey = "product" | "ip" | "mac" | "firmware" | "status";

export const SORT_KEYS: readonly SortKey[] = ["product", "ip", "mac", "firmware", "status"];

export interface ListView {
  sort: SortKey;
  descending: boolean;
  /** The typed filter text (see `parseFilter`); matched ignoring case and surrounding white space. */
  filter: string;
  attentionOnly: boolean;
  /** The site summary's count the list is narrowed to, if any. */
  pick: SitePick | null;
  /** The newest firmware of each model, for the count of units on older firmware. */
  newest: Newest;
}

/** By first address, ascending, everything shown. */
export const DEFAULT_VIEW: ListView = { sort: "ip", descending: false, filter: "", attentionOnly: false, pick: null, newest: new Map() };

type Narrowing = Pick<ListView, "filter" | "attentionOnly" | "pick" | "newest">;

/** Numeric value of a dotted address; null for a device without one, which sorts last. */
function addressValue(ip: string | undefined): number | null {
  if (ip === undefined) return null;
  return ip.split(".").reduce((value, octet) => value * 256 + Number(octet), 0);
}

const PRODUCT_RANK: Record<Product, number> = { ORB: 0, Spire: 1, Unknown: 2 };

// Status groups in ascending order: the units a technician looks for come first.
const STATUS_FAULT = "0";
const STATUS_UNREACHABLE = "1";
const STATUS_STARTING = "2";
const STATUS_READY = "3";
const STATUS_NONE = "4";

/** A unit that needs a technician's look: not reachable, still starting up, or reporting a status other than OK. */
export function needsAttention(device: Device): boolean {
  return isUnreachable(device) || device.starting || (!!device.status && device.status !== "OK");
}

function statusRank(device: Device): string {
  if (isUnreachable(device) || webPageFailure(device) !== null) return STATUS_UNREACHABLE;
  if (isStarting(device)) return STATUS_STARTING;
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

/** The columns a filter can name, with the names a technician types for them. */
export type FilterColumn = "product" | "ip" | "mac" | "fw" | "status";

const COLUMN_NAMES: Record<string, FilterColumn> = {
  product: "product",
  ip: "ip",
  mac: "mac",
  fw: "fw",
  firmware: "fw",
  status: "status",
};

export interface ParsedFilter {
  /** The column named before a colon; null to look in every text the row shows. */
  column: FilterColumn | null;
  /** Lower case, trimmed; empty filters nothing. */
  needle: string;
}

/**
 * Reads the filter text: `fw:7.1` looks for 7.1 anywhere in the firmware only;
 * text without a known column name looks at the start of the row's words. A
 * MAC such as 00:1a starts with no column name, so it stays plain text.
 */
export function parseFilter(text: string): ParsedFilter {
  const trimmed = text.trim().toLowerCase();
  const named = /^([a-z]+)\s*:(.*)$/.exec(trimmed);
  const column = named ? COLUMN_NAMES[named[1]] : undefined;
  if (named && column) return { column, needle: named[2].trim() };
  return { column: null, needle: trimmed };
}

/** The words that find units by the state their rows show, rather than by text. */
const STATE_WORDS: Record<string, (device: Device, newest: Newest) => boolean> = {
  starting: (device) => isStarting(device),
  unreachable: (device) => isUnreachable(device),
  older: (device, newest) => isOlder(device, newest),
  attention: (device) => needsAttention(device),
  // Any status a unit reports other than OK, while it is not starting up.
  fault: (device) => faultWord(device) !== null,
};

/** Separators a MAC may be typed with: 3C:E1:B0, 3c-e1-b0, 3ce1.b0ff and 3CE1B0 find the same units. */
const MAC_SEPARATORS = /[\s:.-]/g;

// A version part continues with a letter or digit: 3.1 is not the start of 3.10 or 3.1b.
const PART_INSIDE = /[\p{L}\p{N}]/u;

/** Whether `needle` occurs in `text` as whole version parts: 3.1 in 3.1 and 3.1.4, not in 3.10 or 13.1. */
function wholeParts(text: string, needle: string): boolean {
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
    const before = at === 0 ? "" : text[at - 1];
    const after = text[at + needle.length] ?? "";
    if (!WORD_INSIDE.test(before) && !PART_INSIDE.test(after)) return true;
  }
  return false;
}

// A word starts after white space or punctuation, but not after a dot or colon:
// an address, a MAC or a version is one word, so 7.1 finds firmware 7.1 and
// not 10.77.1.5.
const WORD_INSIDE = /[\p{L}\p{N}.:]/u;

/** Whether `needle` occurs in `text` at the start of a word. */
function startsWord(text: string, needle: string): boolean {
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
    if (at === 0 || !WORD_INSIDE.test(text[at - 1])) return true;
  }
  return false;
}

/** What one device is sorted and matched by, worked out once per device record. */
interface Facts {
  address: number | null;
  product: number;
  /** The MAC's value, a number (quicker to compare than text by far); null without a MAC. */
  mac: number | null;
  /** Sort keys compared as plain text; null for a missing value. */
  firmware: string | null;
  status: string;
  /** The texts of each column a filter can name, lower case, one per line. */
  columns: Record<FilterColumn, string>;
  /** Every text the row shows, lower case, one per line: a line starts a word. */
  shown: string;
}

const lower = (texts: Array<string | null | undefined>) => texts.filter((text): text is string => !!text).map((text) => text.toLowerCase());
const lines = (texts: string[]) => texts.join("\n");

// A record never changes (a changed device arrives as a new record), so its facts are kept by record.
const factsByRecord = new WeakMap<Device, Facts>();

function facts(device: Device): Facts {
  let known = factsByRecord.get(device);
  if (known === undefined) {
    const columns: Record<FilterColumn, string[]> = {
      product: lower([device.product, productLabel(device.product)]),
      ip: lower(device.ips),
      // The MAC also without separators, as a technician may type it from a label.
      mac: lower([device.mac, device.mac?.replace(MAC_SEPARATORS, "")]),
      fw: lower([device.firmware, isFirmwareUnknown(device) ? FIRMWARE_UNKNOWN : null]),
      // The status word as the unit reports it, and the lines the row shows for it
      // (the advice for a unit not reachable is prose, and names other networks).
      status: lower([device.status, statusText(device), startingText(device), slowText(device)]),
    };
    const vias = lower([...addressVias(device), unitVia(device), heardAsText(device)]);
    known = {
      address: addressValue(device.ips[0]),
      product: PRODUCT_RANK[device.product] ?? PRODUCT_RANK.Unknown,
      // MACs are in one normal form (fixed-width hexadecimal): their numeric order is their text order.
      mac: device.mac ? macValue(device.mac) : null,
      firmware: device.firmware ? naturalKey(device.firmware) : null,
      status: `${statusRank(device)}${naturalKey(device.status ?? "")}`,
      columns: {
        product: lines(columns.product),
        ip: lines(columns.ip),
        mac: lines(columns.mac),
        fw: lines(columns.fw),
        status: lines(columns.status),
      },
      shown: lines([...Object.values(columns).flat(), ...vias]),
    };
    factsByRecord.set(device, known);
  }
  return known;
}

/** The test a device passes to be shown: the filter text (worked out once) and the attention switch. */
export function matcher(view: Narrowing): (device: Device) => boolean {
  const { column, needle } = parseFilter(view.filter);
  const { attentionOnly, pick, newest } = view;
  const byText = textMatcher(column, needle);
  const state = column === null ? STATE_WORDS[needle] : undefined;
  const textMatches = state ? (device: Device) => state(device, newest) || byText(device) : byText;
  return (device) =>
    (!attentionOnly || needsAttention(device)) && (pick === null || picks(pick, device, newest)) && textMatches(device);
}

function textMatcher(column: FilterColumn | null, needle: string): (device: Device) => boolean {
  if (needle === "") return () => true;
  switch (column) {
    case null:
      return (device) => startsWord(facts(device).shown, needle);
    case "fw":
      return (device) => wholeParts(facts(device).columns.fw, needle);
    case "mac": {
      const digits = needle.replace(MAC_SEPARATORS, "");
      return (device) => facts(device).columns.mac.includes(digits);
    }
    default:
      return (device) => facts(device).columns[column].includes(needle);
  }
}

/** Whether the view leaves any unit out. */
export function isFiltered(view: Narrowing): boolean {
  return view.attentionOnly || view.pick !== null || parseFilter(view.filter).needle !== "";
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
