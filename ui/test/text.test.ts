import { describe, expect, test } from "vitest";
import {
  exportFileName,
  finalText,
  grouped,
  listeningText,
  productLabel,
  progressPercent,
  rangeHint,
  seconds,
  startingSuffix,
  statusText,
  sweepText,
  unitsText,
  viaText,
} from "../src/text";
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

  test("starting suffix counts only starting devices", () => {
    expect(startingSuffix([device("10.0.0.1")])).toBe("");
    expect(startingSuffix([device("10.0.0.1", { starting: true }), device("10.0.0.2"), device(null, { starting: true })])).toBe(
      " (2 starting up)",
    );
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
  ])("status text: %s", (_, overrides, text) => {
    expect(statusText(device("10.0.0.1", overrides))).toBe(text);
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
    expect(finalText("finished", summary({ cancelled: true, total: 254 }), two)).toBe("Stopped: 2 units found so far.");
    expect(finalText("listenEnded", summary({ listening: true }), two)).toBe(
      "Stopped listening after 30 minutes: 2 units found (1 starting up).",
    );
  });

  test("export file name uses the local date with padded month and day", () => {
    expect(exportFileName(new Date(2025, 2, 7, 23, 59))).toBe("Korvo 37 units 2025-03-07.csv");
    expect(exportFileName(new Date(2024, 11, 31, 0, 0))).toBe("Korvo 37 units 2024-12-31.csv");
  });
});
