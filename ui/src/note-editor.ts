// The note editor: a small modal window with the unit's note, opened from a
// row's menu. Save keeps the text (Ctrl+Enter too), Cancel and Esc leave the
// note as it was; either way the focus goes back to where it came from.

import type { PageElements } from "./elements";
import type { Device } from "./records";
import { productLabel } from "./text";

type NoteElements = Pick<PageElements, "noteDialog" | "noteForm" | "noteUnit" | "noteText" | "noteCancel">;

/** The unit the note is for, as the editor names it. */
export function noteUnitText(device: Device): string {
  return [productLabel(device.product), device.ips[0], device.mac].filter((part) => !!part).join(" · ");
}

export function createNoteEditor(el: NoteElements, save: (key: string, text: string) => void) {
  const dialog = el.noteDialog;
  let key: string | null = null;
  let owner: HTMLElement | null = null;

  function close(): void {
    if (dialog.open) dialog.close();
  }

  function open(device: Device, note: string | null, from: HTMLElement): void {
    key = device.key;
    owner = from;
    el.noteUnit.textContent = noteUnitText(device);
    el.noteText.value = note ?? "";
    dialog.showModal();
    el.noteText.focus();
    el.noteText.select();
  }

  el.noteForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (key !== null) save(key, el.noteText.value);
    close();
  });
  el.noteCancel.addEventListener("click", close);
  // The page's own keys (Esc stops a scan, Ctrl+E exports) stay out of the editor.
  dialog.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      el.noteForm.requestSubmit();
    }
  });
  dialog.addEventListener("close", () => {
    key = null;
    if (owner?.isConnected) owner.focus({ preventScroll: true });
    owner = null;
  });

  return { open };
}
