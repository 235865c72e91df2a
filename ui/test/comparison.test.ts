import { describe, expect, test } from "vitest";
import { base64, changeCounts, type ComparedUnit, type Comparison, comparisonText, isChange, missingText, rowMark } from "../src/comparison";

function unit(key: string, change: ComparedUnit["change"], mark: string, earlier: Partial<ComparedUnit> = {}): ComparedUnit {
  return { key, change, earlierFirmware: null, earlierIps: null, mark, ...earlier };
}

const NEW = unit("a", "new", "New");
const FIRMWARE = unit("b", "changed", "Firmware 2.1 → 2.3", { earlierFirmware: "2.1" });
const ADDRESS = unit("c", "changed", "Address 10.0.0.4 → 10.0.0.5", { earlierIps: ["10.0.0.4"] });
const BOTH = unit("d", "changed", "Firmware 2.1 → 2.3; Address 10.0.0.6 → 10.0.0.7", { earlierFirmware: "2.1", earlierIps: ["10.0.0.6"] });
const SAME = unit("e", "unchanged", "Unchanged");

function comparison(units: ComparedUnit[], missing = 0): Comparison {
  const count = (change: ComparedUnit["change"]) => units.filter((u) => u.change === change).length;
  return {
    units,
    missing: Array.from({ length: missing }, () => ({ product: "ORB", ips: [], mac: null, firmware: null, status: null })),
    counts: { new: count("new"), changed: count("changed"), unchanged: count("unchanged"), missing },
    earlierNote: null,
  };
}

describe("the summary line", () => {
  test.each<[string, Comparison, string]>([
    ["one of each", comparison([NEW, FIRMWARE, ADDRESS, SAME], 1), "1 new, 2 changed (1 firmware, 1 address), 1 unchanged, 1 missing."],
    // A unit whose firmware and address both changed counts once as changed, and in both kinds.
    ["both on one unit", comparison([BOTH, SAME, SAME]), "0 new, 1 changed (1 firmware, 1 address), 2 unchanged, 0 missing."],
    ["firmware only", comparison([FIRMWARE, FIRMWARE]), "0 new, 2 changed (2 firmware), 0 unchanged, 0 missing."],
    ["nothing changed", comparison([SAME]), "0 new, 0 changed, 1 unchanged, 0 missing."],
    ["nothing found now", comparison([], 3), "0 new, 0 changed, 0 unchanged, 3 missing."],
  ])("%s", (_, compared, counts) => {
    expect(comparisonText("site.csv", changeCounts(compared))).toBe(`Compared with site.csv: ${counts}`);
  });
});

describe("a row's mark and the changes-only filter", () => {
  test.each<[string, ComparedUnit | undefined, string | null, boolean]>([
    ["new", NEW, "New", true],
    ["firmware", FIRMWARE, "Firmware 2.1 → 2.3", true],
    ["address", ADDRESS, "Address 10.0.0.4 → 10.0.0.5", true],
    ["unchanged, quietly", SAME, null, false],
    // Found since the comparison was asked: unmarked and left out until it is asked again.
    ["not compared yet", undefined, null, false],
  ])("%s", (_, compared, mark, shown) => {
    expect(rowMark(compared)).toBe(mark);
    expect(isChange(compared)).toBe(shown);
  });
});

test("a missing unit's line leaves out what the earlier list did not know", () => {
  expect(missingText({ product: "Spire", ips: ["10.0.0.8", "10.0.1.8"], mac: "02:00:00:00:00:08", firmware: "7.1", status: "OK" })).toBe(
    "Spire · 10.0.0.8, 10.0.1.8 · 02:00:00:00:00:08 · Firmware 7.1",
  );
  expect(missingText({ product: "Unknown", ips: ["10.0.0.9"], mac: null, firmware: null, status: null })).toBe("Korvo 37 · 10.0.0.9");
});

test("base64 of a file larger than one call's arguments, every byte value included", () => {
  const bytes = new Uint8Array(1_000_003).map((_, i) => (i * 7) % 256);
  expect(Buffer.from(base64(bytes), "base64").equals(Buffer.from(bytes))).toBe(true);
  expect(base64(new TextEncoder().encode("Firmware 2.1 → 2.3"))).toBe(Buffer.from("Firmware 2.1 → 2.3").toString("base64"));
});
