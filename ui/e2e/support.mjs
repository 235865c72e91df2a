// What the browser tests share: the fake site's records, opening the page,
// waiting on it, screenshots and a clean close.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { startHarness, screenshotRoot, uiRoot, WAIT_MS } from "./harness.mjs";

export const WIDE = { width: 560, height: 760 };
export const SMALL = { width: 440, height: 600 };

export const ETHERNET = {
  name: "Ethernet",
  ip: "192.168.1.10",
  prefix: 24,
  range: { first: "192.168.1.1", last: "192.168.1.254", count: 254 },
  note: null,
  isVirtual: false,
};

export function summary(overrides) {
  return {
    found: 0,
    starting: 0,
    unreachable: 0,
    scanned: 0,
    total: 0,
    elapsedMs: 4123,
    cancelled: false,
    searched: ["Ethernet (192.168.1.10)"],
    searchErrors: [],
    listening: false,
    ...overrides,
  };
}

/**
 * A unit as the process sends it. Unless told otherwise, it answered with its
 * one interface at every address; `legacy` drops the keys an older process
 * does not send.
 */
export function device(ip, overrides = {}) {
  const [, , c, d] = ip.split(".").map((n) => Number(n).toString(16).toUpperCase().padStart(2, "0"));
  const mac = `02:00:00:00:${c}:${d}`;
  const unit = {
    key: mac,
    mac,
    ips: [ip],
    interface: "eth0",
    product: "ORB",
    firmware: "3.2.1",
    status: "OK",
    starting: false,
    byDiscovery: true,
    bySweep: false,
    ...overrides,
  };
  unit.interfaces = overrides.interfaces ?? unit.ips.map(() => unit.interface);
  unit.unreachable = overrides.unreachable ?? false;
  unit.network = overrides.network ?? null;
  return unit;
}

export function legacy(unit) {
  const older = { ...unit };
  for (const key of ["interfaces", "unreachable", "network"]) delete older[key];
  return older;
}

let harness;

/** Starts the browser before a file's tests and closes it after them; call once at a test file's top. */
export function useBrowser() {
  before(async () => {
    harness = await startHarness();
    await mkdir(screenshotRoot, { recursive: true });
  });
  after(async () => {
    await harness?.close();
  });
}

export async function open(config, viewport = WIDE) {
  const page = await harness.open(config, viewport);
  await page.locator("#adapter option").first().waitFor({ state: "attached" });
  return page;
}

/** Fails the test on script errors and content-security-policy violations. */
export async function closeClean(page) {
  const violations = await page.evaluate(() => window.__violations);
  const errors = page.errors;
  await page.close();
  assert.deepEqual(violations, [], "content-security-policy violations");
  assert.deepEqual(errors, [], "page errors");
}

export const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: WAIT_MS });
/** Waits until the page has drawn a frame after the last input: the list renders in the next one. */
export const drawn = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
export const text = (page, selector) => page.locator(selector).textContent();
export const calls = (page, name) => page.evaluate((n) => window.__fake.calls(n), name);

const axeSource = await readFile(path.join(uiRoot, "node_modules", "axe-core", "axe.min.js"), "utf8");

/** axe-core's violations of impact serious or critical, as "rule: target" lines. */
export async function seriousViolations(page) {
  // Evaluated through the debugging protocol, which the page's script policy does not govern.
  await page.evaluate(`${axeSource};0`);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(" ")}`));
  });
  return found;
}

export async function screenshot(page, name, viewport) {
  await page.setViewportSize(viewport);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await page.screenshot({ path: path.join(screenshotRoot, `${name}-${viewport.width}x${viewport.height}.png`) });
}

/** Starts a scan with the fields as they are; answers the start_scan call's channel id. */
export async function scan(page) {
  const before = (await calls(page, "start_scan")).length;
  await page.click("#scan-btn");
  await until(page, (n) => window.__fake.calls("start_scan").length > n, before);
  return (await calls(page, "start_scan")).at(-1).args.onEvent;
}

