// One scan at a time: the mode, starting and stopping, the scan's events, the
// progress display and the empty-state area with its advice.

import { advice, type AdviceMoment, type EmptyState, nothingToSearch } from "./advice";
import { type Bridge, errorText } from "./bridge";
import type { PageElements } from "./elements";
import type { Form } from "./form";
import type { IpRange, ScanEvent, ScanSummary } from "./records";
import type { Results } from "./results";
import {
  checkedText,
  checkingText,
  type FinalKind,
  finalText,
  listeningText,
  notCheckedText,
  outsideRangeText,
  progressPercent,
  restoredText,
  searchingText,
  sweepText,
} from "./text";

export type Mode = "idle" | "scanning" | "listening";

type ProgressClass = "" | "done" | "none";

export interface ScanOptions {
  bridge: Bridge;
  el: PageElements;
  form: Form;
  results: Results;
  userAgent: string;
  /** Asks for a coalesced render of the list, after which `afterRender` refreshes the counts. */
  requestRender(): void;
}

const SCAN_BUTTON: Record<Mode, { text: string; title: string }> = {
  idle: { text: "Scan", title: "Start a scan (Enter in a field)" },
  scanning: { text: "Stop", title: "Stop the scan (Esc)" },
  listening: { text: "Stop listening", title: "Stop listening for units (Esc)" },
};

