// A row's context menu: a short list of commands at the pointer, or under the
// row when opened from the keyboard. It keeps the focus while open, moves it
// with the arrow keys, and gives it back to the row when it closes.

export interface MenuItem {
  label: string;
  /** An item that does not apply to the unit stays in its place, greyed. */
  disabled: boolean;
  run(): void;
}

/** Room kept between the menu and the window's edges. */
const EDGE_PX = 4;

export function createRowMenu(menu: HTMLElement) {
  const doc = menu.ownerDocument;
  // Where the focus goes back to when the menu closes.
  let owner: HTMLElement | null = null;

  const items = () => Array.from(menu.querySelectorAll<HTMLButtonElement>("[role=menuitem]:not(:disabled)"));

  function close(returnFocus: boolean): void {
    if (menu.hidden) return;
    menu.hidden = true;
    menu.replaceChildren();
    if (returnFocus && owner?.isConnected) owner.focus({ preventScroll: true });
    owner = null;
  }

  const unitLabel = menu.getAttribute("aria-label") ?? "";

  /**
   * Opens the menu with its top left corner at (x, y) in the window, moved in where it would stick out;
   * `label` names what it acts on, the one unit by default.
   */
  function open(entries: MenuItem[], x: number, y: number, from: HTMLElement, label = unitLabel): void {
    owner = from;
    menu.setAttribute("aria-label", label);
    menu.replaceChildren();
    for (const entry of entries) {
      const item = doc.createElement("button");
      item.type = "button";
      item.setAttribute("role", "menuitem");
      item.textContent = entry.label;
      item.disabled = entry.disabled;
      item.addEventListener("click", () => {
        close(true);
        entry.run();
      });
      menu.append(item);
    }
    menu.hidden = false;
    const view = doc.documentElement;
    const box = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(EDGE_PX, Math.min(x, view.clientWidth - box.width - EDGE_PX))}px`;
    menu.style.top = `${Math.max(EDGE_PX, Math.min(y, view.clientHeight - box.height - EDGE_PX))}px`;
    items()[0]?.focus();
  }

  // The menu key pressed again inside the menu opens no menu of the web view's own.
  menu.addEventListener("contextmenu", (event) => event.preventDefault());
  menu.addEventListener("keydown", (event) => {
    const enabled = items();
    const at = enabled.indexOf(doc.activeElement as HTMLButtonElement);
    const step: Record<string, number> = { ArrowDown: 1, ArrowUp: -1 };
    if (event.key in step) {
      enabled[(at + step[event.key] + enabled.length) % enabled.length]?.focus();
    } else if (event.key === "Home" || event.key === "End") {
      enabled.at(event.key === "Home" ? 0 : -1)?.focus();
    } else if (event.key === "Escape" || event.key === "Tab") {
      close(true);
    } else {
      return;
    }
    event.preventDefault();
    // Esc here closes the menu; elsewhere it stops a scan.
    event.stopPropagation();
  });
  // A press anywhere else, the focus moving elsewhere, a scroll, a new window size or the
  // window losing the focus closes it. A click on an item that does not take the focus
  // leaves it with no element to go to, which must not close the menu before the click.
  doc.addEventListener("pointerdown", (event) => {
    if (!menu.contains(event.target as Node)) close(false);
  });
  menu.addEventListener("focusout", (event) => {
    const next = event.relatedTarget as Node | null;
    if (next !== null && !menu.contains(next)) close(false);
  });
  doc.addEventListener("scroll", () => close(false), { capture: true, passive: true });
  doc.defaultView?.addEventListener("resize", () => close(false));
  doc.defaultView?.addEventListener("blur", () => close(false));

  return { open, close, isOpen: () => !menu.hidden };
}
