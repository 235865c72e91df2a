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
import { createNoteEditor } from "./note-editor";
import { createNotes } from "./notes";
import { createRowMenu, type MenuItem } from "./row-menu";
import { createSelection } from "./selection";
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
  /** Scans the units' addresses again without discovery, the list kept; not while a scan runs. */
  checkAgain(addresses: string[], units: number): void;
  /** Whether a scan runs, which leaves no room for checking units again. */
  scanning(): boolean;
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

export function createResults({ bridge, el, storage, now, requestRender, checkAgain, scanning }: ResultsOptions) {
  const ordered = createOrderedDevices();
  const { devices } = ordered;
  const view: ListView = { ...DEFAULT_VIEW, ...readListChoices(storage) };
  const selection = createSelection();
  const notes = createNotes();
  // The rows as last rendered, in order: what a range of the selection runs along.
  let shownRows: Device[] = [];
  const rowMenu = createRowMenu(el.rowMenu);
  const noteEditor = createNoteEditor(el, (key, text) => {
    notes.set(key, text);
    requestRender();
  });
  const rowKeys = createRowKeys(el.results, {
    open(key) {
      const device = devices.get(key);
      if (device && canOpen(device)) void rowAction("open", device.ips[0]);
    },
    menu(key, row, x, y) {
      const device = devices.get(key);
      if (device === undefined || rowMenu.isOpen()) return;
      // A row of the selection acts for all of it; any other row for itself.
      const units = selection.has(key) ? selected() : [device];
      rowMenu.open(menuItems(device, units, row), x, y, row, units.length > 1 ? `${units.length} selected units` : undefined);
    },
    extend(from, to) {
      selection.extend(shownRows, to, false, from);
      requestRender();
    },
    toggle(key) {
      selection.toggle(key);
      requestRender();
    },
    selectAll() {
      selection.add(shownRows);
      requestRender();
    },
    clearSelection() {
      if (selection.size() === 0) return false;
      selection.clear();
      requestRender();
      return true;
    },
  });
  const renderRows = createResultTable(el.results, requestRender, rowKeys.tabStop, { selected: selection.has, note: notes.of });
  const toast = createToast(el);
  const compare = createCompare({
    bridge,
    el,
    devices: () => ordered.all(view),
    toast,
    requestRender,
    carry: (units) => notes.carry(units),
  });

  /** The selected units, in the list's order, those the filter hides too. */
  function selected(): Device[] {
    return ordered.all(view).filter((device) => selection.has(device.key));
  }

  /** A row's menu: copying acts on every unit given, Check again too; Open and the note are the row's own. */
  function menuItems(device: Device, units: Device[], row: HTMLTableRowElement): MenuItem[] {
    const ips = units.flatMap((unit) => unit.ips.slice(0, 1));
    const macs = units.flatMap((unit) => (unit.mac ? [unit.mac] : []));
    const addresses = Array.from(new Set(units.flatMap((unit) => unit.ips)));
    return [
      { label: "Copy IP", disabled: ips.length === 0, run: () => void copy(ips, "IP addresses") },
      { label: "Copy MAC", disabled: macs.length === 0, run: () => void copy(macs, "MAC addresses") },
      { label: "Open", disabled: !canOpen(device), run: () => void rowAction("open", device.ips[0]) },
      { label: "Check again", disabled: addresses.length === 0 || scanning(), run: () => checkAgain(addresses, units.length) },
      { label: "Edit note…", disabled: false, run: () => noteEditor.open(device, notes.of(device.key), row) },
    ];
  }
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
    shownRows = shown;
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
    const chosen = selection.size();
    el.selectionTools.hidden = chosen === 0;
    setText(el.selectionCount, chosen > 0 ? `${chosen} selected` : "");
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
    selection.clear();
    shownRows = [];
    view.pick = null;
    siteChanged = true;
    compare.listChanged();
    render();
  }

  function apply(device: Device, replaces: string | null): void {
    if (replaces != null) selection.rename(replaces, device.key);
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

  /** Copies one value per line; the toast names a single value, or counts them. */
  async function copy(values: string[], kind: string): Promise<void> {
    if (values.length === 1) return rowAction("copy", values[0]);
    try {
      await bridge.invoke("copy_text", { text: values.join("\n") });
      toast(`Copied ${values.length} ${kind}`);
    } catch (error) {
      toast(errorText(error), true);
    }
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
   * Saves every unit, filtered out or not, or the selected units only, in the order the list
   * shows, as a CSV or a workbook, with their notes; while a comparison is active, with its column.
   */
  async function exportList(selectedOnly = false): Promise<void> {
    const adapter = scanRecord?.adapter;
    const earlier = compare.earlier();
    const units = selectedOnly ? selected() : ordered.all(view);
    if (units.length === 0) return;
    try {
      const path = await bridge.invoke("export_csv", {
        devices: units,
        fileName: exportFileName(now(), adapter ? networkText(adapter.ip, adapter.prefix) : null),
        ...(scanRecord ? { scan: scanRecord } : {}),
        ...(earlier !== null ? { earlier } : {}),
        notes: notes.forUnits(units),
      });
      if (typeof path === "string") toast(`Saved ${unitsText(units.length)} to ${path}`);
    } catch (error) {
      toast(errorText(error), true);
    }
  }

  el.export.addEventListener("click", () => void exportList());
  el.exportSelection.addEventListener("click", () => void exportList(true));
  el.clearSelection.addEventListener("click", () => {
    selection.clear();
    requestRender();
  });
  // Shift and Ctrl with a press on a row choose rows, not text.
  el.results.addEventListener("mousedown", (event) => {
    const target = event.target as Element | null;
    if ((event.shiftKey || event.ctrlKey || event.metaKey) && target?.closest("tr[data-key]") && !target.closest("button")) {
      event.preventDefault();
    }
  });
  el.results.addEventListener("click", (event) => {
    const target = event.target as Element | null;
    const button = target?.closest<HTMLButtonElement>(".row-btn");
    const action = button?.dataset.action;
    const value = button?.dataset.value;
    if ((action === "copy" || action === "open") && value !== undefined) void rowAction(action, value);
    const row = target?.closest<HTMLTableRowElement>("tr[data-key]");
    // A press elsewhere closes the row menu before its click arrives; a click that finds the menu
    // open ends the right-button press that opened it, as WebKit may report it, and chooses nothing.
    if (button || !row || rowMenu.isOpen()) return;
    const add = event.ctrlKey || event.metaKey;
    const key = row.dataset.key!;
    if (event.shiftKey) selection.extend(shownRows, key, add);
    else if (add) selection.toggle(key);
    // A plain click that ends a drag over text leaves the text selected to copy, and the rows as they were.
    else if (row.ownerDocument.getSelection()?.isCollapsed !== false) selection.only(key);
    else return;
    row.focus({ preventScroll: true });
    requestRender();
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
