// The scan form: the adapter list, the range fields with the hint that says
// what they cover, the listening option and the remembered last scan.

import { type Bridge, errorText } from "./bridge";
import type { PageElements } from "./elements";
import type { Adapter, IpRange } from "./records";
import { type LastScan, writeLastScan } from "./storage";
import { rangeHint, scanTargetText } from "./text";

/** How often the adapter list is read again while the form is idle, to follow adapters coming and going. */
export const ADAPTER_POLL_MS = 3000;

const NO_ADAPTER_HINT = "Connect this computer to the same network as the units: its adapter appears here once connected.";

export interface FormOptions {
  bridge: Bridge;
  el: PageElements;
  storage: Storage | null;
  /** Whether a scan or listening is under way: the form is locked then. */
  busy(): boolean;
}

export function createForm({ bridge, el, storage, busy }: FormOptions) {
  const doc = el.form.ownerDocument;
  let adapters: Adapter[] = [];
  let planCounter = 0;
  // The adapter the user chose (or the record named): chosen again when it comes back after a brief absence.
  let chosen: string | undefined;
  // The range an adapter last put into the fields; fields that differ hold a range the user typed.
  let suggested = { first: "", last: "" };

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

  async function readAdapters(): Promise<Adapter[]> {
    try {
      return (await bridge.invoke("list_adapters")) ?? [];
    } catch {
      return [];
    }
  }

  async function loadAdapters(record: LastScan | null): Promise<void> {
    const wanted = record ? record.adapter : (chosen ?? selectedAdapter()?.ip);
    showAdapters(await readAdapters(), record, wanted);
  }

  /** Whether the range fields hold what the user typed (or a remembered scan) rather than an adapter's range. */
  function rangeTyped(): boolean {
    return el.start.value !== suggested.first || el.end.value !== suggested.last;
  }

  /** Puts a list into the select, choosing `wanted` when it is still there. */
  function showAdapters(list: Adapter[], record: LastScan | null, wanted: string | undefined): void {
    if (record) chosen = record.adapter;
    adapters = list;
    el.adapter.replaceChildren();
    if (adapters.length === 0) {
      el.adapter.append(option("No active network connection found", ""));
      el.adapter.disabled = true;
      setHint(NO_ADAPTER_HINT, true);
      return;
    }
    // A scan may have started while the list was on its way: the select stays locked then.
    el.adapter.disabled = busy();
    for (const adapter of adapters) {
      const note = adapter.note ? ` (${adapter.note})` : "";
      el.adapter.append(option(`${adapter.name}: ${adapter.ip}/${adapter.prefix}${note}`, adapter.ip));
    }
    const index = adapters.findIndex((adapter) => adapter.ip === wanted);
    el.adapter.selectedIndex = Math.max(index, 0);
    chosen ??= selectedAdapter()?.ip;
    if (record && index >= 0) {
      el.start.value = record.start;
      el.end.value = record.end;
      el.listen.checked = record.listen;
      void planRange();
    } else if (index < 0 && (record !== null || !rangeTyped())) {
      // A range the user typed stays when the chosen adapter is gone for a moment (a Wi-Fi drop, say).
      fillRangeFromAdapter();
    }
  }

  function fillRangeFromAdapter(): void {
    const adapter = selectedAdapter();
    if (!adapter) return;
    el.start.value = adapter.range.first;
    el.end.value = adapter.range.last;
    suggested = { first: adapter.range.first, last: adapter.range.last };
    void planRange();
  }

  /**
   * Asks the process what the fields cover. Answers the range, null for no range,
   * or undefined when refused. Only the latest request may change the hint.
   */
  async function planRange(): Promise<IpRange | null | undefined> {
    const n = ++planCounter;
    try {
      const range = (await bridge.invoke("plan_range", { start: el.start.value, end: el.end.value })) ?? null;
      if (n === planCounter) setHint(rangeHint(range), false);
      return range;
    } catch (error) {
      if (n === planCounter) setHint(errorText(error), true);
      return undefined;
    }
  }

  /**
   * Replaces a network in prefix form, or a range typed with a hyphen, by its first and last address.
   * A list of ranges stays as typed: two fields cannot hold it.
   */
  async function expandNetwork(): Promise<void> {
    if (!/[/-]/.test(el.start.value) || el.start.value.includes(",")) return;
    const range = await planRange();
    if (range && (range.parts?.length ?? 1) <= 1) {
      el.start.value = range.first;
      el.end.value = range.last;
    }
  }

  /** Locks the form while a scan or listening runs; the select stays locked without adapters. */
  function lock(locked: boolean): void {
    el.adapter.disabled = locked || adapters.length === 0;
    el.refresh.disabled = locked;
    el.start.disabled = locked;
    el.end.disabled = locked;
    el.listen.disabled = locked;
  }

  /** Shows or hides the fields; folded, the form is one line with the scan's target and its buttons. */
  function setFolded(folded: boolean): void {
    el.form.classList.toggle("folded", folded);
    // The page's header takes one line while the form is folded.
    el.form.parentElement?.classList.toggle("folded", folded);
    el.formSummary.setAttribute("aria-expanded", String(!folded));
    // The focus must not stay in a field that is no longer shown.
    if (folded && el.formFields.contains(doc.activeElement)) el.scan.focus();
  }

  /** Folds the form to one line that says what the scan about to start covers. */
  function fold(range: IpRange | null): void {
    el.formSummary.textContent = scanTargetText(selectedAdapter(), range);
    el.formSummary.hidden = false;
    setFolded(true);
  }

  /** Shows the fields again, for a hint the user must see. */
  function unfold(): void {
    setFolded(false);
  }

  /** Remembers the form as the scan about to start uses it. */
  function remember(): void {
    writeLastScan(storage, {
      adapter: selectedAdapter()?.ip ?? "",
      start: el.start.value.trim(),
      end: el.end.value.trim(),
      listen: el.listen.checked,
    });
  }

  /**
   * Reads the adapter list every `intervalMs` while the form is idle and shows
   * it when it changed, keeping the user's choice while that adapter is there.
   * One read at a time; none while the page is hidden or the select is in use.
   */
  function followAdapters(intervalMs: number): void {
    let reading = false;
    const quiet = () => busy() || doc.hidden || doc.activeElement === el.adapter;
    setInterval(async () => {
      if (reading || quiet()) return;
      reading = true;
      const list = await readAdapters();
      reading = false;
      if (quiet() || JSON.stringify(list) === JSON.stringify(adapters)) return;
      showAdapters(list, null, chosen ?? selectedAdapter()?.ip);
    }, intervalMs);
  }

  el.adapter.addEventListener("change", () => {
    chosen = selectedAdapter()?.ip;
    fillRangeFromAdapter();
  });
  el.refresh.addEventListener("click", () => void loadAdapters(null));
  el.start.addEventListener("input", () => void planRange());
  el.end.addEventListener("input", () => void planRange());
  el.start.addEventListener("blur", () => void expandNetwork());
  el.formSummary.addEventListener("click", () => setFolded(!el.form.classList.contains("folded")));

  return { loadAdapters, followAdapters, planRange, expandNetwork, selectedAdapter, setHint, lock, remember, fold, unfold };
}

export type Form = ReturnType<typeof createForm>;
