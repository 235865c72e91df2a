// Acting on several rows in a real browser: choosing them with the mouse and the
// keys, what the row menu and the export then do with them, the selection kept
// across sorting, filtering and a long list's windowing, and Check again, which
// scans the chosen units' addresses and merges what it finds into the list.
import { test } from "node:test";
import assert from "node:assert/strict";
import { calls, closeClean, device, drawn, ETHERNET, open, scan, screenshot, seriousViolations, summary, text, until, useBrowser, WIDE } from "./support.mjs";

useBrowser();

/** Units 10.80.0.1 to .n, ORB and Spire by turns. */
const units = (n) => Array.from({ length: n }, (_, i) => device(`10.80.0.${i + 1}`, { product: i % 2 ? "Spire" : "ORB" }));

/** A page in the middle of a scan that has found the units given, all of them shown. */
async function listed(list, config = {}) {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"], ...config });
  const channel = await scan(page);
  await page.evaluate(
    ({ id, list }) => list.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })),
    { id: channel, list },
  );
  await until(page, (n) => document.querySelectorAll("#results tr[data-key]").length === n || document.querySelector("table").getAttribute("aria-rowcount") === String(n + 1), list.length);
  return { page, channel };
}

/** The last octet of each selected row in the page, in order. */
const selectedRows = (page) =>
  page.$$eval('#results tr[aria-selected="true"]', (trs) => trs.map((tr) => Number(tr.querySelector(".ips .token").textContent.split(".")[3])));
const row = (page, n, network = 0) => page.locator(`#results tr[data-key="${device(`10.80.${network}.${n}`).key}"]`);
/** A press on the row's product cell, clear of its buttons. */
const pick = (page, n, modifiers = []) => row(page, n).click({ position: { x: 30, y: 10 }, modifiers });
const menu = (page) => page.$$eval("#row-menu [role=menuitem]", (items) => items.map((item) => `${item.textContent}${item.disabled ? " (disabled)" : ""}`));

async function runMenu(page, n, label) {
  await row(page, n).click({ button: "right", position: { x: 30, y: 10 } });
  await page.click(`#row-menu [role=menuitem]:text-is('${label}')`);
}

test("click, Shift+click and Ctrl+click choose rows; copying and the export take every chosen unit; sorting and filtering keep them", async () => {
  const { page } = await listed(units(8));
  // Every row of the grid says whether it is selected.
  assert.deepEqual(await page.$$eval("#results tr[data-key]", (trs) => trs.map((tr) => tr.getAttribute("aria-selected"))), Array(8).fill("false"));
  assert.ok(await page.isHidden("#selection-tools"));
  const top = await row(page, 1).evaluate((tr) => tr.getBoundingClientRect().top);

  await pick(page, 2);
  await drawn(page);
  assert.equal(await row(page, 1).evaluate((tr) => tr.getBoundingClientRect().top), top, "the rows stay in place as a selection starts");
  await pick(page, 5, ["Shift"]);
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [2, 3, 4, 5]);
  await pick(page, 3, ["Control"]);
  await pick(page, 8, ["Control"]);
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [2, 4, 5, 8]);
  assert.equal(await text(page, "#selection-count"), "4 selected");
  // Shift+click took no text with it.
  assert.equal(await page.evaluate(() => document.getSelection().toString()), "");
  assert.deepEqual(await seriousViolations(page), [], "axe-core with a selection");

  // Sorted by product, then narrowed to the Spires, then shown whole again: the same four units.
  await page.click("th.col-product button");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [5, 2, 4, 8]);
  await page.fill("#filter", "spire");
  await until(page, () => document.querySelectorAll("#results tr[data-key]").length === 4);
  assert.deepEqual(await selectedRows(page), [2, 4, 8]);
  assert.equal(await text(page, "#selection-count"), "4 selected");

  // The menu of a chosen row copies every chosen unit, hidden by the filter or not, in the list's order.
  await runMenu(page, 4, "Copy IP");
  await until(page, () => window.__fake.calls("copy_text").length === 1);
  assert.deepEqual((await calls(page, "copy_text"))[0].args, { text: "10.80.0.5\n10.80.0.2\n10.80.0.4\n10.80.0.8" });
  assert.equal(await text(page, "#toast-text"), "Copied 4 IP addresses");
  await runMenu(page, 4, "Copy MAC");
  await until(page, () => window.__fake.calls("copy_text").length === 2);
  assert.equal((await calls(page, "copy_text"))[1].args.text, ["05", "02", "04", "08"].map((d) => `02:00:00:00:00:${d}`).join("\n"));
  // A row outside the selection acts for itself alone.
  await runMenu(page, 6, "Copy IP");
  await until(page, () => window.__fake.calls("copy_text").length === 3);
  assert.deepEqual((await calls(page, "copy_text"))[2].args, { text: "10.80.0.6" });

  await page.click("#export-selection");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  assert.deepEqual((await calls(page, "export_csv"))[0].args.devices.map((unit) => unit.ips[0]), ["10.80.0.5", "10.80.0.2", "10.80.0.4", "10.80.0.8"]);
  assert.match(await text(page, "#toast-text"), /^Saved 4 units to /);
  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 2);
  assert.equal((await calls(page, "export_csv"))[1].args.devices.length, 8);

  await screenshot(page, "selection", WIDE);
  // A plain click chooses that row alone; Clear selection lets go of it.
  await page.fill("#filter", "");
  await pick(page, 7);
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [7]);
  await page.click("#clear-selection");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), []);
  assert.ok(await page.isHidden("#export-selection"));
  assert.ok(await page.isHidden("#clear-selection"));
  await closeClean(page);
});

