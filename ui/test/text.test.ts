import { describe, expect, test } from "vitest";
import {
  addressVias,
  checkedText,
  exportFileName,
  networkText,
  finalText,
  firmwareText,
  grouped,
  heardAsText,
  listeningText,
  notCheckedText,
  outsideRangeText,
  noMatchText,
  productLabel,
  progressPercent,
  rangeHint,
  scanTargetText,
  seconds,
  startingSuffix,
  startingText,
  statusText,
  sweepText,
  unitVia,
  unitsText,
  unreachableHelp,
  viaText,
} from "../src/text";
import type { Device } from "../src/records";
import { device, summary } from "./page";

describe("text pieces", () => {
  test.each([
    [0, "0 units"],
    [1, "1 unit"],
    [2, "2 units"],
    [12345, "12345 units"],
  ])("units text of %i is %s, never grouped", (n, text) => {
    expect(unitsText(n)).toBe(text);
  });

  test("starting suffix counts starting devices, and units not reachable apart from them", () => {
    expect(startingSuffix([device("10.0.0.1")])).toBe("");
    expect(startingSuffix([device("10.0.0.1", { starting: true }), device("10.0.0.2"), device(null, { starting: true })])).toBe(
      " (2 starting up)",
    );
    // A unit not reachable counts as such even if a process also marked it starting.
    const unreachable = device("192.168.250.7", { unreachable: true, starting: true });
    expect(startingSuffix([unreachable, device("10.0.0.3", { starting: true })])).toBe(" (1 starting up, 1 not reachable)");
    expect(startingSuffix([unreachable])).toBe(" (1 not reachable)");
    // Units whose web page fails count apart from units starting up; slow ones are counted too.
    const failing = (ip: string, httpError: string) => device(ip, { mac: null, starting: true, status: null, httpError });
    expect(
      startingSuffix([failing("10.0.0.4", "HTTP 503"), failing("10.0.0.5", "refused"), device("10.0.0.6", { starting: true, answeringSlowly: true })]),
    ).toBe(" (1 starting up, 2 web pages not answering, 1 answering slowly)");
    expect(startingSuffix([{ ...unreachable, httpError: "unreachable" }, failing("10.0.0.4", "timed out")])).toBe(
      " (1 not reachable, 1 web page not answering)",
    );
  });

  test.each<[string, Partial<Device>, string | null]>([
    ["a version", {}, "Firmware 3.2.1"],
    ["an identified Spire without one", { product: "Spire", firmware: null }, "Firmware unknown"],
    ["an identified ORB with an empty one", { firmware: "" }, "Firmware unknown"],
    ["a unit not identified", { product: "Unknown", firmware: null }, null],
    ["a unit starting up", { product: "Spire", firmware: null, starting: true }, null],
    ["a unit without a MAC yet", { product: "Spire", firmware: null, mac: null }, null],
    ["a unit still being identified", { product: "Spire", firmware: null, answeringSlowly: true }, null],
  ])("firmware line: %s", (_, overrides, text) => {
    expect(firmwareText(device("10.0.0.1", overrides))).toBe(text);
  });

  test.each<[string, Partial<Device>, string | null]>([
    ["not identified", { product: "Unknown", server: "Korvo37-ORB/3.0" }, "heard as Korvo37-ORB/3.0"],
    ["not reachable", { product: "Spire", unreachable: true, server: "Korvo37-Spire/7.1" }, "heard as Korvo37-Spire/7.1"],
    ["identified: the model says more", { product: "ORB", server: "Korvo37-ORB/3.0" }, null],
    ["heard with no SERVER text", { product: "Unknown", server: null }, null],
  ])("heard as: %s", (_, overrides, text) => {
    expect(heardAsText(device("10.0.0.1", overrides))).toBe(text);
  });

  test("the scan's remarks: units outside the range, addresses not checked", () => {
    expect(outsideRangeText({ network: "172.16.4.0/23", units: 290 })).toBe("290 units answered on 172.16.4.0/23, outside the checked range");
    expect(outsideRangeText({ network: "10.0.0.0/24", units: 1 })).toBe("1 unit answered on 10.0.0.0/24, outside the checked range");
    expect(notCheckedText(12)).toBe("12 addresses could not be checked: this computer ran out of connections.");
    expect(notCheckedText(1)).toBe("1 address could not be checked: this computer ran out of connections.");
    expect(notCheckedText(1200)).toBe(`${grouped(1200)} addresses could not be checked: this computer ran out of connections.`);
  });

  test("product label names the undetermined model after the maker", () => {
    expect([productLabel("ORB"), productLabel("Spire"), productLabel("Unknown")]).toEqual(["ORB", "Spire", "Korvo 37"]);
  });

  test.each([
    ["ready unit with OK", {}, "Ready"],
    ["other status word", { status: "UPDATING" }, "Status: UPDATING"],
    ["starting unit", { starting: true }, null],
    ["no MAC", { mac: null }, null],
    ["no status", { status: null }, null],
    ["empty status", { status: "" }, null],
    ["not reachable", { unreachable: true, mac: null, status: null }, "Not reachable from this computer"],
    ["not reachable, with a status word", { unreachable: true, status: "FAULT" }, "Not reachable from this computer"],
    ["web page failing", { mac: null, starting: true, status: null, httpError: "HTTP 503" }, "Web page not answering (HTTP 503)"],
    ["web page timing out", { mac: null, starting: true, status: null, httpError: "timed out" }, "Web page not answering (timed out)"],
    // Not reachable and starting at once: the unreachable state shows first.
    ["not reachable, starting, failing", { unreachable: true, starting: true, mac: null, httpError: "unreachable" }, "Not reachable from this computer"],
  ])("status text: %s", (_, overrides, text) => {
    expect(statusText(device("10.0.0.1", overrides))).toBe(text);
  });

  test.each<[string, Partial<Device>, string | null]>([
    ["ready", {}, null],
    ["starting with a MAC", { starting: true }, "Starting up…"],
    ["starting without a MAC", { starting: true, mac: null }, "Starting up… the MAC address appears when it is ready"],
    ["not reachable", { starting: true, unreachable: true }, null],
    ["web page failing", { starting: true, mac: null, httpError: "refused" }, null],
  ])("starting line: %s", (_, overrides, text) => {
    expect(startingText(device("10.0.0.1", overrides))).toBe(text);
  });

  test("advice for a unit not reachable names its addresses and the adapter's network", () => {
    expect(unreachableHelp(device("10.0.0.1"))).toBeNull();
    expect(unreachableHelp(device("192.168.250.7", { unreachable: true, network: "10.77.0.0/24" }))).toBe(
      "Heard on 10.77.0.0/24 at 192.168.250.7: give this computer an address in the unit's network, or change the unit's address to one in 10.77.0.0/24.",
    );
    // Inside the adapter's network, but no connection gets through.
    expect(unreachableHelp(device("10.77.0.12", { unreachable: true, network: "10.77.0.0/24" }))).toBe(
      "Heard on 10.77.0.0/24 at 10.77.0.12, but every connection to it fails as unreachable: check this computer's routes and any firewall between them.",
    );
    // From a process that does not name the network.
    expect(unreachableHelp(device("192.168.250.7", { unreachable: true, ips: ["192.168.250.7", "172.16.0.7"] }))).toBe(
      "Heard at 192.168.250.7, 172.16.0.7: give this computer an address in the unit's network, or change the unit's address to one in this computer's network.",
    );
  });

  test("each address has its own interface; a process without them gives the unit one via line", () => {
    const two = device("10.0.0.1", { ips: ["10.0.0.1", "10.1.0.1"], interface: "eth0", interfaces: ["eth0", "apcli0"] });
    expect(addressVias(two)).toEqual(["via Ethernet port", "via Wi-Fi"]);
    expect(unitVia(two)).toBeNull();
    expect(addressVias({ ...two, interfaces: [null, "apcli0"] })).toEqual([null, "via Wi-Fi"]);
    const older = { ...two, interfaces: undefined };
    expect(addressVias(older)).toEqual([null, null]);
    expect(unitVia(older)).toBe("via Ethernet port");
    // A list that does not match the addresses is not guessed at.
    expect(addressVias({ ...two, interfaces: ["eth0"] })).toEqual([null, null]);
  });

  test("what the list says when nothing passes", () => {
    expect(noMatchText(" fw:7.1 ", false)).toBe('No unit matches "fw:7.1".');
    expect(noMatchText("spire", true)).toBe('No unit needing attention matches "spire".');
    expect(noMatchText("", true)).toBe("No unit needs attention.");
    expect(noMatchText("", false, true)).toBe("No unit left of the chosen count.");
  });

  test.each([
    [null, null],
    ["", null],
    ["eth0", "via Ethernet port"],
    ["wlan0", "via Wi-Fi"],
    ["apcli0", "via Wi-Fi"],
    ["eth1", "via eth1"],
  ])("via text of %s", (name, text) => {
    expect(viaText(name)).toBe(text);
  });

  test("range hints: none, one address, many with grouping and no final period", () => {
    expect(rangeHint(null)).toBe("No IP range: auto-discovery only. Units on very old firmware may need a range.");
    expect(rangeHint({ first: "10.0.0.5", last: "10.0.0.5", count: 1 })).toBe(
      "Auto-discovery, plus a direct check of 1 address: 10.0.0.5",
    );
    expect(rangeHint({ first: "192.168.0.1", last: "192.168.255.254", count: 65534 })).toBe(
      `Auto-discovery, plus a direct check of ${grouped(65534)} addresses: 192.168.0.1 to 192.168.255.254`,
    );
    // A list names its ranges; a list of one range reads as that range.
    const list = { first: "10.77.0.10", last: "10.78.0.254", count: 259, parts: ["10.77.0.10-10.77.0.14", "10.78.0.0/24"] };
    expect(rangeHint(list)).toBe("Auto-discovery, plus a direct check of 259 addresses in 2 ranges: 10.77.0.10-10.77.0.14, 10.78.0.0/24");
    expect(rangeHint({ first: "10.0.0.5", last: "10.0.0.5", count: 1, parts: ["10.0.0.5"] })).toBe(
      "Auto-discovery, plus a direct check of 1 address: 10.0.0.5",
    );
  });

  test("a range of several parts is named by its parts, in the hint and the folded form's line", () => {
    const parts = ["10.77.0.10-10.77.0.14", "10.78.0.0/24"];
    const plan = { first: "10.77.0.10", last: "10.78.0.254", count: 259, parts };
    expect(rangeHint(plan)).toBe(
      "Auto-discovery, plus a direct check of 259 addresses in 2 ranges: 10.77.0.10-10.77.0.14, 10.78.0.0/24",
    );
    expect(scanTargetText(undefined, plan)).toBe("10.77.0.10-10.77.0.14, 10.78.0.0/24");
    // One part reads as before.
    const one = { first: "10.0.0.1", last: "10.0.0.254", count: 254, parts: ["10.0.0.0/24"] };
    expect(rangeHint(one)).toBe(`Auto-discovery, plus a direct check of ${grouped(254)} addresses: 10.0.0.1 to 10.0.0.254`);
    expect(scanTargetText(undefined, one)).toBe("10.0.0.1 to 10.0.0.254");
  });

  test("the folded form's line: the range or discovery alone, on the adapter when there is one", () => {
    const wifi = { name: "Wi-Fi", ip: "10.0.0.2", prefix: 24, range: { first: "10.0.0.1", last: "10.0.0.254", count: 254 }, note: null, isVirtual: false };
    expect(scanTargetText(wifi, { first: "10.0.0.1", last: "10.0.0.254", count: 254 })).toBe("10.0.0.1 to 10.0.0.254 on Wi-Fi (10.0.0.2)");
    expect(scanTargetText(wifi, { first: "10.0.0.9", last: "10.0.0.9", count: 1 })).toBe("10.0.0.9 on Wi-Fi (10.0.0.2)");
    expect(scanTargetText(wifi, null)).toBe("Auto-discovery on Wi-Fi (10.0.0.2)");
    expect(scanTargetText(undefined, null)).toBe("Auto-discovery");
    expect(scanTargetText(wifi, { first: "10.0.0.1", last: "10.0.1.1", count: 255, parts: ["10.0.0.0/24", "10.0.1.1"] })).toBe(
      "10.0.0.0/24, 10.0.1.1 on Wi-Fi (10.0.0.2)",
    );
  });

  test("address counts follow the locale's grouping", () => {
    expect(grouped(65534)).toBe(new Intl.NumberFormat().format(65534));
  });

  test.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [254, 254, 100],
  ])("progress of %i of %i is %i%%", (scanned, total, percent) => {
    expect(progressPercent(scanned, total)).toBe(percent);
  });

  test("sweep and listening texts", () => {
    expect(sweepText(100, 254, 1)).toBe("Searching… 100 of 254 addresses checked · 1 unit found");
    expect(sweepText(253, 254, 3, ["10.77.0.253"])).toBe(
      "Searching… 253 of 254 addresses checked · 3 units found · Waiting for 10.77.0.253 (answering slowly)",
    );
    expect(sweepText(251, 254, 0, ["10.77.0.9", "10.77.0.200", "10.77.0.253"])).toMatch(
      / · Waiting for 10\.77\.0\.9, 10\.77\.0\.200, 10\.77\.0\.253 \(answering slowly\)$/,
    );
    const devices = new Map([["a", device("10.0.0.1", { starting: true })]]);
    expect(listeningText(devices)).toBe("Scan complete: 1 unit found (1 starting up). Listening for more units…");
  });

  test.each([
    [4000, "4.0"],
    [4049, "4.0"],
    [4050, "4.1"],
    [999, "1.0"],
    [0, "0.0"],
    [123456, "123.5"],
  ])("%i ms shows as %s s", (ms, text) => {
    expect(seconds(ms)).toBe(text);
  });

  test("final texts for finished, cancelled and timed-out listening", () => {
    const two = new Map([
      ["a", device("10.0.0.1")],
      ["b", device("10.0.0.2", { starting: true })],
    ]);
    const none = new Map();
    expect(finalText("finished", summary({ total: 65534, elapsedMs: 61234 }), two)).toBe(
      `Scan complete: 2 units found (1 starting up) in 61.2 s, ${grouped(65534)} addresses checked.`,
    );
    expect(finalText("finished", summary({ total: 0, elapsedMs: 4012 }), none)).toBe("Scan complete: 0 units found in 4.0 s.");
    // A stopped sweep keeps its count of addresses checked; a stopped discovery has none.
    expect(finalText("finished", summary({ cancelled: true, scanned: 1030, total: 65534 }), two)).toBe(
      `Stopped: 2 units found so far, ${grouped(1030)} of ${grouped(65534)} addresses checked.`,
    );
    expect(finalText("finished", summary({ cancelled: true, total: 0 }), two)).toBe("Stopped: 2 units found so far.");
    expect(finalText("listenEnded", summary({ listening: true }), two)).toBe(
      "Stopped listening after 30 minutes: 2 units found (1 starting up).",
    );
  });

  test("export file name carries the network and the local date and time, padded, with no slash or colon", () => {
    expect(exportFileName(new Date(2026, 11, 16, 8, 42), "10.77.0.0/24")).toBe("Korvo 37 units 10.77.0.0-24 2026-12-16 0842.csv");
    expect(exportFileName(new Date(2025, 2, 7, 23, 59), null)).toBe("Korvo 37 units 2025-03-07 2359.csv");
    expect(exportFileName(new Date(2024, 11, 31, 0, 0), "192.168.0.0/16")).toBe("Korvo 37 units 192.168.0.0-16 2024-12-31 0000.csv");
  });

  test.each([
    ["10.77.0.5", 24, "10.77.0.0/24"],
    ["192.168.250.7", 16, "192.168.0.0/16"],
    ["255.255.255.255", 20, "255.255.240.0/20"],
    ["10.0.0.5", 32, "10.0.0.5/32"],
    ["10.0.0.5", 0, "0.0.0.0/0"],
  ])("the network of %s/%i is %s", (ip, prefix, network) => {
    expect(networkText(ip, prefix)).toBe(network);
  });
});

test.each([
  [2, 2, false, "Checked again: 2 units"],
  [1, 1, false, "Checked again: 1 unit"],
  [1, 3, false, "Checked again: 1 of 3 units answered"],
  [0, 1, false, "Checked again: 0 of 1 unit answered"],
  // A unit that answers on an address of another's counts once more than asked for.
  [3, 2, false, "Checked again: 3 units"],
  [0, 2, true, "Check stopped: 0 of 2 units answered"],
])("check of %i of %i units (stopped: %s)", (found, units, cancelled, expected) => {
  expect(checkedText(found, units, cancelled)).toBe(expected);
});
