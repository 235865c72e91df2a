// The page controller: the form, the scan's state machine, the progress display,
// the result table and the messages.

import { advice, type AdviceMoment, type EmptyState } from "./advice";
import { type Bridge, errorText } from "./bridge";
import { pageElements } from "./elements";
import type { Adapter, Device, IpRange, ScanEvent, ScanSummary } from "./records";
import { createRenderScheduler } from "./render-scheduler";
import { type LastScan, readLastScan, writeLastScan } from "./storage";
import { createResultTable } from "./result-table";
import { type RowAction, tableOrder } from "./table";
import {
  exportFileName,
  type FinalKind,
  finalText,
  listeningText,
  progressPercent,
  rangeHint,
  searchingText,
  sweepText,
  unitsText,
} from "./text";
import { createToast } from "./toast";

export type Mode = "idle" | "scanning" | "listening";

export interface ControllerOptions {
  bridge: Bridge;
  doc: Document;
  /** Local storage, or null where the page has none. */
  storage: Storage | null;
  userAgent: string;
  now?: () => Date;
  /** Runs a callback before the next paint (requestAnimationFrame by default). */
  frame?: (render: () => void) => void;
}

export interface Controller {
  /** Settles when the first adapter loading has finished. */
  loaded: Promise<void>;
}

type ProgressClass = "" | "done" | "none";