export function createScan({ bridge, el, form, results, userAgent, requestRender }: ScanOptions) {
  const doc = el.form.ownerDocument;
  const { devices } = results;
  let mode: Mode = "idle";
  let scanCounter = 0;
  let lastSummary: ScanSummary | null = null;
  // The range the current scan sweeps; null for a discovery-only scan.
  let plannedRange: IpRange | null = null;
  // The sweep's last progress, shown again with each render so that its count of units stays the list's.
  let sweep: { scanned: number; total: number; waiting: string[] } = { scanned: 0, total: 0, waiting: [] };
  // The final text on show while idle, kept true as late device events change the list.
  let shownFinal: FinalKind | null = null;
  // The units being checked again, while a check runs; null for a scan.
  let checking: number | null = null;

  function setMode(next: Mode): void {
    mode = next;
    if (next !== "idle") shownFinal = null;
    // While listening the bar stands still, full: it only flashes when a unit arrives.
    el.bar.classList.toggle("listening", next === "listening");
    if (next !== "listening") el.bar.classList.remove("arrived");
    el.scan.textContent = SCAN_BUTTON[next].text;
    el.scan.title = SCAN_BUTTON[next].title;
    el.scan.classList.toggle("stop", next !== "idle");
    form.lock(next !== "idle");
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
    showEmpty(advice(summary, moment, form.selectedAdapter(), userAgent));
  }

  function showSweep(): void {
    const { scanned, total, waiting } = sweep;
    el.bar.classList.remove("indeterminate");
    el.barFill.style.width = `${progressPercent(scanned, total)}%`;
    setProgressText(sweepText(scanned, total, results.listed(), waiting), "");
  }

  function showSearching(): void {
    el.bar.classList.add("indeterminate");
    setProgressText(searchingText(results.listed()), "");
  }

  function showListening(): void {
    if (!lastSummary) return;
    el.bar.classList.remove("indeterminate");
    el.barFill.style.width = "100%";
    setProgressText(listeningText(devices), foundClass());
    if (devices.size === 0) showAdvice("listening", lastSummary);
  }

  function showFinal(kind: FinalKind): void {
    results.scanEnded();
    showFinalText(kind);
  }

  function showFinalText(kind: FinalKind): void {
    el.bar.classList.remove("indeterminate");
    const summary = lastSummary;
    if (!summary) return;
    shownFinal = kind;
    const cls = kind === "finished" && summary.cancelled ? "" : foundClass();
    setProgressText(finalText(kind, summary, devices), cls);
    if (devices.size > 0) return;
    if (summary.cancelled) showEmpty({ lines: ["Stopped. No units found so far."], list: [] });
    else showAdvice("finished", summary);
  }

  /** The count refresh that device events ask for, run with the list's render. */
  function afterRender(): void {
    if (mode === "scanning") {
      if (checking !== null) setProgressText(checkingText(checking), "");
      else if (plannedRange === null) showSearching();
      else showSweep();
    } else if (mode === "listening") showListening();
    // A unit whose identification ended after the scan answered is counted too.
    else if (shownFinal !== null) showFinalText(shownFinal);
  }

  /** A unit arrived while listening: the still bar flashes once. */
  function flashArrival(): void {
    el.bar.classList.remove("arrived");
    // Read the layout so that the animation starts again from its beginning.
    void el.bar.offsetWidth;
    el.bar.classList.add("arrived");
  }

  /** The scan's own remarks under the progress line: units outside the range, addresses not checked. */
  function showNotes(summary: ScanSummary | null): void {
    el.scanNotes.replaceChildren();
    for (const outside of summary?.outsideRange ?? []) {
      const note = doc.createElement("p");
      note.className = "scan-note";
      const text = doc.createElement("span");
      text.textContent = outsideRangeText(outside);
      const check = doc.createElement("button");
      check.type = "button";
      check.className = "btn secondary note-btn";
      check.textContent = "Check this network";
      check.title = `Scan ${outside.network} instead`;
      check.setAttribute("aria-label", `Check ${outside.network}`);
      check.addEventListener("click", () => void checkNetwork(outside.network));
      note.append(text, check);
      el.scanNotes.append(note);
    }
    const notChecked = summary?.notChecked ?? 0;
    if (notChecked > 0) {
      const note = doc.createElement("p");
      note.className = "scan-note";
      note.textContent = notCheckedText(notChecked);
      el.scanNotes.append(note);
    }
    el.scanNotes.hidden = el.scanNotes.childElementCount === 0;
  }

  /** Puts a network into the range and scans it, ending any listening first. */
  async function checkNetwork(network: string): Promise<void> {
    if (mode === "scanning") return;
    if (mode === "listening") stop();
    el.start.value = network;
    el.end.value = "";
    await start();
  }

  function onScanEvent(scan: number, message: unknown): void {
    if (scan !== scanCounter) return;
    const event = message as ScanEvent;
    switch (event.type) {
      case "progress":
        if (mode === "scanning") {
          // An older process sends no `waiting`.
          sweep = { scanned: event.scanned, total: event.total, waiting: Array.isArray(event.waiting) ? event.waiting : [] };
          if (checking === null) showSweep();
          else el.barFill.style.width = `${progressPercent(event.scanned, event.total)}%`;
        }
        break;
      case "device":
        results.apply(event.device, event.replaces);
        if (mode === "listening") flashArrival();
        requestRender();
        break;
      case "listenEnded":
        if (mode === "listening") {
          setMode("idle");
          showFinal("listenEnded");
        }
        break;
    }
  }

  async function start(): Promise<void> {
    await form.expandNetwork();
    const range = await form.planRange();
    if (range === undefined) {
      el.start.focus();
      return;
    }
    form.remember();
    form.fold(range);

    const scan = ++scanCounter;
    checking = null;
    lastSummary = null;
    plannedRange = range;
    results.clear(form.selectedAdapter(), range);
    showNotes(null);
    showEmpty({ lines: ["Searching…"], list: [] });
    el.progress.hidden = false;
    sweep = { scanned: 0, total: range?.count ?? 0, waiting: [] };
    if (range) showSweep();
    else showSearching();
    setMode("scanning");

    const channel = bridge.newChannel((message) => onScanEvent(scan, message));
    let summary: ScanSummary;
    try {
      summary = await bridge.invoke("start_scan", {
        start: el.start.value,
        end: el.end.value,
        adapter: form.selectedAdapter()?.ip ?? null,
        listen: el.listen.checked,
        onEvent: channel,
      });
    } catch (error) {
      if (scan !== scanCounter) return;
      setMode("idle");
      el.progress.hidden = true;
      form.setHint(errorText(error), true);
      form.unfold();
      showEmpty({ lines: ["The scan could not start."], list: [] });
      return;
    }
    if (scan !== scanCounter) return;
    lastSummary = summary;
    showNotes(summary);
    // A stopped sweep keeps the width it had reached.
    if (!summary.cancelled) el.barFill.style.width = "100%";
    el.bar.classList.remove("indeterminate");
    if (summary.listening && nothingToSearch(summary)) {
      // Nothing can be heard: the page does not claim to listen, and ends any listening the process began.
      bridge.invoke("stop_scan").catch(() => undefined);
      setMode("idle");
      showFinal("finished");
    } else if (summary.listening) {
      setMode("listening");
      showListening();
    } else {
      setMode("idle");
      showFinal("finished");
    }
  }

  /**
   * Checks chosen units again: a sweep of their addresses only, with no search
   * for other units, whose device events go into the list as it is. The list,
   * the record of its scan and the summary of that scan stay; the check's own
   * end shows as a short status.
   */
  async function checkAgain(addresses: string[], units: number): Promise<void> {
    if (mode === "scanning" || addresses.length === 0) return;
    if (mode === "listening") stop();
    const scan = ++scanCounter;
    // What the status said before, shown again if the check cannot start.
    const before = { final: shownFinal, text: el.progressText.textContent ?? "", className: el.progressText.className };
    checking = units;
    el.progress.hidden = false;
    el.bar.classList.remove("indeterminate");
    el.barFill.style.width = "0%";
    setProgressText(checkingText(units), "");
    setMode("scanning");

    const channel = bridge.newChannel((message) => onScanEvent(scan, message));
    try {
      const summary = await bridge.invoke("start_scan", {
        start: addresses.join(", "),
        end: "",
        adapter: form.selectedAdapter()?.ip ?? null,
        listen: false,
        discovery: false,
        onEvent: channel,
      });
      if (scan !== scanCounter) return;
      setMode("idle");
      el.barFill.style.width = "100%";
      setProgressText(checkedText(summary.found, units, summary.cancelled), foundClass());
    } catch (error) {
      if (scan !== scanCounter) return;
      setMode("idle");
      results.toast(errorText(error), true);
      el.barFill.style.width = "100%";
      shownFinal = before.final;
      el.progressText.className = before.className;
      el.progressText.textContent = before.text;
    } finally {
      if (scan === scanCounter) checking = null;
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

  /**
   * A page loaded again after its renderer ended: the last scan's device messages, kept by the
   * process, come back as a finished scan's list. The page shows no scan running, so any scan the
   * process still runs for the lost page is stopped.
   */
  function restore(messages: readonly unknown[]): void {
    if (mode !== "idle") return;  // a scan started here since is the one that counts
    bridge.invoke("stop_scan").catch(() => undefined);
    ++scanCounter;
    lastSummary = null;
    plannedRange = null;
    results.clear(form.selectedAdapter(), null);
    for (const message of messages) {
      const event = message as ScanEvent | null;
      if (event?.type === "device") results.apply(event.device, event.replaces);
    }
    results.scanEnded();
    showNotes(null);
    el.progress.hidden = false;
    el.bar.classList.remove("indeterminate");
    el.barFill.style.width = "100%";
    setProgressText(restoredText(devices), foundClass());
    showEmpty({ lines: [], list: [] });
    requestRender();
  }

  /** The form's submit: Scan when idle, otherwise Stop or Stop listening. */
  function toggle(): void {
    if (mode === "idle") void start();
    else stop();
  }

  return { toggle, stop, restore, afterRender, checkAgain, busy: () => mode !== "idle", scanning: () => mode === "scanning" };
}
