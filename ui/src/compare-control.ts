// "Compare with…": an earlier list the user picks, read here and compared by the
// process with the units of the list; the summary line, the "Changes only"
// switch, the group of missing units and the way back to the plain list.

import { type Bridge, errorText } from "./bridge";
import {
  base64,
  byKey,
  changeCounts,
  type ComparedUnit,
  type Comparison,
  comparisonText,
  isChange,
  missingText,
  rowMark,
} from "./comparison";
import type { PageElements } from "./elements";
import type { Device } from "./records";

// The list is compared again this long after a change, so that a scan finding
// units one after another asks once for all that came meanwhile, not per unit,
// and still asks while units keep coming.
export const COMPARE_AGAIN_MS = 1500;

export interface CompareOptions {
  bridge: Bridge;
  el: PageElements;
  /** The units of the list, in the order it shows them. */
  devices(): Device[];
  toast(text: string, error?: boolean): void;
  /** Asks for a render of the list, whose marks and filter follow the comparison. */
  requestRender(): void;
  /** Hands on the notes the earlier list carries to the units; none when the comparison ends. */
  carry(units: ComparedUnit[]): void;
}

interface Active {
  fileName: string;
  /** The earlier file's bytes, base64, as the process takes them. */
  earlier: string;
  units: Map<string, ComparedUnit>;
}

export function createCompare({ bridge, el, devices, toast, requestRender, carry }: CompareOptions) {
  let active: Active | null = null;
  // Counts the questions asked, so that an answer overtaken by a newer question is dropped.
  let asked = 0;
  let again: ReturnType<typeof setTimeout> | undefined;

  function show(fileName: string, comparison: Comparison): void {
    const counted = comparisonText(fileName, changeCounts(comparison));
    el.compareText.textContent = comparison.earlierNote ? `${counted} ${comparison.earlierNote}` : counted;
    el.compareBar.hidden = false;
    const doc = el.missingList.ownerDocument;
    el.missingList.replaceChildren(
      ...comparison.missing.map((unit) => {
        const item = doc.createElement("li");
        item.textContent = missingText(unit);
        if (unit.note) {
          const note = doc.createElement("span");
          note.className = "note";
          note.append(Object.assign(doc.createElement("span"), { className: "visually-hidden", textContent: "Note: " }), unit.note);
          item.append(note);
        }
        return item;
      }),
    );
    el.missing.hidden = comparison.missing.length === 0;
    requestRender();
  }

  /** Asks the process for the comparison; a refusal is shown and leaves the comparison as it was. */
  async function ask(fileName: string, earlier: string): Promise<void> {
    const question = ++asked;
    try {
      const comparison = await bridge.invoke("compare_list", { devices: devices(), earlier });
      if (question !== asked) return;
      active = { fileName, earlier, units: byKey(comparison) };
      carry(comparison.units);
      show(fileName, comparison);
    } catch (error) {
      if (question === asked) toast(errorText(error), true);
    }
  }

  async function pick(file: File): Promise<void> {
    const earlier = base64(new Uint8Array(await file.arrayBuffer()));
    await ask(file.name, earlier);
  }

  function end(): void {
    clearTimeout(again);
    again = undefined;
    asked++;
    active = null;
    carry([]);
    el.compareBar.hidden = true;
    el.missing.hidden = true;
    el.missingList.replaceChildren();
    el.changesOnly.checked = false;
    requestRender();
  }

  /** The list's units changed: while a comparison is active, it is asked again shortly, with every change by then. */
  function listChanged(): void {
    if (active === null || again !== undefined) return;
    again = setTimeout(() => {
      again = undefined;
      if (active !== null) void ask(active.fileName, active.earlier);
    }, COMPARE_AGAIN_MS);
  }

  el.compare.addEventListener("click", () => el.compareFile.click());
  el.compareFile.addEventListener("change", () => {
    const file = el.compareFile.files?.[0];
    // Emptied, so that picking the same file again (changed on disk, say) compares again.
    el.compareFile.value = "";
    if (file) void pick(file).catch((error) => toast(errorText(error), true));
  });
  el.changesOnly.addEventListener("change", requestRender);
  el.compareEnd.addEventListener("click", end);

  return {
    /** The row's mark, or null for none. */
    changeOf: (device: Device) => (active ? rowMark(active.units.get(device.key)) : null),
    /** Whether "Changes only" is on, with a comparison to narrow by. */
    changesOnly: () => active !== null && el.changesOnly.checked,
    shows: (device: Device) => active !== null && isChange(active.units.get(device.key)),
    /** The earlier file for the export's comparison column, while a comparison is active. */
    earlier: () => active?.earlier ?? null,
    listChanged,
    end,
  };
}

export type Compare = ReturnType<typeof createCompare>;
