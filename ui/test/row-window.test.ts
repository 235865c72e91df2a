import { describe, expect, test } from "vitest";
import { anchorAt, anchoredTop, createHeightCache, grownRows, rowAt, rowTops, visibleRows } from "../src/row-window";

const even = (count: number, height = 10) => rowTops(Array.from({ length: count }, () => height));
const keyed = (count: number, prefix = "k") => Array.from({ length: count }, (_, i) => ({ key: `${prefix}${i}` }));

describe("rows for a view", () => {
  test("the row holding a height", () => {
    const tops = rowTops([10, 30, 5, 20]); // tops 0, 10, 40, 45; 65 in all
    expect(tops).toEqual([0, 10, 40, 45, 65]);
    const cases: Array<[number, number]> = [
      [-50, 0],
      [0, 0],
      [9.9, 0],
      [10, 1],
      [39, 1],
      [40, 2],
      [44.5, 2],
      [45, 3],
      [64, 3],
      [500, 3],
    ];
    for (const [y, row] of cases) expect([y, rowAt(tops, y)]).toEqual([y, row]);
    expect(rowAt(rowTops([]), 0)).toBe(-1);
  });

  // 100 rows of 10 px unless stated; lists of more than 20 rows are windowed with 15 px of overscan.
  test.each([
    ["a short list is whole, whatever the view", even(20), { top: 150, height: 40 }, { start: 0, end: 20, above: 0, below: 0 }],
    ["an empty list", even(0), { top: 0, height: 40 }, { start: 0, end: 0, above: 0, below: 0 }],
    ["the top of a long list", even(100), { top: 0, height: 40 }, { start: 0, end: 6, above: 0, below: 940 }],
    ["the middle", even(100), { top: 500, height: 40 }, { start: 48, end: 56, above: 480, below: 440 }],
    ["a view starting inside a row", even(100), { top: 503, height: 40 }, { start: 48, end: 56, above: 480, below: 440 }],
    ["the end", even(100), { top: 960, height: 40 }, { start: 94, end: 100, above: 940, below: 0 }],
    ["a view past the end keeps the last rows", even(100), { top: 5000, height: 40 }, { start: 99, end: 100, above: 990, below: 0 }],
    [
      "rows of varying height",
      rowTops([...Array(30).fill(10), 100, 5, 5, 5, ...Array(30).fill(20)]),
      { top: 320, height: 40 },
      // The view 320..360 with overscan 305..375 falls on rows 30 (300..400): that tall row alone.
      { start: 30, end: 31, above: 300, below: 615 },
    ],
  ])("%s", (_, tops, view, span) => {
    expect(visibleRows(tops, view, 20, 15)).toEqual(span);
    // The spacers and the rendered rows always add up to the whole list's height.
    expect(span.above + (tops[span.end] - tops[span.start]) + span.below).toBe(tops[tops.length - 1]);
  });
});

describe("growing a window towards the whole list", () => {
  // 100 rows of 10 px; the window holds rows 40..50.
  const window = { start: 40, end: 50, above: 400, below: 500 };
  test.each([
    ["evenly above and below", window, 30, { start: 30, end: 60, above: 300, below: 400 }],
    ["an odd surplus goes below", window, 15, { start: 38, end: 53, above: 380, below: 470 }],
    ["a limit below the window's own size keeps the window", window, 4, window],
    ["near the top the rest goes below", { start: 3, end: 13, above: 30, below: 870 }, 30, { start: 0, end: 30, above: 0, below: 700 }],
    ["near the end the rest goes above", { start: 88, end: 98, above: 880, below: 20 }, 30, { start: 70, end: 100, above: 700, below: 0 }],
    ["a limit beyond the list gives the whole list", window, 500, { start: 0, end: 100, above: 0, below: 0 }],
  ])("%s", (_, from, limit, span) => {
    expect(grownRows(even(100), from, limit)).toEqual(span);
  });
});

describe("anchoring", () => {
  // Before: 100 rows k0..k99 of 10 px, view of 40 px starting at `viewTop`.
  test.each([
    {
      name: "at the very top the view stays at the top, so new rows above come into sight",
      viewTop: 0,
      after: { rows: [...keyed(5, "new"), ...keyed(100)], heights: Array(105).fill(10) },
      top: 0,
    },
    {
      name: "rows inserted above the view move it down by their height",
      viewTop: 503,
      after: { rows: [...keyed(5, "new"), ...keyed(100)], heights: [...Array(5).fill(24), ...Array(100).fill(10)] },
      top: 503 + 5 * 24,
    },
    {
      name: "rows inserted below the view leave it",
      viewTop: 503,
      after: { rows: [...keyed(100), ...keyed(5, "new")], heights: Array(105).fill(10) },
      top: 503,
    },
    {
      name: "an estimate above the view corrected by measuring moves the view with the anchor row",
      viewTop: 503,
      after: { rows: keyed(100), heights: [...Array(49).fill(10), 37, ...Array(50).fill(10)] },
      top: 503 + 27,
    },
    {
      name: "the anchor row growing keeps the view at the same place within it",
      viewTop: 503,
      after: { rows: keyed(100), heights: [...Array(50).fill(10), 80, ...Array(49).fill(10)] },
      top: 503,
    },
    {
      name: "when the anchor row is gone the view stays where it was",
      viewTop: 503,
      after: { rows: keyed(100).filter((row) => row.key !== "k50"), heights: Array(99).fill(10) },
      top: 503,
    },
    {
      name: "a list that shrank below the view shows its end",
      viewTop: 503,
      after: { rows: [...keyed(10), { key: "k50" }], heights: Array(11).fill(10) },
      top: 110 - 40,
    },
    {
      name: "a list shorter than the view starts at its top",
      viewTop: 503,
      after: { rows: [{ key: "k50" }], heights: [10] },
      top: 0,
    },
  ])("$name", ({ viewTop, after, top }) => {
    const anchor = anchorAt(keyed(100), even(100), viewTop);
    const index = anchor === null ? -1 : after.rows.findIndex((row) => row.key === anchor.key);
    expect(anchoredTop(anchor, index, rowTops(after.heights), 40, viewTop)).toBe(top);
  });

  test("the anchor is the row the view starts in, with the view's offset into it", () => {
    expect(anchorAt(keyed(100), even(100), 503)).toEqual({ key: "k50", offset: 3 });
    expect(anchorAt(keyed(100), even(100), 0)).toBeNull();
    expect(anchorAt([], rowTops([]), 50)).toBeNull();
  });
});

test("heights are measured per record and estimated by the measured average", () => {
  const cache = createHeightCache<{ key: string; firmware: string }>();
  const a = { key: "a", firmware: "1" };
  const b = { key: "b", firmware: "1" };
  expect(cache.height(a)).toBe(60);
  cache.set(a, 50);
  cache.set(b, 90);
  expect([cache.height(a), cache.height(b), cache.height({ key: "c", firmware: "1" })]).toEqual([50, 90, 70]);
  // A new record under a known key is a changed row: estimated until measured again.
  const b2 = { ...b, firmware: "2" };
  expect(cache.height(b2)).toBe(70);
  cache.set(b2, 130);
  expect([cache.height(b2), cache.height({ key: "c", firmware: "1" })]).toEqual([130, 90]);
  cache.clear();
  expect(cache.height(a)).toBe(60);
});
