// Arithmetic of the windowed result table. Only the rows in and near the
// scrolled view are in the DOM; spacer rows above and below stand in for the
// rest with the height those rows would take. Heights are in CSS pixels and
// measured from the top of the table body ("model" coordinates).

/** Lists up to this many rows are kept whole in the DOM. */
export const FULL_ROWS = 300;

/** Rows kept rendered beyond each edge of the view, so that scrolling rarely shows a spacer. */
export const OVERSCAN_PX = 500;

/** Height assumed for a row before any row has been measured. */
export const DEFAULT_ROW_PX = 60;

/** Rows [start, end) are rendered; `above` and `below` are the spacers' heights. */
export interface RowSpan {
  start: number;
  end: number;
  above: number;
  below: number;
}

/** The visible part of the body under the sticky header. */
export interface View {
  top: number;
  height: number;
}

/** A row at the top of the view and how far into it the view starts. */
export interface Anchor {
  key: string;
  offset: number;
}

/** Prefix sums: `tops[i]` is the top of row i, `tops[n]` the height of all n rows. */
export function rowTops(heights: readonly number[]): number[] {
  const tops = new Array<number>(heights.length + 1);
  tops[0] = 0;
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i];
  return tops;
}

/** The row that holds the height y: the first row above the list, the last one below it, -1 with no rows. */
export function rowAt(tops: readonly number[], y: number): number {
  let low = 0;
  let high = tops.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (tops[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return high;
}

/** The rows to render for a view: all of a small list, else those within the overscan of the view. */
export function visibleRows(tops: readonly number[], view: View, fullRows = FULL_ROWS, overscan = OVERSCAN_PX): RowSpan {
  const count = tops.length - 1;
  if (count <= fullRows) return { start: 0, end: count, above: 0, below: 0 };
  const start = rowAt(tops, view.top - overscan);
  const end = rowAt(tops, view.top + view.height + overscan) + 1;
  return { start, end, above: tops[start], below: tops[count] - tops[end] };
}

/**
 * A window grown towards a whole list, to at most `limit` rows: evenly above
 * and below as far as the list allows. A short list that arrives all at once is
 * put in the page over a few renders this way, each of which the browser lays
 * out in a bounded time.
 */
export function grownRows(tops: readonly number[], window: RowSpan, limit: number): RowSpan {
  const count = tops.length - 1;
  const extra = Math.max(0, limit - (window.end - window.start));
  const down = Math.min(count - window.end, extra - Math.min(window.start, Math.floor(extra / 2)));
  const up = Math.min(window.start, extra - down);
  const start = window.start - up;
  const end = window.end + down;
  return { start, end, above: tops[start], below: tops[count] - tops[end] };
}

/** Whether a rendered span leaves out any row of the list. */
export function isWindowed(span: RowSpan, count: number): boolean {
  return span.start > 0 || span.end < count;
}

/**
 * The row the view starts in, to keep in place across a change of the list or
 * of row heights. None at the very top: a view at the top stays there, so rows
 * arriving above it come into sight.
 */
export function anchorAt(rows: readonly { key: string }[], tops: readonly number[], viewTop: number): Anchor | null {
  if (viewTop <= 0 || rows.length === 0) return null;
  const index = rowAt(tops, viewTop);
  return { key: rows[index].key, offset: viewTop - tops[index] };
}

/**
 * Where the view starts after a change: the anchor row's new top plus the same
 * offset (or `fallback` when that row is gone), kept within the list's height.
 */
export function anchoredTop(
  anchor: Anchor | null,
  index: number,
  tops: readonly number[],
  viewHeight: number,
  fallback: number,
): number {
  const wanted = anchor === null ? 0 : index < 0 ? fallback : tops[index] + anchor.offset;
  const last = Math.max(0, tops[tops.length - 1] - viewHeight);
  return Math.min(Math.max(wanted, 0), last);
}

/**
 * Measured heights by device key, each valid for the device record it was
 * measured with; unmeasured rows are estimated by the average of the measured.
 */
export function createHeightCache<T extends { key: string }>() {
  const measured = new Map<string, { record: T; height: number }>();
  let sum = 0;

  function estimate(): number {
    return measured.size > 0 ? sum / measured.size : DEFAULT_ROW_PX;
  }

  return {
    /** The measured height of this very record, or the estimate. */
    height(record: T): number {
      const entry = measured.get(record.key);
      return entry && entry.record === record ? entry.height : estimate();
    },
    set(record: T, height: number): void {
      const entry = measured.get(record.key);
      if (entry) sum -= entry.height;
      measured.set(record.key, { record, height });
      sum += height;
    },
    /** Forgets every height, for a new width at which rows wrap differently. */
    clear(): void {
      measured.clear();
      sum = 0;
    },
  };
}