export function startController(options: ControllerOptions): Controller {
  const { bridge, doc, storage, userAgent } = options;
  const now = options.now ?? (() => new Date());
  const frame = options.frame ?? ((render: () => void) => requestAnimationFrame(() => render()));
  const el = pageElements(doc);
  const renderRows = createResultTable(el.results, () => scheduleRender());
  const toast = createToast(el.toast);

  let adapters: Adapter[] = [];
  const devices = new Map<string, Device>();
  let mode: Mode = "idle";
  let scanCounter = 0;
  let planCounter = 0;
  let lastSummary: ScanSummary | null = null;
  // The range the current scan sweeps; null for a discovery-only scan.
  let plannedRange: IpRange | null = null;

  function setHint(text: string, error: boolean): void {
    el.hint.textContent = text;
    el.hint.classList.toggle("error", error);
    const invalid = error ? "true" : "false";
    el.start.setAttribute("aria-invalid", invalid);
    el.end.setAttribute("aria-invalid", invalid);
  }

  function option(text: string, value: string): HTMLOptionElement {
    const node = doc.createElement("option");
    node.textContent = text;
    node.value = value;
    return node;
  }

  function selectedAdapter(): Adapter | undefined {
    return adapters[el.adapter.selectedIndex];
  }

  // ---- adapters and range ----

  async function loadAdapters(record: LastScan | null): Promise<void> {
    const wanted = record ? record.adapter : selectedAdapter()?.ip;
    let list: Adapter[];
    try {
      list = (await bridge.invoke<Adapter[]>("list_adapters")) ?? [];
    } catch {
      list = [];
    }
    adapters = list;
    el.adapter.replaceChildren();
    if (adapters.length === 0) {
      el.adapter.append(option("No active network connection found", ""));
      el.adapter.disabled = true;
      setHint("Connect this computer to the same network as the units, then press ↻.", true);
      return;
    }
    // A scan may have started while the list was on its way: the select stays locked then.
    el.adapter.disabled = mode !== "idle";
    for (const adapter of adapters) {
      const note = adapter.note ? ` (${adapter.note})` : "";
      el.adapter.append(option(`${adapter.name}: ${adapter.ip}/${adapter.prefix}${note}`, adapter.ip));
    }
    const index = adapters.findIndex((adapter) => adapter.ip === wanted);
    el.adapter.selectedIndex = Math.max(index, 0);
    if (record && index >= 0) {
      el.start.value = record.start;
      el.end.value = record.end;
      el.listen.checked = record.listen;
      void planRange();
    } else if (index < 0) {
      fillRangeFromAdapter();
    }
  }

  function fillRangeFromAdapter(): void {
    const adapter = selectedAdapter();
    if (!adapter) return;
    el.start.value = adapter.range.first;
    el.end.value = adapter.range.last;
    void planRange();
  }

  /**
   * Asks the process what the fields cover. Answers the range, null for no range,
   * or undefined when refused. Only the latest request may change the hint.
   */
  async function planRange(): Promise<IpRange | null | undefined> {
    const n = ++planCounter;
    try {
      const range = (await bridge.invoke<IpRange | null>("plan_range", { start: el.start.value, end: el.end.value })) ?? null;
      if (n === planCounter) setHint(rangeHint(range), false);
      return range;
    } catch (error) {
      if (n === planCounter) setHint(errorText(error), true);
      return undefined;
    }
  }

  /** Replaces a network in prefix form by its first and last address. */
  async function expandNetwork(): Promise<void> {
    if (!el.start.value.includes("/")) return;
    const range = await planRange();
    if (range) {
      el.start.value = range.first;
      el.end.value = range.last;
    }
  }

  // ---- mode, progress and empty state ----

  function setMode(next: Mode): void {
    mode = next;
    el.scan.textContent = next === "scanning" ? "Stop" : next === "listening" ? "Stop listening" : "Scan";
    el.scan.classList.toggle("stop", next !== "idle");
    const busy = next !== "idle";
    el.adapter.disabled = busy || adapters.length === 0;
    el.refresh.disabled = busy;
    el.start.disabled = busy;
    el.end.disabled = busy;
    el.listen.disabled = busy;
  }

  function setProgressText(text: string, cls: ProgressClass): void {
    el.progressText.className = cls ? `progress-text ${cls}` : "progress-text";
    el.progressText.textContent = text;
  }

  function foundClass(): ProgressClass {
    return devices.size > 0 ? "done" : "none";
  }

  function showEmpty({ lines, list }: EmptyState): void {
    el.empty.replaceChildren();
    for (const line of lines) {
      const block = doc.createElement("div");
      block.textContent = line;
      el.empty.append(block);
    }
    if (list.length > 0) {
      const bullets = doc.createElement("ul");
      for (const item of list) {
        const li = doc.createElement("li");
        li.textContent = item;
        bullets.append(li);
      }
      el.empty.append(bullets);
    }
    el.empty.hidden = devices.size > 0;
  }

  function showAdvice(moment: AdviceMoment, summary: ScanSummary): void {
    showEmpty(advice(summary, moment, selectedAdapter(), userAgent));
  }

  function showSweep(scanned: number, total: number): void {
    el.bar.classList.remove("indeterminate");
    el.barFill.style.width = `${progressPercent(scanned, total)}%`;
    setProgressText(sweepText(scanned, total, devices.size), "");
  }

  function showSearching(): void {
    el.bar.classList.add("indeterminate");
    setProgressText(searchingText(devices.size), "");
  }

  function showListening(): void {
    if (!lastSummary) return;
    el.bar.classList.add("indeterminate");
    setProgressText(listeningText(devices), foundClass());
    if (devices.size === 0) showAdvice("listening", lastSummary);
  }

  function showFinal(kind: FinalKind): void {
    el.bar.classList.remove("indeterminate");
    const summary = lastSummary;
    if (!summary) return;
    const cls = kind === "finished" && summary.cancelled ? "" : foundClass();
    setProgressText(finalText(kind, summary, devices), cls);
    if (devices.size > 0) return;
    if (summary.cancelled) showEmpty({ lines: ["Stopped. No units found so far."], list: [] });
    else showAdvice("finished", summary);
  }

  // ---- table ----

  function renderTable(): void {
    const ordered = tableOrder(devices);
    renderRows(ordered);
    if (ordered.length > 0) el.empty.hidden = true;
    el.export.disabled = ordered.length === 0;
  }

  // The table render and the count refresh that device events ask for, run
  // coalesced with the state as it is by then.
  const scheduleRender = createRenderScheduler(() => {
    renderTable();
    if (mode === "scanning" && plannedRange === null) showSearching();
    else if (mode === "listening") showListening();
  }, frame);

  // ---- scan ----

  function onScanEvent(scan: number, message: unknown): void {
    if (scan !== scanCounter) return;
    const event = message as ScanEvent;
    switch (event.type) {
      case "progress":
        if (mode === "scanning") showSweep(event.scanned, event.total);
        break;
      case "device":
        if (event.replaces != null) devices.delete(event.replaces);
        devices.set(event.device.key, event.device);
        scheduleRender();
        break;
      case "listenEnded":
        if (mode === "listening") {
          setMode("idle");
          showFinal("listenEnded");
        }
        break;
    }
  }

  async function startScan(): Promise<void> {
    await expandNetwork();
    const range = await planRange();
    if (range === undefined) {
      el.start.focus();
      return;
    }
    const adapter = selectedAdapter();
    writeLastScan(storage, {
      adapter: adapter?.ip ?? "",
      start: el.start.value.trim(),
      end: el.end.value.trim(),
      listen: el.listen.checked,
    });

    const scan = ++scanCounter;
    devices.clear();
    lastSummary = null;
    plannedRange = range;
    renderTable();
    showEmpty({ lines: ["Searching…"], list: [] });
    el.progress.hidden = false;
    if (range) showSweep(0, range.count);
    else showSearching();
    setMode("scanning");

    const channel = bridge.newChannel((message) => onScanEvent(scan, message));
    let summary: ScanSummary;
    try {
      summary = await bridge.invoke<ScanSummary>("start_scan", {
        start: el.start.value,
        end: el.end.value,
        adapter: adapter?.ip ?? null,
        listen: el.listen.checked,
        onEvent: channel,
      });
    } catch (error) {
      if (scan !== scanCounter) return;
      setMode("idle");
      el.progress.hidden = true;
      setHint(errorText(error), true);
      showEmpty({ lines: ["The scan could not start."], list: [] });
      return;
    }
    if (scan !== scanCounter) return;
    lastSummary = summary;
    // A stopped sweep keeps the width it had reached.
    if (!summary.cancelled) el.barFill.style.width = "100%";
    el.bar.classList.remove("indeterminate");
    if (summary.listening) {
      setMode("listening");
      showListening();
    } else {
      setMode("idle");
      showFinal("finished");
    }
  }

  function stop(): void {
    // stop_scan never fails and its answer carries nothing: the scan's own answer tells.
    bridge.invoke("stop_scan").catch(() => undefined);
    if (mode === "listening") {
      setMode("idle");
      showFinal("finished");
    }
  }

  // ---- row buttons and export ----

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

  async function exportList(): Promise<void> {
    try {
      const path = await bridge.invoke<string | null>("export_csv", {
        devices: tableOrder(devices),
        fileName: exportFileName(now()),
      });
      if (typeof path === "string") toast(`Saved ${unitsText(devices.size)} to ${path}`);
    } catch (error) {
      toast(errorText(error), true);
    }
  }

  // ---- wiring ----

  el.form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (mode === "idle") void startScan();
    else stop();
  });
  el.adapter.addEventListener("change", fillRangeFromAdapter);
  el.refresh.addEventListener("click", () => void loadAdapters(null));
  el.start.addEventListener("input", () => void planRange());
  el.end.addEventListener("input", () => void planRange());
  el.start.addEventListener("blur", () => void expandNetwork());
  el.export.addEventListener("click", () => void exportList());
  el.results.addEventListener("click", (event) => {
    const button = (event.target as Element | null)?.closest<HTMLButtonElement>(".row-btn");
    const action = button?.dataset.action;
    const value = button?.dataset.value;
    if ((action === "copy" || action === "open") && value !== undefined) void rowAction(action, value);
  });

  bridge.appVersion().then(
    (version) => {
      el.version.textContent = `v${version}`;
    },
    () => undefined,
  );
  return { loaded: loadAdapters(readLastScan(storage)) };
}
