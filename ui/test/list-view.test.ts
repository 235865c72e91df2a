import { describe, expect, test } from "vitest";
import { DEFAULT_VIEW, isFiltered, type ListView, matcher, needsAttention, parseFilter, type SortKey } from "../src/list-view";
import { listOrder } from "./list-order";
import type { Device } from "../src/records";
import { device } from "./page";

// A small site: names are the first address's last octet, so orders read as lists of numbers.
const UNITS: Device[] = [
  device("10.0.0.30", { product: "Spire", firmware: "3.10.0", status: "OK", mac: "02:00:00:00:00:0A", key: "02:00:00:00:00:0A" }),
  device("10.0.0.4", { product: "ORB", firmware: "3.9.2", status: "FAULT" }),
  device("10.0.0.200", { product: "Unknown", firmware: null, status: null }),
  device("10.0.0.17", { product: "ORB", firmware: "3.1.0-β2", status: "OK", starting: true }),
  device("10.0.0.5", { product: "Spire", firmware: "3.9.2", status: "OK", mac: "00:1A:00:00:00:01", key: "00:1A:00:00:00:01" }),
  device(null, { key: "ip:none", product: "ORB", firmware: "2.0", status: "OK" }),
];

const map = (devices: Device[]) => new Map(devices.map((d) => [d.key, d]));
const names = (devices: Device[]) => devices.map((d) => d.ips[0]?.split(".")[3] ?? "none");
const view = (overrides: Partial<ListView>): ListView => ({ ...DEFAULT_VIEW, ...overrides });

describe("sort orders", () => {
  test.each<[SortKey, boolean, string[]]>([
    // Numeric address order; a device without an address last in either direction.
    ["ip", false, ["4", "5", "17", "30", "200", "none"]],
    ["ip", true, ["200", "30", "17", "5", "4", "none"]],
    // Model (ORB, Spire, then the undetermined one), then address.
    ["product", false, ["4", "17", "none", "5", "30", "200"]],
    ["product", true, ["200", "30", "5", "17", "4", "none"]],
    // MAC order, hexadecimal digits included (0A after 04, before 17); a unit without a MAC last.
    ["mac", false, ["5", "4", "30", "17", "200", "none"]],
    // Version order, not text order (3.9.2 before 3.10.0); no firmware last in either direction.
    ["firmware", false, ["none", "17", "4", "5", "30", "200"]],
    ["firmware", true, ["30", "5", "4", "17", "none", "200"]],
    // Faults first, then starting, then ready, then no status; ties by address.
    ["status", false, ["4", "17", "5", "30", "none", "200"]],
  ])("%s, descending %s", (sort, descending, expected) => {
    expect(names(listOrder(map(UNITS), view({ sort, descending })))).toEqual(expected);
  });

  test("a starting unit keeps its place by the chosen key", () => {
    const starting = device("10.0.0.6", { key: "late", mac: null, starting: true, status: null, firmware: null });
    expect(names(listOrder(map([...UNITS, starting]), view({ sort: "ip" })))).toEqual(["4", "5", "6", "17", "30", "200", "none"]);
  });

  test("equal keys keep the map's order in both directions", () => {
    const twins = [device("10.0.0.9", { key: "a" }), device("10.0.0.9", { key: "b" }), device("10.0.0.9", { key: "c" })];
    for (const descending of [false, true]) {
      expect(listOrder(map(twins), view({ sort: "product", descending })).map((d) => d.key)).toEqual(["a", "b", "c"]);
    }
  });

  test("export order: every unit, in the chosen order, whatever the filter", () => {
    const all = listOrder(map(UNITS), view({ sort: "ip", descending: true, filter: "spire", attentionOnly: true }), false);
    expect(names(all)).toEqual(["200", "30", "17", "5", "4", "none"]);
  });
});

