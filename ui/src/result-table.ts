// The result table on screen: renders a device list into the table body, whole
// when short and windowed when long, measures the rows it rendered and keeps
// the view on the row it showed when rows are added above it or estimated
// heights turn out wrong.

import type { Device } from "./records";
import {
  anchorAt,
  anchoredTop,
  createHeightCache,
  FULL_ROWS,
  grownRows,
  isWindowed,
  type RowSpan,
  rowTops,
  type View,
  visibleRows,
} from "./row-window";
import { createRowRenderer, type RowState } from "./table";

// Rows rendered for the first time replace an estimate by their measured height,
// which moves everything after them; the window is then worked out again. Only
// rows that came into the window on a pass can differ, so a few passes settle it.
const MAX_PASSES = 4;
// Differences below this are rounding in the layout, not a wrong estimate.
const TOLERANCE_PX = 0.5;
// A short list that arrives at once is put in the page in steps that each cost
// about this long, as measured on earlier renders: half a frame, for the paint
// of the new rows comes on top, so that a step stays within a frame and never
// becomes a long task on a slow or busy machine...
const FILL_BUDGET_MS = 8;
// ...and at least this many new rows per step.
const MIN_FILL_ROWS = 10;
// Renders that built fewer rows than this say more about fixed costs than about rows.
const MIN_COST_SAMPLE = 20;
// Time per new row assumed until one has been measured: above what a row costs
// on a slow machine, so that the first big render (a filter's short list of
// a few hundred rows, say) stays within the step's budget.
const UNMEASURED_ROW_COST_MS = 1;

/**
 * Answers the function that renders a device list, in table order, into the
 * body. `requestRender` asks for the next render in the page's usual way, for
 * the further steps of putting a short list in the page whole: those steps then
 * share the frames and the spacing of the renders that device events ask for.
 * `tabStop` names the row that Tab reaches in the list; `state` tells the
 * rows' selection and notes.
 */
export function createResultTable(
  body: HTMLTableSectionElement,
  requestRender: () => void,
  tabStop: () => string | null = () => null,
  state?: RowState,
): (ordered: Device[], isOlder?: (device: Device) => boolean, changeOf?: (device: Device) => string | null) => void {
  const table = body.parentElement as HTMLTableElement;
  const scroller = table.parentElement as HTMLElement;
  const headRow = table.querySelector<HTMLTableRowElement>("thead tr");
  const paint = createRowRenderer(body, tabStop, state);
  const heights = createHeightCache<Device>();
  let ordered: Device[] = [];
  // Which units the rows mark as behind the newest firmware of their model.
  let older: (device: Device) => boolean = () => false;
  // Each unit's mark against an earlier list, while one is compared with.
  let change: (device: Device) => string | null = () => null;
  // The row tops the body was last rendered with.
  let tops = [0];
  let width = -1;
  // The scroll position the last render left, so that the scroll event it causes is not taken for the user's.
  let settledScroll = -1;
  // Whether the rendered span leaves rows out, so that scrolling needs other rows.
  let windowed = false;
  // Device rows in the body.
  let rendered = 0;
  // Time per newly built row, with the layout it caused.
  let rowCost = UNMEASURED_ROW_COST_MS;

  /** The part of the body in view under the sticky header, and the body's width. */
  function geometry(): { view: View; width: number } {
    const head = headRow?.getBoundingClientRect().height ?? 0;
    const box = body.getBoundingClientRect();
    const visibleTop = scroller.getBoundingClientRect().top + scroller.clientTop + head;
    return { view: { top: visibleTop - box.top, height: scroller.clientHeight - head }, width: box.width };
  }

  /** Records the rendered rows' heights; answers whether any differed from the rendered layout. */
  function measure(rows: HTMLTableRowElement[], span: RowSpan): boolean {
    if (rows.length === 0) return false;
    // A row's height runs from its top to the next row's, collapsed borders included.
    const edges = rows.map((row) => row.getBoundingClientRect().top);
    const after = rows[rows.length - 1].nextElementSibling;
    edges.push(after ? after.getBoundingClientRect().top : body.getBoundingClientRect().bottom);
    let changed = false;
    for (let k = 0; k < rows.length; k++) {
      const index = span.start + k;
      const height = edges[k + 1] - edges[k];
      if (Math.abs(height - (tops[index + 1] - tops[index])) > TOLERANCE_PX) changed = true;
      heights.set(ordered[index], height);
    }
    return changed;
  }

  function markWindowed(): void {
    if (windowed) {
      table.setAttribute("aria-rowcount", String(ordered.length + 1));
      headRow?.setAttribute("aria-rowindex", "1");
    } else {
      table.removeAttribute("aria-rowcount");
      headRow?.removeAttribute("aria-rowindex");
    }
  }

  function render(next: Device[], isOlder = older, changeOf = change): void {
    older = isOlder;
    change = changeOf;
    const before = geometry();
    const anchor = anchorAt(ordered, tops, before.view.top);
    // Rows wrap differently at another width: every height is measured anew.
    if (before.width !== width) {
      heights.clear();
      width = before.width;
    }
    ordered = next;
    const anchorIndex = anchor === null ? -1 : ordered.findIndex((device) => device.key === anchor.key);

    const started = performance.now();
    const limit = rendered + Math.max(MIN_FILL_ROWS, Math.floor(FILL_BUDGET_MS / rowCost));
    let built = 0;
    let top = 0;
    let span: RowSpan;
    for (let pass = 1; ; pass++) {
      tops = rowTops(ordered.map((device) => heights.height(device)));
      top = anchoredTop(anchor, anchorIndex, tops, before.view.height, before.view.top);
      const view = { top, height: before.view.height };
      span = visibleRows(tops, view);
      if (span.end - span.start > limit) span = grownRows(tops, visibleRows(tops, view, 0), limit);
      const painted = paint(ordered, span, older, change);
      built += painted.built;
      rendered = painted.rows.length;
      windowed = isWindowed(span, ordered.length);
      markWindowed();
      if (!measure(painted.rows, span) || pass === MAX_PASSES) break;
    }

    const now = geometry().view.top;
    if (Math.abs(top - now) > TOLERANCE_PX) scroller.scrollTop += top - now;
    settledScroll = scroller.scrollTop;

    if (built >= MIN_COST_SAMPLE) rowCost = (performance.now() - started) / built;
    if (windowed && ordered.length <= FULL_ROWS) requestRender();
  }

  scroller.addEventListener(
    "scroll",
    () => {
      if (windowed && scroller.scrollTop !== settledScroll) render(ordered);
    },
    { passive: true },
  );
  // A new window size changes the view's height and the rows' wrapping. The
  // border box, unlike the content box, does not change when a scroll bar appears.
  new ResizeObserver(() => render(ordered)).observe(scroller, { box: "border-box" });

  return render;
}
