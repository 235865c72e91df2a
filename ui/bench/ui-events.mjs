// How long the built page takes to absorb 5000 device events arriving within
// about a second, in headless Chromium against the fake shell. Reports the time
// from the first event until the table holds all 5000 units (its aria-rowcount:
// a table this long keeps only the rows near the view in the page) and the rows
// in view are the right ones, and the page's tasks meanwhile: wall time as the
// page saw it (long tasks over 50 ms, from the browser's own observer) and
// main-thread CPU time per task from a trace, which other work on a busy
// machine does not inflate.
// Each order runs without and with a filter typed before the scan (the list then
// shows a third of the units). With all 5000 units in, the benchmark then sorts
// by another column and changes the filter, and reports the longest of those
// renders, measured by the page: putting 5000 units in order and through the
// filter, and that with the rows put in the page.
// Target: at most 1 s (and the frame that shows the last events), no task over
// 100 ms, and sorting and filtering 5000 units within one frame's budget (16 ms).
//   npm run build && npm run bench
import { startHarness } from "../e2e/harness.mjs";

const UNITS = 5000;
const PER_TASK = 25; // events per delivery task: 200 tasks
const PAUSE_MS = 5; // one batch due every 5 ms from the first: the last at 995 ms
const RUNS = 2;
const TARGET_MS = 1000;
// The last events arrive just before the second is over, and the page shows them at its next
// animation frame: one frame more is the least any page can take. When the harness's timers
// deliver them late, that frame is counted from their arrival.
const FRAME_MS = 17;
const TASK_LIMIT_MS = 100;
const FRAME_BUDGET_MS = 16;
// Matches the product of every third unit.
const FILTER = "spire";
// The page's own measures around each render of the list and its sorting and filtering.
const RENDER_MEASURE = "korvo37 list render";
const ORDER_MEASURE = "korvo37 list order";

/**
 * Unit events in one of two orders: "sweep" is ascending by address with each
 * unit displaced by up to `jitter` places (the sweep's 64 workers and
 * identifications of varying length), "shuffled" is any order at all, the worst
 * case for the table. A fixed pseudo-random sequence makes runs comparable.
 */
function unitEvents(jitter) {
  let seed = 37;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const order = Array.from({ length: UNITS }, (_, i) => ({ i, at: i + random() * jitter }));
  order.sort((a, b) => a.at - b.at);
  return order.map(({ i }) => {
    const c = Math.floor(i / 250);
    const d = (i % 250) + 1;
    const mac = `02:00:00:00:${c.toString(16).padStart(2, "0")}:${d.toString(16).padStart(2, "0")}`.toUpperCase();
    return {
      type: "device",
      replaces: null,
      device: {
        key: mac,
        mac,
        ips: [`10.0.${c}.${d}`],
        interface: i % 2 ? "eth0" : "wlan0",
        product: ["ORB", "Spire", "Unknown"][i % 3],
        firmware: "3.2.1",
        status: i % 11 ? "OK" : "UPDATING",
        starting: i % 13 === 0,
        byDiscovery: false,
        bySweep: true,
      },
    };
  });
}

/** First addresses in table order: ascending by address, of the units the filter lets through. */
function tableIps(events, filter) {
  const value = (ip) => ip.split(".").reduce((sum, octet) => sum * 256 + Number(octet), 0);
  return events
    .filter((event) => !filter || event.device.product.toLowerCase().includes(filter))
    .map((event) => event.device.ips[0])
    .sort((a, b) => value(a) - value(b));
}

async function run(harness, events, filter) {
  const page = await harness.open({ adapters: [], manual: ["start_scan"] });
  await page.fill("#ip-start", "10.0.0.1");
  await page.fill("#ip-end", "10.0.19.250");
  await page.click("#scan-btn");
  await page.waitForFunction(() => window.__fake.calls("start_scan").length === 1);
  const channel = (await page.evaluate(() => window.__fake.calls("start_scan")))[0].args.onEvent;
  // The events go into the page before the trace starts: handing them over is the benchmark's work, not the page's.
  await page.evaluate((data) => (window.__bench = data), { events, ips: tableIps(events, filter) });
  // Typed before any row is there: the field is hidden until then, its input event is the same.
  await page.evaluate((text) => {
    const field = document.querySelector("#filter");
    field.value = text;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }, filter);
  const trace = await startTrace(page);

  const result = await page.evaluate(
    async ({ channel, perTask, pauseMs }) => {
      const { events, ips } = window.__bench;
      const longTasks = [];
      const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration)));
      observer.observe({ type: "longtask" });
      const table = document.querySelector("table");
      const wrap = document.querySelector(".table-wrap");
      // The list is complete and the rows in view are the first of the address order.
      const complete = () => {
        if (table.getAttribute("aria-rowcount") !== String(ips.length + 1)) return false;
        const bottom = wrap.getBoundingClientRect().bottom;
        const inView = Array.from(document.querySelectorAll("#results tr:not(.spacer)")).filter(
          (row) => row.getBoundingClientRect().top < bottom,
        );
        return (
          inView.length > 0 &&
          inView.every((row, k) => row.getAttribute("aria-rowindex") === String(k + 2) && row.querySelector(".ips span").textContent === ips[k])
        );
      };
      // Progress every 80 ms, as the sweep sends it, alongside the device events.
      let scanned = 0;
      const progress = setInterval(() => {
        scanned = Math.min(scanned + 400, 5000);
        window.__fake.send(channel, { type: "progress", scanned, total: 5000 });
      }, 80);

      const start = performance.now();
      await window.__fake.stream(channel, events, perTask, pauseMs);
      const delivered = performance.now() - start;
      while (!complete()) await new Promise((resolve) => requestAnimationFrame(resolve));
      const absorbed = performance.now() - start;
      clearInterval(progress);
      // Long tasks are reported after they end: give the observer a moment.
      await new Promise((resolve) => setTimeout(resolve, 200));
      observer.disconnect();
      return { delivered, absorbed, longTasks };
    },
    { channel, perTask: PER_TASK, pauseMs: PAUSE_MS },
  );
  const tasks = await trace.stop();
  const changes = await page.evaluate(async (measures) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const field = document.querySelector("#filter");
    const type = (text) => {
      field.value = text;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    };
    // The page keeps the last of each measure: read after every change.
    const durations = measures.map(() => []);
    const read = () => measures.forEach((name, k) => durations[k].push(...performance.getEntriesByName(name).map((e) => e.duration)));
    for (const key of ["product", "mac", "ip"]) {
      document.querySelector(`.sort-btn[data-sort="${key}"]`).click();
      await frame();
      read();
    }
    for (const text of ["orb", "10.0.1", ""]) {
      type(text);
      await frame();
      read();
    }
    return durations;
  }, [ORDER_MEASURE, RENDER_MEASURE]);
  await page.close();
  return { ...result, tasks, changes };
}

