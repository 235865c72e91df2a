// A group of buttons that is one stop for Tab: the arrow keys, Home and End
// move between them, and Tab comes back to the one last focused.

export interface RovingFocus {
  /** Gives the group's buttons their tab stops again, after they were made anew. */
  refresh(): void;
}

export function createRovingFocus(group: HTMLElement, selector: string): RovingFocus {
  // The place of the button last focused; kept by place, as the buttons are made anew.
  let current = 0;

  const items = () => Array.from(group.querySelectorAll<HTMLElement>(selector));

  function refresh(): void {
    const list = items();
    if (current >= list.length) current = Math.max(list.length - 1, 0);
    list.forEach((item, index) => {
      item.tabIndex = index === current ? 0 : -1;
    });
  }

  group.addEventListener("focusin", (event) => {
    const index = items().indexOf(event.target as HTMLElement);
    if (index < 0) return;
    current = index;
    refresh();
  });

  group.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const list = items();
    const index = list.indexOf(event.target as HTMLElement);
    if (index < 0) return;
    const last = list.length - 1;
    const next =
      event.key === "ArrowRight" || event.key === "ArrowDown"
        ? Math.min(index + 1, last)
        : event.key === "ArrowLeft" || event.key === "ArrowUp"
          ? Math.max(index - 1, 0)
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? last
              : null;
    if (next === null) return;
    event.preventDefault();
    list[next].focus();
  });

  refresh();
  return { refresh };
}
