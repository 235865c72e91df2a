import { describe, expect, test } from "vitest";
import { createSelection } from "../src/selection";

const rows = (...keys: string[]) => keys.map((key) => ({ key }));
const LIST = rows("a", "b", "c", "d", "e", "f");

describe("selection", () => {
  test.each([
    // [what happens, steps, chosen keys]
    ["a click, then Shift+click below", (s: Sel) => (s.only("b"), s.extend(LIST, "d")), ["b", "c", "d"]],
    ["Shift+click above the anchor", (s: Sel) => (s.only("e"), s.extend(LIST, "c")), ["c", "d", "e"]],
    ["a second Shift+click replaces the first range, from the same anchor", (s: Sel) => (s.only("c"), s.extend(LIST, "f"), s.extend(LIST, "a")), ["a", "b", "c"]],
    ["Ctrl+Shift+click adds the range to a Ctrl+click's row", (s: Sel) => (s.only("a"), s.toggle("e"), s.extend(LIST, "f", true)), ["a", "e", "f"]],
    ["Ctrl+click takes a chosen row out, and its place is the anchor", (s: Sel) => (s.only("b"), s.extend(LIST, "d"), s.toggle("c"), s.extend(LIST, "e", true)), ["b", "d", "c", "e"]],
    ["Shift+arrow with nothing chosen starts at the row left", (s: Sel) => s.extend(LIST, "c", false, "b"), ["b", "c"]],
    ["Shift+arrow when the filter hides the anchor starts again at the row left", (s: Sel) => (s.only("a"), s.extend(rows("c", "d", "e"), "e", false, "d")), ["d", "e"]],
    ["a row no longer listed chooses nothing", (s: Sel) => (s.only("a"), s.extend(LIST, "z")), []],
    ["Ctrl+A adds every row given", (s: Sel) => (s.only("f"), s.add(rows("a", "b"))), ["f", "a", "b"]],
  ])("%s", (_, steps, chosen) => {
    const selection = createSelection();
    steps(selection);
    expect(selection.keys()).toEqual(chosen);
    expect(selection.size()).toBe(chosen.length);
  });

  test("a unit known under a new key stays chosen, and stays the anchor", () => {
    const selection = createSelection();
    selection.only("ip:10.0.0.4");
    selection.rename("ip:10.0.0.4", "02:00:00:00:00:04");
    selection.rename("ip:10.0.0.9", "02:00:00:00:00:09");
    expect(selection.keys()).toEqual(["02:00:00:00:00:04"]);
    selection.extend(rows("02:00:00:00:00:04", "x", "y"), "y");
    expect(selection.keys()).toEqual(["02:00:00:00:00:04", "x", "y"]);
    selection.clear();
    expect(selection.has("x")).toBe(false);
    selection.extend(LIST, "c");
    expect(selection.keys()).toEqual(["c"]);
  });
});

type Sel = ReturnType<typeof createSelection>;
