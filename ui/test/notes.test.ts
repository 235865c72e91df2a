import { expect, test } from "vitest";
import { createNotes, NOTE_MAX_CHARS } from "../src/notes";

test("the user's notes win over carried ones, an emptied note is gone, and a new comparison carries anew", () => {
  const notes = createNotes();
  notes.carry([
    { key: "a", note: "carried a" },
    { key: "b", note: "carried b" },
    { key: "c", note: null },
    { key: "d" },
  ]);
  notes.set("b", "  mine b\n");
  notes.set("a", "   ");
  notes.set("e", "mine e");
  const units = ["a", "b", "c", "d", "e", "f"].map((key) => ({ key }));
  expect(notes.forUnits(units)).toEqual({ b: "mine b", e: "mine e" });
  expect(notes.of("a")).toBeNull();
  // Only the units exported.
  expect(notes.forUnits([{ key: "e" }])).toEqual({ e: "mine e" });

  notes.carry([{ key: "c", note: "carried c" }, { key: "a", note: "carried again" }]);
  expect(notes.forUnits(units)).toEqual({ b: "mine b", c: "carried c", e: "mine e" });
  notes.carry([]);
  expect(notes.forUnits(units)).toEqual({ b: "mine b", e: "mine e" });
});

test("a note is cut to the longest the process takes, counted in characters, not UTF-16 units", () => {
  const notes = createNotes();
  notes.set("a", "😀".repeat(NOTE_MAX_CHARS + 5));
  expect(Array.from(notes.of("a")!)).toHaveLength(NOTE_MAX_CHARS);
  notes.set("b", "x".repeat(NOTE_MAX_CHARS));
  expect(notes.of("b")).toHaveLength(NOTE_MAX_CHARS);
});
