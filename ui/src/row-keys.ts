// The list from the keyboard: the arrow keys move between rows (up and down) and
// along a row to its buttons (left and right), Enter opens the
// unit's page, and the menu key or Shift+F10 opens the row's menu. One row is
// the list's stop for Tab: the one last focused, while it is in the list.
// Selecting: Shift with the arrows up and down selects from the anchor to the
// row moved to, Space selects a row or not, Ctrl+A selects every row shown
// and Esc lets go of the selection.

/** What a row's keys and its menu do, for the unit of the row's key. */
export interface RowCommands {
  open(key: string): void;
  /**
   * Opens the row's menu at (x, y) in the window, unless it is open: the menu key
   * also fires a context menu event after its own key event has opened it.
   */
  menu(key: string, row: HTMLTableRowElement, x: number, y: number): void;
  /** Shift+arrow: the rows from the anchor (`from`'s row without one) to `to`'s are selected. */
  extend(from: string, to: string): void;
  toggle(key: string): void;
  selectAll(): void;
  /** Answers whether there was a selection to let go of. */
  clearSelection(): boolean;
}

/** Where a menu opened from the keyboard goes: under the row's start, a little in. */
const MENU_INSET_PX = 16;

const rowOf = (target: EventTarget | null) => (target as Element | null)?.closest?.<HTMLTableRowElement>("tr[data-key]") ?? null;

/** The next or previous unit's row; spacers stand in for rows that are not in the page. */
function neighbour(row: HTMLTableRowElement, step: 1 | -1): HTMLTableRowElement | null {
  const next = (step === 1 ? row.nextElementSibling : row.previousElementSibling) as HTMLTableRowElement | null;
  return next?.dataset.key !== undefined ? next : null;
}

export function createRowKeys(body: HTMLTableSectionElement, commands: RowCommands) {
  let current: string | null = null;

  function focusRow(row: HTMLTableRowElement): void {
    row.focus({ preventScroll: true });
    // Kept clear of the sticky header by the rows' scroll margin.
    row.scrollIntoView({ block: "nearest" });
  }

  // The row itself, not one of its buttons: Tab from outside comes back to the row last moved to.
  body.addEventListener("focusin", (event) => {
    const row = rowOf(event.target);
    if (row === null || event.target !== row) return;
    current = row.dataset.key!;
    for (const other of body.querySelectorAll<HTMLTableRowElement>('tr[tabindex="0"]')) if (other !== row) other.tabIndex = -1;
    row.tabIndex = 0;
  });

  body.addEventListener("keydown", (event) => {
    const row = rowOf(event.target);
    if (row === null || event.altKey) return;
    const key = row.dataset.key!;
    if (event.ctrlKey || event.metaKey) {
      if (event.key.toLowerCase() !== "a" || event.shiftKey) return;
      commands.selectAll();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const next = neighbour(row, event.key === "ArrowDown" ? 1 : -1);
      if (next !== null) {
        focusRow(next);
        if (event.shiftKey) commands.extend(key, next.dataset.key!);
      }
    } else if (event.key === " " && event.target === row && !event.shiftKey) {
      commands.toggle(key);
    } else if (event.key === "Escape" && !event.shiftKey) {
      // Handled here only with a selection to let go of: Esc elsewhere stops a scan.
      if (!commands.clearSelection()) return;
      event.stopPropagation();
    } else if ((event.key === "ArrowRight" || event.key === "ArrowLeft") && !event.shiftKey) {
      // Along the row: the row itself, then its buttons in order.
      const stops = [row, ...row.querySelectorAll<HTMLElement>("button.row-btn")];
      const at = stops.indexOf(event.target as HTMLElement);
      const next = stops[Math.min(Math.max(at + (event.key === "ArrowRight" ? 1 : -1), 0), stops.length - 1)];
      if (at >= 0 && next !== event.target) next.focus({ preventScroll: true });
    } else if (event.key === "Enter" && event.target === row) {
      commands.open(key);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      const box = row.getBoundingClientRect();
      commands.menu(key, row, box.left + MENU_INSET_PX, box.bottom);
    } else {
      return;
    }
    event.preventDefault();
  });

  body.addEventListener("contextmenu", (event) => {
    const row = rowOf(event.target);
    if (row === null) return;
    event.preventDefault();
    commands.menu(row.dataset.key!, row, event.clientX, event.clientY);
  });

  return { tabStop: () => current };
}