test("from the keyboard: arrows alone only move, Shift+arrows and Space choose, Ctrl+A takes the rows shown, Esc lets go and then stops the scan", async () => {
  const { page } = await listed(units(8));
  await page.focus(`#results tr[data-key="${device("10.80.0.3").key}"]`);
  await page.keyboard.press("ArrowDown");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), []);
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Shift+ArrowDown");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [4, 5, 6]);
  // Back up past the anchor: the range turns around it.
  for (let i = 0; i < 3; i++) await page.keyboard.press("Shift+ArrowUp");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [3, 4]);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press(" ");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [3, 4, 6]);

  await page.fill("#filter", "orb");
  await page.focus(`#results tr[data-key="${device("10.80.0.1").key}"]`);
  await page.keyboard.press("Control+a");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [1, 3, 5, 7]);
  await page.fill("#filter", "");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), [1, 3, 4, 5, 6, 7]);

  await page.focus(`#results tr[data-key="${device("10.80.0.1").key}"]`);
  await page.keyboard.press("Escape");
  await drawn(page);
  assert.deepEqual(await selectedRows(page), []);
  assert.equal((await calls(page, "stop_scan")).length, 0, "the first Esc let go of the selection only");
  await page.keyboard.press("Escape");
  await until(page, () => window.__fake.calls("stop_scan").length === 1);
  await closeClean(page);
});

test("a long list keeps the selection on rows that leave the page and come back", async () => {
  const { page } = await listed(units(250).concat(units(250).map((unit, i) => device(`10.80.1.${i + 1}`))));
  await pick(page, 1);
  await page.$eval(".table-wrap", (wrap) => (wrap.scrollTop = wrap.scrollHeight));
  await drawn(page);
  await row(page, 250, 1).waitFor();
  await row(page, 250, 1).click({ position: { x: 30, y: 10 }, modifiers: ["Shift"] });
  await drawn(page);
  assert.equal(await text(page, "#selection-count"), "500 selected");
  assert.equal(await page.locator('#results tr[data-key][aria-selected="false"]').count(), 0);
  await page.$eval(".table-wrap", (wrap) => (wrap.scrollTop = 0));
  await drawn(page);
  await drawn(page);
  assert.equal(await page.locator('#results tr[data-key][aria-selected="false"]').count(), 0);
  assert.ok((await page.locator('#results tr[aria-selected="true"]').count()) < 500, "rows out of view are not in the page");
  await closeClean(page);
});

test("Check again scans the chosen units' addresses without discovery and merges what answers into the list", async () => {
  const list = units(6);
  list[2] = device("10.80.0.3", { ips: ["10.80.0.3", "192.168.7.3"], starting: true, status: null });
  const { page } = await listed(list);
  // Not while the scan runs.
  await row(page, 3).click({ button: "right", position: { x: 30, y: 10 } });
  assert.deepEqual((await menu(page)).slice(3), ["Check again (disabled)", "Edit note…"]);
  await page.keyboard.press("Escape");
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ found: 6, total: 254, scanned: 254 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");

  await pick(page, 3);
  await pick(page, 5, ["Control"]);
  await runMenu(page, 5, "Check again");
  await until(page, () => window.__fake.calls("start_scan").length === 2);
  const { onEvent: channel, ...args } = (await calls(page, "start_scan"))[1].args;
  assert.deepEqual(args, { start: "10.80.0.3, 192.168.7.3, 10.80.0.5", end: "", adapter: "192.168.1.10", listen: false, discovery: false });
  assert.equal(await text(page, "#progress-text"), "Checking 2 units again…");
  assert.equal(await text(page, "#scan-btn"), "Stop");

  // The rebooted unit answers ready; nothing is cleared, nothing else changes.
  const ready = device("10.80.0.3", { ips: ["10.80.0.3", "192.168.7.3"], bySweep: true });
  await page.evaluate(({ id, unit }) => window.__fake.send(id, { type: "device", device: unit, replaces: null }), { id: channel, unit: ready });
  await until(page, () => document.querySelector("#results tr[data-key] .starting") === null);
  assert.equal(await page.locator("#results tr[data-key]").count(), 6);
  await page.evaluate((s) => window.__fake.answer("start_scan", 1, s), summary({ found: 1, total: 3, scanned: 3, searched: [] }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  assert.equal(await text(page, "#progress-text"), "Checked again: 1 of 2 units answered");
  assert.deepEqual(await selectedRows(page), [3, 5], "the selection stays");

  // One row alone, stopped; a refusal shows and leaves the status as it was.
  await runMenu(page, 6, "Check again");
  await until(page, () => window.__fake.calls("start_scan").length === 3);
  assert.equal((await calls(page, "start_scan"))[2].args.start, "10.80.0.6");
  await page.click("#scan-btn");
  await until(page, () => window.__fake.calls("stop_scan").length === 1);
  await page.evaluate((s) => window.__fake.answer("start_scan", 2, s), summary({ found: 0, total: 1, scanned: 0, cancelled: true }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  assert.equal(await text(page, "#progress-text"), "Check stopped: 0 of 1 unit answered");
  await runMenu(page, 6, "Check again");
  await until(page, () => window.__fake.calls("start_scan").length === 4);
  await page.evaluate(() => window.__fake.fail("start_scan", 3, "The adapter went away"));
  await until(page, () => document.querySelector("#toast-text").textContent === "The adapter went away");
  assert.equal(await text(page, "#scan-btn"), "Scan");
  assert.equal(await page.locator("#results tr[data-key]").count(), 6);
  assert.equal(await text(page, "#progress-text"), "Check stopped: 0 of 1 unit answered");
  await closeClean(page);
});
