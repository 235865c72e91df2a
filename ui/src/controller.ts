// The page controller: puts the form, the scan and the result list together
// and gives the page its keys.

import type { Bridge } from "./bridge";
import { pageElements } from "./elements";
import { ADAPTER_POLL_MS, createForm } from "./form";
import { createRenderScheduler } from "./render-scheduler";
import { createResults } from "./results";
import { createScan } from "./scan";
import { readLastScan } from "./storage";

export type { Mode } from "./scan";

export interface ControllerOptions {
  bridge: Bridge;
  doc: Document;
  /** Local storage, or null where the page has none. */
  storage: Storage | null;
  userAgent: string;
  now?: () => Date;
  /** Runs a callback before the next paint (requestAnimationFrame by default). */
  frame?: (render: () => void) => void;
  /** How often the adapter list is read again while idle; 0 reads it only on load and ↻. */
  adapterPollMs?: number;
}

export interface Controller {
  /** Settles when the first adapter loading has finished. */
  loaded: Promise<void>;
  /** Shows device messages of a scan the page lost (see restore.ts) as a finished scan's list. */
  restore(messages: readonly unknown[]): void;
}

export function startController(options: ControllerOptions): Controller {
  const { bridge, doc, storage, userAgent } = options;
  const now = options.now ?? (() => new Date());
  const frame = options.frame ?? ((render: () => void) => requestAnimationFrame(() => render()));
  const el = pageElements(doc);

  // The list's render and the count refresh that device events ask for, run
  // coalesced with the state as it is by then.
  const requestRender = createRenderScheduler(() => {
    results.render();
    scan.afterRender();
  }, frame);
  const results = createResults({
    bridge,
    el,
    storage,
    now,
    requestRender,
    checkAgain: (addresses, units) => void scan.checkAgain(addresses, units),
    scanning: () => scan.scanning(),
  });
  const form = createForm({ bridge, el, storage, busy: () => scan.busy() });
  const scan = createScan({ bridge, el, form, results, userAgent, requestRender });

  el.form.addEventListener("submit", (event) => {
    event.preventDefault();
    scan.toggle();
  });

  // Enter in a field submits the form (Scan or Stop); these keys work anywhere on the page.
  doc.addEventListener("keydown", (event) => {
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.key === "Escape" && !ctrl && scan.busy()) {
      event.preventDefault();
      scan.stop();
    } else if (ctrl && !event.altKey && event.key.toLowerCase() === "e") {
      event.preventDefault();
      if (!el.export.disabled) void results.exportList();
    } else if (ctrl && !event.altKey && event.key.toLowerCase() === "f") {
      if (results.focusFilter()) event.preventDefault();
    }
  });

  bridge.appVersion().then(
    (version) => {
      el.version.textContent = `v${version}`;
    },
    () => undefined,
  );
  const loaded = form.loadAdapters(readLastScan(storage));
  const pollMs = options.adapterPollMs ?? ADAPTER_POLL_MS;
  if (pollMs > 0) void loaded.then(() => form.followAdapters(pollMs));
  return { loaded, restore: scan.restore };
}