/** The machine's yardstick: layout time of a bare table as big as the page's, in ms. */
async function bareTable(harness) {
  const page = await harness.open({ adapters: [] });
  const ms = await page.evaluate((rows) => {
    const body = document.querySelector("#results");
    for (let i = 0; i < rows; i++) {
      const tr = document.createElement("tr");
      for (let c = 0; c < 3; c++) tr.insertCell().textContent = `cell ${i}.${c}`;
      body.append(tr);
    }
    const start = performance.now();
    void document.body.offsetHeight;
    return performance.now() - start;
  }, UNITS);
  await page.close();
  return ms.toFixed(0);
}

/** Traces the renderer's main thread; stop() answers its tasks' wall and CPU times in ms. */
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", {
    traceConfig: { includedCategories: ["toplevel", "__metadata", "disabled-by-default-devtools.timeline"] },
    transferMode: "ReportEvents",
  });
  return {
    async stop() {
      const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await complete;
      await cdp.detach();
      // The page's main thread: the renderer main thread that ran the most tasks.
      const runs = events.filter((e) => e.ph === "X" && e.name === "RunTask");
      const mains = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
      const count = (m) => runs.filter((e) => e.pid === m.pid && e.tid === m.tid).length;
      const main = mains.sort((a, b) => count(b) - count(a))[0];
      return runs
        .filter((e) => e.pid === main?.pid && e.tid === main?.tid)
        .map((e) => ({ wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
    },
  };
}

const harness = await startHarness();
let met = true;
try {
  console.log(`reference: this browser lays out a bare table of ${UNITS} rows of plain text in ${await bareTable(harness)} ms`);
  for (const [name, jitter] of [["sweep order", 200], ["shuffled", UNITS * 100]]) {
  for (const filter of ["", FILTER]) {
  const events = unitEvents(jitter);
  const filtered = filter ? `, filter "${filter}" (${tableIps(events, filter).length} shown)` : "";
  console.log(`${UNITS} device events in ${UNITS / PER_TASK} tasks of ${PER_TASK}, ${PAUSE_MS} ms apart, ${name}${filtered}`);
  for (let i = 1; i <= RUNS; i++) {
    const { delivered, absorbed, longTasks, tasks, changes } = await run(harness, events, filter);
    const longest = longTasks.length ? Math.max(...longTasks) : 0;
    const cpu = tasks.reduce((sum, t) => sum + t.cpu, 0);
    const longestCpu = Math.max(0, ...tasks.map((t) => t.cpu));
    const [slowestOrder, slowestRender] = changes.map((durations) => Math.max(...durations));
    met &&= absorbed <= Math.max(TARGET_MS, delivered) + FRAME_MS && longest <= TASK_LIMIT_MS && slowestOrder <= FRAME_BUDGET_MS;
    console.log(
      `run ${i}: delivered in ${delivered.toFixed(0)} ms, list complete and in view after ${absorbed.toFixed(0)} ms ` +
        `(${(absorbed - delivered).toFixed(0)} ms after the last event); ` +
        `${longTasks.length} long tasks, longest ${longest.toFixed(0)} ms; ` +
        `main thread CPU ${cpu.toFixed(0)} ms, longest task ${longestCpu.toFixed(0)} ms CPU; ` +
        `sort and filter changes: ordered in at most ${slowestOrder.toFixed(1)} ms, rendered in at most ${slowestRender.toFixed(1)} ms`,
    );
  }
  }
  }
} finally {
  await harness.close();
}
console.log(
  met
    ? `target met: <= ${TARGET_MS} ms and a frame, no task over ${TASK_LIMIT_MS} ms, sort and filter within ${FRAME_BUDGET_MS} ms`
    : "TARGET MISSED",
);
process.exitCode = met ? 0 : 1;
