// The result list: the devices map the scan's events fill, the order, filter and
// attention switch the user chose, the table, the row buttons and the export.

import { type Bridge, errorText } from "./bridge";
import { createCompare } from "./compare-control";
import type { PageElements } from "./elements";
import { DEFAULT_VIEW, isFiltered, type ListView, SORT_KEYS, type SortKey } from "./list-view";
import { createOrderedDevices } from "./ordered-devices";
import type { Adapter, Device, IpRange, ScanRecord } from "./records";
import { createResultTable } from "./result-table";
import { readListChoices, writeListChoices } from "./storage";
import { createRowKeys } from "./row-keys";
import { createRowMenu } from "./row-menu";
import { createRovingFocus } from "./roving-focus";
import { canOpen, type RowAction } from "./table";
import { type Newest, newestFirmware, isOlder, samePick, type SiteCount, siteCounts, type SitePick } from "./site-summary";
import { exportFileName, networkText, noMatchText, unitsText } from "./text";
import { createToast } from "./toast";

export interface ResultsOptions {
  bridge: Bridge;
  el: PageElements;
  storage: Storage | null;
  now: () => Date;
  /** Asks for a coalesced render of the list (and whatever else the page refreshes with it). */
  requestRender(): void;
}

const EXPORT_LABEL = "Export CSV";
const NO_CHANGE_TEXT = "No unit changed since the earlier list.";

/** Measured around each render of the list and its ordering and filtering part, for the page benchmark. */
export const RENDER_MEASURE = "korvo37 list render";
export const ORDER_MEASURE = "korvo37 list order";