describe("filter", () => {
  test.each<[string, string[]]>([
    ["", ["4", "5", "17", "30", "200", "none"]],
    // Product, by its value or its label, ignoring case.
    ["spire", ["5", "30"]],
    ["KORVO 37", ["200"]],
    // Any address, a part of one, and surrounding white space ignored.
    ["  10.0.0.3 ", ["30"]],
    // An address is matched from its start, unless the column is named.
    ["0.0.20", []],
    ["ip:0.0.20", ["200"]],
    // MAC, upper or lower case.
    ["00:1a", ["5"]],
    // Firmware, with its non-ASCII suffix.
    ["β2", ["17"]],
    // Status: the word the unit reports and the text the table shows.
    ["fault", ["4"]],
    ["ready", ["5", "30"]],
    ["no such unit", []],
  ])("%j", (filter, expected) => {
    expect(names(listOrder(map(UNITS), view({ filter })))).toEqual(expected);
  });

  // A site as a technician filters it: names are the units' roles.
  const SITE: Device[] = [
    device("10.77.1.5", { key: "wifi-7.1", product: "Spire", firmware: "7.1", interfaces: ["apcli0"] }),
    device("10.77.0.9", { key: "starting", firmware: "3.1.4", status: null, starting: true, interfaces: [null] }),
    device("10.77.0.10", { key: "starting-no-mac", mac: null, firmware: null, status: null, starting: true, interfaces: [null] }),
    device("192.168.250.7", { key: "unreachable", product: "Spire", firmware: "7.0", status: null, interfaces: [null], unreachable: true, network: "10.77.0.0/24" }),
    device("10.77.0.20", { key: "fault", firmware: "3.7.1", status: "PSU FAULT", interfaces: ["eth0"] }),
  ];
  const keys = (filter: string) => listOrder(map(SITE), view({ filter })).map((d) => d.key);

  test.each<[string, string[]]>([
    // The texts the row shows, each at the start of one of its words.
    ["starting", ["starting", "starting-no-mac"]],
    ["wi-fi", ["wifi-7.1"]],
    ["VIA ethernet", ["fault"]],
    ["not reachable", ["unreachable"]],
    ["fault", ["fault"]],
    // A version or an address is one word: 7.1 is neither 3.7.1 nor 10.77.1.5.
    ["7.1", ["wifi-7.1"]],
    ["10.77.0", ["starting", "starting-no-mac", "fault"]],
    // A named column is searched anywhere in its texts, and only there.
    ["ip:7.1", ["wifi-7.1"]],
    ["ip: 10.77.1.", ["wifi-7.1"]],
    // A version is matched by whole parts from its start: 7.1 is neither 3.7.1 nor 7.10.
    ["fw:7.1", ["wifi-7.1"]],
    ["Firmware:7", ["wifi-7.1", "unreachable"]],
    ["status:fault", ["fault"]],
    ["status:reach", ["unreachable"]],
    ["product:spire", ["wifi-7.1", "unreachable"]],
    ["mac:00:00:0", ["starting", "fault", "wifi-7.1", "unreachable"]],
    // Not a column name: plain text, as a MAC's first pair is.
    ["via:wi", []],
  ])("%j", (filter, expected) => {
    expect(keys(filter)).toEqual(expected);
  });

  test("a column name alone filters nothing", () => {
    expect(parseFilter(" FW: ")).toEqual({ column: "fw", needle: "" });
    expect(isFiltered(view({ filter: "status:" }))).toBe(false);
    expect(parseFilter("00:1A")).toEqual({ column: null, needle: "00:1a" });
  });

  test("a unit not reachable needs attention and sorts apart from faults and starting units", () => {
    expect(SITE.map(needsAttention)).toEqual([false, true, true, true, true]);
    expect(listOrder(map(SITE), view({ sort: "status" })).map((d) => d.key)).toEqual([
      "fault",
      "unreachable",
      "starting",
      "starting-no-mac",
      "wifi-7.1",
    ]);
  });

  // A site as the filter's words and versions meet it: names say what each unit is.
  const STATES: Device[] = [
    device("10.4.0.1", { key: "3.1", firmware: "3.1", mac: "3C:E1:B0:00:00:01" }),
    device("10.4.0.2", { key: "3.1.4", firmware: "3.1.4" }),
    device("10.4.0.3", { key: "3.10", firmware: "3.10" }),
    device("10.4.0.4", { key: "13.1", firmware: "13.1" }),
    device("10.4.0.5", { key: "overtemp", firmware: "3.10", status: "OVERTEMP" }),
    device("10.4.0.6", { key: "starting", firmware: "3.10", status: "STARTING", starting: true }),
    device("10.4.0.7", { key: "unreachable", firmware: "3.10", unreachable: true, starting: true }),
    device("10.4.0.8", { key: "no-web", mac: null, product: "Unknown", firmware: null, status: null, starting: true, httpError: "HTTP 503" }),
    device("10.4.0.9", { key: "no-firmware", product: "Spire", firmware: null }),
  ];
  const stateKeys = (filter: string) => {
    const devices = map(STATES);
    const newest = new Map([["ORB", "13.1"]] as const);
    return listOrder(devices, view({ filter, newest })).map((d) => d.key);
  };

  test.each<[string, string[]]>([
    // Whole version parts: 3.1 is 3.1 and 3.1.4, never 3.10 or 13.1.
    ["fw:3.1", ["3.1", "3.1.4"]],
    ["fw:3.10", ["3.10", "overtemp", "starting", "unreachable"]],
    ["fw:3", ["3.1", "3.1.4", "3.10", "overtemp", "starting", "unreachable"]],
    ["fw:unknown", ["no-firmware"]],
    // The states the rows show.
    ["starting", ["starting"]],
    ["unreachable", ["unreachable"]],
    ["older", ["3.1", "3.1.4", "3.10", "overtemp", "starting", "unreachable", "no-firmware"]],
    ["attention", ["overtemp", "starting", "unreachable", "no-web"]],
    ["fault", ["overtemp"]],
    ["FAULT ", ["overtemp"]],
    // A named column is searched for its text: only the status word itself.
    ["status:fault", []],
    // The web page's failure reads as the row shows it.
    ["web page", ["no-web"]],
    ["status:503", ["no-web"]],
    // A MAC with or without its separators.
    ["mac:3CE1B0", ["3.1"]],
    ["mac:3c-e1-b0", ["3.1"]],
    ["mac:3C:E1:B0:00", ["3.1"]],
    ["3ce1b0", ["3.1"]],
  ])("state and version %j", (filter, expected) => {
    expect(stateKeys(filter)).toEqual(expected);
  });

  test("attention only: a status other than OK, or still starting up; combined with the text", () => {
    expect(UNITS.map(needsAttention)).toEqual([false, true, false, true, false, false]);
    expect(names(listOrder(map(UNITS), view({ attentionOnly: true })))).toEqual(["4", "17"]);
    expect(names(listOrder(map(UNITS), view({ attentionOnly: true, filter: "orb" })))).toEqual(["4", "17"]);
    expect(names(listOrder(map(UNITS), view({ attentionOnly: true, filter: "spire" })))).toEqual([]);
  });

  test("a filter of white space filters nothing", () => {
    expect(isFiltered(view({ filter: "   " }))).toBe(false);
    expect(matcher(view({ filter: "   " }))(UNITS[0])).toBe(true);
    expect(isFiltered(view({ attentionOnly: true }))).toBe(true);
  });
});
