// The CPU the page costs while listening with nothing changing: every process of
// headless Chromium (browser, renderer, GPU and utility processes) is read from
// /proc before and after a quiet minute of listening, so the figure is the
// browser's whole cost of keeping the page on screen. Given a second built page
// (another dist folder), runs both in turn, to compare one build with another.
//   npm run build && node bench/listening-cpu.mjs [OTHER_DIST] [RUNS]
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { startHarness, distRoot } from "../e2e/harness.mjs";

const QUIET_MS = 60_000;
const SETTLE_MS = 3_000;
const RUNS = Number(process.argv[3] ?? 2);
const TICKS_PER_SECOND = 100;

const ETHERNET = {
  name: "Ethernet",
  ip: "192.168.1.10",
  prefix: 24,
  range: { first: "192.168.1.1", last: "192.168.1.254", count: 254 },
  note: null,
  isVirtual: false,
};
const LISTENING = {
  found: 1,
  starting: 0,
  scanned: 254,
  total: 254,
  elapsedMs: 4123,
  cancelled: false,
  searched: ["Ethernet (192.168.1.10)"],
  searchErrors: [],
  listening: true,
};
const UNIT = {
  key: "02:00:00:00:00:14",
  mac: "02:00:00:00:00:14",
  ips: ["192.168.1.20"],
  interface: "eth0",
  product: "ORB",
  firmware: "3.2.1",
  status: "OK",
  starting: false,
  byDiscovery: true,
  bySweep: false,
};

/** User plus system CPU seconds of every process whose command line names `marker`. */
async function cpuSeconds(marker) {
  let ticks = 0;
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes(marker)) continue;
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return ticks / TICKS_PER_SECOND;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function measure(root) {
  const harness = await startHarness(root);
  try {
    const page = await harness.open({ adapters: [ETHERNET], manual: ["start_scan"] }, { width: 560, height: 760 });
    await page.locator("#adapter option").first().waitFor({ state: "attached" });
    await page.click("#scan-btn");
    await page.waitForFunction(() => window.__fake.calls("start_scan").length === 1);
    const channel = await page.evaluate(() => window.__fake.calls("start_scan")[0].args.onEvent);
    await page.evaluate(({ id, unit }) => window.__fake.send(id, { type: "device", device: unit, replaces: null }), { id: channel, unit: UNIT });
    await page.evaluate((summary) => window.__fake.answer("start_scan", 0, summary), LISTENING);
    await page.waitForFunction(() => document.querySelector("#scan-btn").textContent === "Stop listening");
    await sleep(SETTLE_MS);
    const before = await cpuSeconds(harness.profile);
    await sleep(QUIET_MS);
    const after = await cpuSeconds(harness.profile);
    return ((after - before) * 60_000) / QUIET_MS;
  } finally {
    await harness.close();
  }
}

const roots = [distRoot, ...(process.argv[2] ? [path.resolve(process.argv[2])] : [])];
for (let run = 1; run <= RUNS; run++) {
  for (const root of roots) {
    const perMinute = await measure(root);
    console.log(`${root}: ${perMinute.toFixed(2)} CPU seconds per minute of listening (run ${run})`);
  }
}
