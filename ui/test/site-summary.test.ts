import { describe, expect, test } from "vitest";
import { compareVersions, isOlder, newestFirmware, picks, siteCounts } from "../src/site-summary";
import type { Device } from "../src/records";
import { device } from "./page";

describe("versions", () => {
  test.each<[string, string, number]>([
    ["3.9.2", "3.10.0", -1],
    ["3.10.0", "3.9.2", 1],
    ["7.1", "7.1.0", 0],
    ["7.1", "7.1.1", -1],
    ["10.0", "9.99.99", 1],
    // A suffix within a part is a pre-release of the plain number.
    ["3.1.0-β2", "3.1.0", -1],
    ["3.1.0-β2", "3.1.0-β10", 1],
    [" 3.1.4 ", "3.1.4", 0],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe("the site's counts", () => {
  const SITE: Device[] = [
    device("10.0.0.1", { firmware: "3.1.4" }),
    device("10.0.0.2", { firmware: "3.1.4" }),
    device("10.0.0.3", { firmware: "3.1.2", status: "PSU FAULT" }),
    device("10.0.0.4", { firmware: "3.10.0", status: "PSU FAULT" }),
    device("10.0.0.5", { product: "Spire", firmware: "7.1", status: "OVERTEMP" }),
    device("10.0.0.6", { product: "Spire", firmware: "7.1", starting: true, status: "BOOTING" }),
    device("10.0.0.7", { key: "ip:10.0.0.7", mac: null, product: "Unknown", firmware: null, status: null, starting: true }),
    device("192.168.250.8", { product: "Spire", firmware: "7.0", status: null, unreachable: true, starting: true }),
    device("10.0.0.9", { product: "Spire", firmware: null }),
    device("10.0.0.10", { key: "ip:10.0.0.10", mac: null, product: "Unknown", firmware: null, status: null, starting: true, httpError: "HTTP 503" }),
    device("10.0.0.11", { product: "Unknown", firmware: null, status: null, answeringSlowly: true }),
  ];

  test("models with their versions newest first, then what needs attention, then older firmware", () => {
    const newest = newestFirmware(SITE);
    expect(Object.fromEntries(newest)).toEqual({ ORB: "3.10.0", Spire: "7.1" });
    expect(siteCounts(SITE, newest).map((count) => count.text)).toEqual([
      "ORB 3.10.0 ×1",
      "3.1.4 ×2",
      "3.1.2 ×1",
      "Spire 7.1 ×2",
      "7.0 ×1",
      "2 PSU FAULT",
      "1 OVERTEMP",
      "2 starting",
      "1 not reachable",
      "1 web page not answering",
      "1 answering slowly",
      "5 older firmware",
    ]);
  });

  test("each count picks exactly its units", () => {
    const newest = newestFirmware(SITE);
    const picked = siteCounts(SITE, newest).map((count) => [
      count.text,
      SITE.filter((unit) => picks(count.pick, unit, newest)).map((unit) => unit.ips[0].split(".")[3]),
    ]);
    expect(Object.fromEntries(picked)).toEqual({
      "ORB 3.10.0 ×1": ["4"],
      "3.1.4 ×2": ["1", "2"],
      "3.1.2 ×1": ["3"],
      "Spire 7.1 ×2": ["5", "6"],
      "7.0 ×1": ["8"],
      "2 PSU FAULT": ["3", "4"],
      "1 OVERTEMP": ["5"],
      "2 starting": ["6", "7"],
      "1 not reachable": ["8"],
      "1 web page not answering": ["10"],
      "1 answering slowly": ["11"],
      // A Spire that gave no firmware is one to upgrade.
      "5 older firmware": ["1", "2", "3", "8", "9"],
    });
    expect(isOlder(SITE[6], newest)).toBe(false);
  });

  test("an empty site has no counts", () => {
    expect(siteCounts([], newestFirmware([]))).toEqual([]);
  });
});