function setText(node: HTMLElement, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

/** Records one duration under a name, replacing the last: a page listening for 30 minutes keeps no growing record. */
function measure(name: string, start: number, end: number): void {
  performance.clearMeasures?.(name);
  performance.measure?.(name, { start, end });
}

export function createResults({ bridge, el, storage, now, requestRender }: ResultsOptions) {
  const ordered = createOrderedDevices();
  const { devices } = ordered;
  const view: ListView = { ...DEFAULT_VIEW, ...readListChoices(storage) };
  const rowMenu = createRowMenu(el.rowMenu);
  const rowKeys = createRowKeys(el.results, {
    open(key) {
      const device = devices.get(key);
      if (device && canOpen(device)) void rowAction("open", device.ips[0]);
    },
    menu(key, row, x, y) {
      const device = devices.get(key);
      if (device === undefined || rowMenu.isOpen()) return;
      const [ip] = device.ips;
      const { mac } = device;
      rowMenu.open(
        [
          { label: "Copy IP", disabled: ip === undefined, run: () => void rowAction("copy", ip) },
          { label: "Copy MAC", disabled: !mac, run: () => void rowAction("copy", mac!) },
          { label: "Open", disabled: !canOpen(device), run: () => void rowAction("open", ip) },
        ],
        x,
        y,
        row,
      );
    },
  });
  const renderRows = createResultTable(el.results, requestRender, rowKeys.tabStop);
  const toast = createToast(el);
  const compare = createCompare({ bridge, el, devices: () => ordered.all(view), toast, requestRender });
  // The units in the list as last rendered, which the found-units counts show.
  let listed = 0;
  // Whether the devices changed since the site summary was last worked out, and its counts then.
  let siteChanged = true;
  let counts: SiteCount[] = [];
  // What a saved list records of the scan its units come from; null before the first scan.
  let scanRecord: ScanRecord | null = null;
  const headings = Array.from(el.results.closest("table")!.querySelectorAll<HTMLTableCellElement>("thead th"));
  // The summary's counts and the column headings are one Tab stop each, so that Tab from the filter soon reaches the list.
  const countFocus = createRovingFocus(el.siteSummary, ".count-btn");
  createRovingFocus(headings[0].parentElement!, ".sort-btn");

  function showSortChoice(): void {
    for (const th of headings) {
      const key = th.querySelector<HTMLButtonElement>(".sort-btn")?.dataset.sort;
      th.setAttribute("aria-sort", key === view.sort ? (view.descending ? "descending" : "ascending") : "none");
    }
  }

  function sameNewest(a: Newest, b: Newest): boolean {
    return a.size === b.size && Array.from(a).every(([product, firmware]) => b.get(product) === firmware);
  }

  /** The summary's buttons, made anew only when a count changed. */
  function showCounts(next: SiteCount[]): void {
    const texts = (list: SiteCount[]) => list.map((count) => count.text).join("\n");
    if (texts(next) !== texts(counts) || el.siteSummary.childElementCount === 0) {
      const doc = el.siteSummary.ownerDocument;
      el.siteSummary.replaceChildren();
      next.forEach((count, index) => {
        if (index > 0) {
          const sep = doc.createElement("span");
          sep.className = count.model ? "sep model" : "sep";
          sep.setAttribute("aria-hidden", "true");
          sep.textContent = "·";
          el.siteSummary.append(sep);
        }
        const button = doc.createElement("button");
        button.type = "button";
        button.className = "count-btn";
        button.textContent = count.text;
        button.title = `${count.name}. Press to show only these units; press again to show all.`;
        button.dataset.index = String(index);
        el.siteSummary.append(button);
      });
      countFocus.refresh();
    }
    counts = next;
    el.siteSummary.querySelectorAll<HTMLButtonElement>(".count-btn").forEach((button) => {
      const pressed = samePick(counts[Number(button.dataset.index)].pick, view.pick);
      button.setAttribute("aria-pressed", String(pressed));
    });
    el.siteSummary.hidden = counts.length === 0;
  }

  function render(): void {
    if (siteChanged) {
      const newest = newestFirmware(devices.values());
      // Kept while the same, so that a list narrowed to older firmware is not worked out again for nothing.
      if (!sameNewest(newest, view.newest)) view.newest = newest;
      showCounts(siteCounts(devices.values(), view.newest));
      siteChanged = false;
    } else {
      showCounts(counts);
    }
    const started = performance.now();
    const changesOnly = compare.changesOnly();
    const inView = ordered.shown(view);
    const shown = changesOnly ? inView.filter(compare.shows) : inView;
    const inOrder = performance.now();
    const newest = view.newest;
    renderRows(shown, (device) => isOlder(device, newest), compare.changeOf);
    measure(ORDER_MEASURE, started, inOrder);
    measure(RENDER_MEASURE, started, performance.now());

    const total = devices.size;
    listed = total;
    const narrowed = isFiltered(view);
    const filtered = narrowed || changesOnly;
    if (total > 0) el.empty.hidden = true;
    el.listTools.hidden = total === 0;
    const noMatch = filtered && total > 0 && shown.length === 0;
    if (noMatch) {
      setText(el.noMatchText, narrowed ? noMatchText(view.filter, view.attentionOnly, view.pick !== null) : NO_CHANGE_TEXT);
    }
    el.noMatch.hidden = !noMatch;
    // Set only on a change: the count is announced to assistive technology each time it is set.
    setText(el.filterCount, filtered && total > 0 ? `${shown.length} of ${unitsText(total)} shown` : "");
    el.export.disabled = total === 0;
    setText(el.export, filtered && total > 0 ? `${EXPORT_LABEL} (all ${total})` : EXPORT_LABEL);
  }

  /** A new scan: the list empties, and the record of the scan starts with its adapter and range. */
  function clear(adapter: Adapter | null = null, range: IpRange | null = null): void {
    scanRecord = {
      started: now().getTime(),
      ended: null,
      adapter: adapter && { name: adapter.name, ip: adapter.ip, prefix: adapter.prefix },
      range,
    };
    ordered.clear();
    view.pick = null;
    siteChanged = true;
    compare.listChanged();
    render();
  }

  function apply(device: Device, replaces: string | null): void {
    ordered.apply(device, replaces);
    siteChanged = true;
    compare.listChanged();
  }

  /** A summary count pressed: the list shows exactly its units, or all of them again. */
  function choose(pick: SitePick): void {
    view.pick = samePick(pick, view.pick) ? null : pick;
    requestRender();
  }

  function remember(): void {
    writeListChoices(storage, { sort: view.sort, descending: view.descending, attentionOnly: view.attentionOnly });
  }

  function sortBy(key: SortKey): void {
    view.descending = key === view.sort ? !view.descending : false;
    view.sort = key;
    showSortChoice();
    remember();
    requestRender();
  }

  function setFilter(text: string): void {
    view.filter = text;
    requestRender();
  }

  function clearFilter(): void {
    el.filter.value = "";
    setFilter("");
  }

  /** The no-match state's Clear: everything the list leaves out is shown again. */
  function showAll(): void {
    view.pick = null;
    if (view.attentionOnly) {
      view.attentionOnly = el.attentionOnly.checked = false;
      remember();
    }
    clearFilter();
    el.filter.focus();
  }

  /** Puts the focus into the filter field, when the list has rows to filter. */
  function focusFilter(): boolean {
    if (el.listTools.hidden) return false;
    el.filter.focus();
    el.filter.select();
    return true;
  }

  async function rowAction(action: RowAction, value: string): Promise<void> {
    try {
      if (action === "copy") {
        await bridge.invoke("copy_text", { text: value });
        toast(`Copied ${value}`);
      } else {
        await bridge.invoke("open_unit", { ip: value });
      }
    } catch (error) {
      toast(errorText(error), true);
    }
  }

  /** The scan, or its listening, has ended. */
  function scanEnded(): void {
    if (scanRecord) scanRecord = { ...scanRecord, ended: now().getTime() };
  }

  /**
   * Saves every unit, filtered out or not, in the order the list shows, as a CSV or a workbook;
   * while a comparison is active, with its column.
   */
  async function exportList(): Promise<void> {
    const adapter = scanRecord?.adapter;
    const earlier = compare.earlier();
    try {
      const path = await bridge.invoke("export_csv", {
        devices: ordered.all(view),
        fileName: exportFileName(now(), adapter ? networkText(adapter.ip, adapter.prefix) : null),
        ...(scanRecord ? { scan: scanRecord } : {}),
        ...(earlier !== null ? { earlier } : {}),
      });
      if (typeof path === "string") toast(`Saved ${unitsText(devices.size)} to ${path}`);
    } catch (error) {
      toast(errorText(error), true);
    }
  }

  el.export.addEventListener("click", () => void exportList());
  el.results.addEventListener("click", (event) => {
    const button = (event.target as Element | null)?.closest<HTMLButtonElement>(".row-btn");
    const action = button?.dataset.action;
    const value = button?.dataset.value;
    if ((action === "copy" || action === "open") && value !== undefined) void rowAction(action, value);
  });
  for (const th of headings) {
    const button = th.querySelector<HTMLButtonElement>(".sort-btn");
    const key = button?.dataset.sort as SortKey | undefined;
    if (button && key && SORT_KEYS.includes(key)) button.addEventListener("click", () => sortBy(key));
  }
  el.filter.addEventListener("input", () => setFilter(el.filter.value));
  el.clearFilter.addEventListener("click", showAll);
  el.siteSummary.addEventListener("click", (event) => {
    const button = (event.target as Element | null)?.closest<HTMLButtonElement>(".count-btn");
    const count = button ? counts[Number(button.dataset.index)] : undefined;
    if (count) choose(count.pick);
  });
  el.filter.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && el.filter.value !== "") {
      event.preventDefault();
      // Handled here: Esc elsewhere stops a scan.
      event.stopPropagation();
      clearFilter();
    }
  });
  el.attentionOnly.checked = view.attentionOnly;
  el.attentionOnly.addEventListener("change", () => {
    view.attentionOnly = el.attentionOnly.checked;
    remember();
    requestRender();
  });
  showSortChoice();

  return { devices, listed: () => listed, render, apply, clear, scanEnded, exportList, focusFilter, toast };
}

export type Results = ReturnType<typeof createResults>;
