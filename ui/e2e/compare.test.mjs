// "Compare with…" in a real browser: the earlier list picked through the file
// input, the process's comparison (a fixture of the fake shell) shown as row
// marks, the missing units' group, the changes-only switch, the export and a refusal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { WAIT_MS } from "./harness.mjs";
import { calls, closeClean, device, ETHERNET, open, scan, screenshot, seriousViolations, SMALL, text, until, useBrowser, WIDE } from "./support.mjs";

useBrowser();

const EARLIER = "Product,IP Address,MAC Address,Interface,Firmware,Status\r\nORB,10.0.0.4,02:00:00:00:00:04,eth0,2.1,OK\r\n";
const FOREIGN = "name;address\r\nprinter;10.0.0.9\r\n";
const b64 = (text) => Buffer.from(text).toString("base64");

const NOW = [device("10.0.0.3"), device("10.0.0.4", { firmware: "2.3" }), device("10.0.0.5")];
const COMPARISON = {
  units: [
    { key: NOW[0].key, change: "new", earlierFirmware: null, earlierIps: null, mark: "New" },
    { key: NOW[1].key, change: "changed", earlierFirmware: "2.1", earlierIps: null, mark: "Firmware 2.1 → 2.3" },
    { key: NOW[2].key, change: "unchanged", earlierFirmware: null, earlierIps: null, mark: "Unchanged" },
  ],
  missing: [{ product: "Spire", ips: ["10.0.0.8"], mac: "02:00:00:00:00:08", firmware: "7.1", status: "OK" }],
  counts: { new: 1, changed: 1, unchanged: 1, missing: 1 },
};
const REFUSAL = 'Cannot compare with this file: line 1: the header is not an exported list ("name;address")';

/** The rows as shown: last octet of the first address and the row's mark, if any. */
const rows = (page) =>
  page.$$eval("#results tr:not(.spacer)", (trs) =>
    trs.map((tr) => [tr.querySelector(".ips .token").textContent.split(".")[3], tr.querySelector(".change")?.textContent ?? null]),
  );

test("an earlier list marks the units, groups the missing ones, filters to the changes and goes with the export", async () => {
  const page = await open({
    adapters: [ETHERNET],
    manual: ["start_scan"],
    comparisons: { [b64(EARLIER)]: COMPARISON, [b64(FOREIGN)]: REFUSAL },
  });
  const channel = await scan(page);
  await page.evaluate(
    ({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })),
    { id: channel, units: NOW },
  );
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 3);

  // The button opens the system's file dialog, for CSV files and workbooks.
  const [chooser] = await Promise.all([page.waitForEvent("filechooser", { timeout: WAIT_MS }), page.click("#compare-btn")]);
  assert.equal(await chooser.element().getAttribute("accept"), ".csv,.xlsx");
  await chooser.setFiles({ name: "site 2026-11.csv", mimeType: "text/csv", buffer: Buffer.from(EARLIER) });
  await until(page, () => !document.querySelector("#compare-bar").hidden);
  const [asked] = await calls(page, "compare_list");
  assert.equal(asked.args.earlier, b64(EARLIER));
  assert.deepEqual(asked.args.devices.map((unit) => unit.key), NOW.map((unit) => unit.key));
  assert.equal(await text(page, "#compare-text"), "Compared with site 2026-11.csv: 1 new, 1 changed (1 firmware), 1 unchanged, 1 missing.");
  await until(page, () => document.querySelectorAll("#results .change").length === 2);
  assert.deepEqual(await rows(page), [["3", "New"], ["4", "Firmware 2.1 → 2.3"], ["5", null]]);
  assert.equal(await page.isVisible("#missing"), true);
  assert.deepEqual(await page.$$eval("#missing-list li", (items) => items.map((item) => item.textContent)), [
    "Spire · 10.0.0.8 · 02:00:00:00:00:08 · Firmware 7.1",
  ]);
  await screenshot(page, "compare", WIDE);
  await screenshot(page, "compare", SMALL);
  assert.deepEqual(await seriousViolations(page), [], "axe-core while comparing");

  await page.check("#changes-only");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 2);
  assert.deepEqual(await rows(page), [["3", "New"], ["4", "Firmware 2.1 → 2.3"]]);
  assert.equal(await text(page, "#filter-count"), "2 of 3 units shown");

  // The export saves every unit, with the earlier file for the comparison's column.
  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  const [exported] = await calls(page, "export_csv");
  assert.equal(exported.args.earlier, b64(EARLIER));
  assert.equal(exported.args.devices.length, 3);

  // A unit found later: the comparison is asked again with it.
  await page.evaluate(
    ({ id, unit }) => window.__fake.send(id, { type: "device", device: unit, replaces: null }),
    { id: channel, unit: device("10.0.0.6") },
  );
  await until(page, () => window.__fake.calls("compare_list").length === 2);
  assert.equal((await calls(page, "compare_list"))[1].args.devices.length, 4);

  // A file this product did not write: the process's reason shows, and the comparison stays.
  await page.setInputFiles("#compare-file", { name: "printers.csv", mimeType: "text/csv", buffer: Buffer.from(FOREIGN) });
  await until(page, () => document.querySelector("#toast").classList.contains("error"));
  assert.equal(await text(page, "#toast-text"), REFUSAL);
  assert.match(await text(page, "#compare-text"), /^Compared with site 2026-11\.csv:/);

  // Ended: the plain list again, every unit and no marks, no missing group, an export without the column.
  await page.click("#compare-end");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 4);
  assert.equal(await page.locator("#results .change").count(), 0);
  assert.equal(await page.isVisible("#missing"), false);
  assert.equal(await page.isVisible("#compare-bar"), false);
  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 2);
  assert.equal((await calls(page, "export_csv"))[1].args.earlier, undefined);
  await closeClean(page);
});
