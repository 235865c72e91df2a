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

test("notes carried by the earlier list show on their rows and under Missing, are edited in the window and go with the export", async () => {
  const carried = {
    ...COMPARISON,
    units: COMPARISON.units.map((unit, i) => ({ ...unit, note: [null, "Fan noisy; replaced 2026-03", "Spare for hall B"][i] })),
    missing: COMPARISON.missing.map((unit) => ({ ...unit, note: "Moved to the foyer" })),
  };
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"], comparisons: { [b64(EARLIER)]: carried } });
  const channel = await scan(page);
  await page.evaluate(({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })), { id: channel, units: NOW });
  await page.setInputFiles("#compare-file", { name: "site.xlsx", mimeType: "application/octet-stream", buffer: Buffer.from(EARLIER) });
  await until(page, () => document.querySelectorAll("#results .note").length === 2);
  const notes = () => page.$$eval("#results tr[data-key]", (trs) => trs.map((tr) => tr.querySelector(".note")?.textContent ?? null));
  assert.deepEqual(await notes(), [null, "Note: Fan noisy; replaced 2026-03", "Note: Spare for hall B"]);
  assert.equal(await text(page, "#missing-list li .note"), "Note: Moved to the foyer");

  const edit = async (n) => {
    await page.locator("#results tr[data-key]").nth(n).click({ button: "right", position: { x: 30, y: 10 } });
    await page.click("#row-menu [role=menuitem]:text-is('Edit note…')");
    await until(page, () => document.querySelector("#note-dialog").open);
  };
  // A new note, saved with Ctrl+Enter; the focus goes back to its row.
  await edit(0);
  assert.equal(await page.evaluate(() => document.activeElement.id), "note-text");
  assert.equal(await text(page, "#note-unit"), "ORB · 10.0.0.3 · 02:00:00:00:00:03");
  assert.deepEqual(await seriousViolations(page), [], "axe-core with the note editor open");
  await screenshot(page, "note", WIDE);
  await page.keyboard.type("Rack 2, top shelf");
  await page.keyboard.press("Control+Enter");
  await until(page, () => !document.querySelector("#note-dialog").open);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), NOW[0].key);
  // A carried note emptied is gone; Esc leaves a note as it was and the scan running.
  await edit(1);
  assert.equal(await page.inputValue("#note-text"), "Fan noisy; replaced 2026-03");
  await page.fill("#note-text", "  ");
  await page.click("#note-dialog button:text-is('Save')");
  await edit(2);
  await page.fill("#note-text", "changed my mind");
  await page.keyboard.press("Escape");
  await until(page, () => !document.querySelector("#note-dialog").open);
  assert.equal((await calls(page, "stop_scan")).length, 0);
  await until(page, () => document.querySelector("#results tr[data-key] .note")?.textContent === "Note: Rack 2, top shelf");
  assert.deepEqual(await notes(), ["Note: Rack 2, top shelf", null, "Note: Spare for hall B"]);

  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  assert.deepEqual((await calls(page, "export_csv"))[0].args.notes, { [NOW[0].key]: "Rack 2, top shelf", [NOW[2].key]: "Spare for hall B" });

  // Without the earlier list its notes go; the user's own stay.
  await page.click("#compare-end");
  await until(page, () => document.querySelectorAll("#results .note").length === 1);
  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 2);
  assert.deepEqual((await calls(page, "export_csv"))[1].args.notes, { [NOW[0].key]: "Rack 2, top shelf" });
  await closeClean(page);
});
