import { describe, expect, test } from "vitest";
import { LAST_SCAN_KEY, LIST_CHOICES_KEY, readLastScan, readListChoices, writeLastScan, writeListChoices } from "../src/storage";
import { memoryStorage } from "./page";

const stored = (text: string) => readLastScan(memoryStorage({ [LAST_SCAN_KEY]: text }));

describe("last scan record", () => {
  test("round trip under its key", () => {
    const storage = memoryStorage();
    writeLastScan(storage, { adapter: "192.168.1.10", start: "192.168.1.1", end: "254", listen: false });
    expect(JSON.parse(storage.getItem("korvo37.lastScan")!)).toEqual({
      adapter: "192.168.1.10",
      start: "192.168.1.1",
      end: "254",
      listen: false,
    });
    expect(readLastScan(storage)).toEqual({ adapter: "192.168.1.10", start: "192.168.1.1", end: "254", listen: false });
  });

  test.each([
    ["listen absent", '{"adapter":"","start":"","end":""}', true],
    ["listen true", '{"adapter":"","start":"","end":"","listen":true}', true],
    ["listen as text", '{"adapter":"","start":"","end":"","listen":"false"}', true],
    ["listen zero", '{"adapter":"","start":"","end":"","listen":0}', true],
    ["listen false", '{"adapter":"","start":"","end":"","listen":false}', false],
  ])("only an explicit false turns listening off: %s", (_, text, listen) => {
    expect(stored(text)?.listen).toBe(listen);
  });

  test.each([
    ["not JSON", "{adapter"],
    ["JSON null", "null"],
    ["an array", "[]"],
    ["a string", '"x"'],
    ["adapter missing", '{"start":"","end":""}'],
    ["adapter null", '{"adapter":null,"start":"","end":""}'],
    ["start a number", '{"adapter":"","start":1,"end":""}'],
    ["end missing", '{"adapter":"","start":""}'],
  ])("a malformed record is ignored: %s", (_, text) => {
    expect(stored(text)).toBeNull();
  });

  test("absent record and failing or missing storage behave as a first run", () => {
    expect(readLastScan(memoryStorage())).toBeNull();
    expect(readLastScan(null)).toBeNull();
    const broken = memoryStorage();
    broken.getItem = () => {
      throw new Error("SecurityError");
    };
    broken.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    expect(readLastScan(broken)).toBeNull();
    expect(() => writeLastScan(broken, { adapter: "", start: "", end: "", listen: true })).not.toThrow();
  });
});

describe("list choices", () => {
  const DEFAULTS = { sort: "ip", descending: false, attentionOnly: false };

  test("round trip under their own key", () => {
    const storage = memoryStorage();
    writeListChoices(storage, { sort: "firmware", descending: true, attentionOnly: true });
    expect(JSON.parse(storage.getItem(LIST_CHOICES_KEY)!)).toEqual({ sort: "firmware", descending: true, attentionOnly: true });
    expect(readListChoices(storage)).toEqual({ sort: "firmware", descending: true, attentionOnly: true });
  });

  test.each([
    ["absent", null, DEFAULTS],
    ["not JSON", "{", DEFAULTS],
    ["not an object", "[1]", DEFAULTS],
    // Each choice stands alone: a bad one falls back, the good ones are kept.
    ["unknown sort key", '{"sort":"name","descending":true}', { ...DEFAULTS, descending: true }],
    ["wrong types", '{"sort":"mac","descending":"yes","attentionOnly":1}', { ...DEFAULTS, sort: "mac" }],
  ])("%s", (_, text, expected) => {
    const storage = memoryStorage(text === null ? {} : { [LIST_CHOICES_KEY]: text });
    expect(readListChoices(storage)).toEqual(expected);
  });
});
