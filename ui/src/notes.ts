// A note per unit, by device key: the notes an earlier list carried to the
// units of this one (while it is compared with), and the user's own, which
// take their place. Emptying a carried note removes it from the next export.

/** The longest note the process takes, in characters. */
export const NOTE_MAX_CHARS = 1000;

export function createNotes() {
  let carried = new Map<string, string>();
  // The user's notes; an empty text is a carried note removed.
  const edited = new Map<string, string>();

  function of(key: string): string | null {
    const note = edited.get(key) ?? carried.get(key) ?? "";
    return note === "" ? null : note;
  }

  return {
    of,
    /** The notes a comparison carried, by key; none once the comparison ends. */
    carry(units: ReadonlyArray<{ key: string; note?: string | null }>): void {
      carried = new Map(units.flatMap((unit) => (unit.note ? [[unit.key, unit.note] as const] : [])));
    },
    /** The user's note for a unit: surrounding white space dropped, cut to the longest the process takes. */
    set(key: string, text: string): void {
      edited.set(key, Array.from(text.trim()).slice(0, NOTE_MAX_CHARS).join(""));
    },
    /** The notes of the given units, for the export: every unit's note is there, and only theirs. */
    forUnits(units: ReadonlyArray<{ key: string }>): Record<string, string> {
      const notes: Record<string, string> = {};
      for (const { key } of units) {
        const note = of(key);
        if (note !== null) notes[key] = note;
      }
      return notes;
    },
  };
}
