// The window's layout with a site that fills every kind of line: at the default
// size and wider nothing is cut or hidden behind a sideways scroll.
import { test } from "node:test";
import assert from "node:assert/strict";
import { WAIT_MS } from "./harness.mjs";
import { closeClean, device, ETHERNET, open, scan, screenshot, SMALL, summary, until, useBrowser, WIDE } from "./support.mjs";

useBrowser();

const EARLIER = "Product,IP Address,MAC Address,Interface,Firmware,Status\r\nORB,10.0.0.4,02:00:00:00:00:04,eth0,3.1,OK\r\n";
const b64 = (text) => Buffer.from(text).toString("base64");

// Every state a row can show, with the longest texts a site gives.
const SITE = [
  device("10.0.0.3", { firmware: "3.10", status: "OVERTEMP" }),
  device("10.0.0.4", { firmware: "3.10" }),
  device("10.0.0.5", { firmware: "3.9", status: "OVERTEMPERATURE" }),
  device("10.0.0.6", { product: "Spire", firmware: null }),
  device("10.0.0.7", { key: "ip:10.0.0.7", mac: null, product: "Unknown", firmware: null, status: null, starting: true, httpError: "timed out", server: "Korvo37-ORB/3.0" }),
  device("10.0.0.8", { product: "Spire", firmware: "7.1", status: "OK", answeringSlowly: true }),
  device("10.0.0.9", { product: "Spire", firmware: "7.1", status: "STARTING", starting: true, ips: ["10.0.0.9", "192.168.1.209"], interfaces: ["eth0", "apcli0"] }),
  device("192.168.250.7", { product: "Unknown", firmware: null, status: null, starting: true, unreachable: true, network: "10.0.0.0/24", server: "Korvo37-Spire/7.1", interfaces: [null] }),
];
const COMPARISON = {
  units: SITE.map((unit) => ({ key: unit.key, change: "unchanged", earlierFirmware: null, earlierIps: null, mark: "Unchanged" })).map((entry, index) =>
    index === 1 ? { ...entry, change: "changed", earlierFirmware: "3.1", mark: "Firmware 3.1 → 3.10" } : entry,
  ),
  missing: [],
  counts: { new: 0, changed: 1, unchanged: SITE.length - 1, missing: 0 },
};

/**
 * Every text the window shows that is cut: clipped by a box that hides its
 * overflow (an ellipsis included), or run out of its table cell over the next.
 * Also every box that scrolls sideways, shown or not.
 */
function cutTexts() {
  const found = [];
  const hiddenAway = (node) => node.closest(".visually-hidden, [hidden], option");
  const clips = (style) => style.overflowX !== "visible";
  const walker = document.createTreeWalker(document.querySelector("main"), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const owner = node.parentElement;
    // Text kept for assistive technology only sits in a box of a pixel.
    if (node.textContent.trim() === "" || hiddenAway(owner) || owner.getBoundingClientRect().width <= 1) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = Array.from(range.getClientRects()).filter((rect) => rect.width > 0 && rect.height > 0);
    if (rects.length === 0) continue;
    for (let box = owner; box && box !== document.body; box = box.parentElement) {
      const style = getComputedStyle(box);
      const cell = box.tagName === "TD" || box.tagName === "TH";
      if (!cell && !clips(style)) continue;
      const edge = box.getBoundingClientRect();
      const left = edge.left + box.clientLeft;
      const right = cell ? edge.right : left + box.clientWidth;
      if (rects.some((rect) => rect.left < left - 0.5 || rect.right > right + 0.5)) {
        found.push(`${node.textContent.trim().slice(0, 40)} (in ${box.tagName.toLowerCase()}.${box.className || box.id})`);
        break;
      }
      if (cell) break;
    }
    // An ellipsis cuts without the text's own box showing it.
    if (owner.scrollWidth > owner.clientWidth + 1 && clips(getComputedStyle(owner))) found.push(`${node.textContent.trim().slice(0, 40)} (ellipsis)`);
  }
  for (const box of document.querySelectorAll("main *")) {
    if (hiddenAway(box) || box.closest(".table-wrap") === box || box.getBoundingClientRect().width <= 1) continue;
    if (clips(getComputedStyle(box)) && box.scrollWidth > box.clientWidth + 1) found.push(`sideways scroll in ${box.tagName.toLowerCase()}.${box.className || box.id}`);
  }
  const page = document.scrollingElement;
  if (page.scrollWidth > page.clientWidth) found.push("the page scrolls sideways");
  return found;
}

test("at 560 × 760 and wider no heading, status or mark is cut, and nothing scrolls sideways", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"], comparisons: { [b64(EARLIER)]: COMPARISON } }, WIDE);
  const channel = await scan(page);
  await page.evaluate(({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })), {
    id: channel,
    units: SITE,
  });
  await page.evaluate(
    (done) => window.__fake.answer("start_scan", 0, done),
    summary({ total: 254, scanned: 254, found: SITE.length, outsideRange: [{ network: "172.16.4.0/23", units: 290 }], notChecked: 12 }),
  );
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 8 && !document.querySelector("#scan-notes").hidden);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser", { timeout: WAIT_MS }), page.click("#compare-btn")]);
  await chooser.setFiles({ name: "earlier.csv", mimeType: "text/csv", buffer: Buffer.from(EARLIER) });
  await until(page, () => document.querySelectorAll("#results .change").length === 1);

  for (const size of [WIDE, { width: 700, height: 760 }, { width: 900, height: 760 }, { width: 1000, height: 760 }, { width: 1200, height: 800 }, { width: 1400, height: 900 }]) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(await page.evaluate(cutTexts), [], `cut at ${size.width} × ${size.height}`);
  }
  // The comparison's mark has a line of its own, clear of the address's interface.
  await page.setViewportSize(WIDE);
  const overlaps = await page.evaluate(() => {
    const mark = document.querySelector("#results .change").getBoundingClientRect();
    return Array.from(document.querySelectorAll("#results .via"))
      .map((via) => via.getBoundingClientRect())
      .filter((via) => via.width > 0 && !(via.right <= mark.left || via.left >= mark.right || via.bottom <= mark.top || via.top >= mark.bottom)).length;
  });
  assert.equal(overlaps, 0);
  await screenshot(page, "site", WIDE);
  await screenshot(page, "site", { width: 1000, height: 760 });
  await closeClean(page);
});

test("at 440 × 600 the folded form shows the range scanned", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] }, SMALL);
  await scan(page);
  await until(page, () => !document.querySelector("#form-summary").hidden);
  const shown = await page.evaluate(() => {
    const summary = document.querySelector("#form-summary");
    const range = document.createRange();
    range.selectNodeContents(summary);
    const text = range.getBoundingClientRect();
    const box = summary.getBoundingClientRect();
    return { text: summary.textContent, inside: text.right <= box.right + 0.5 && summary.scrollWidth <= summary.clientWidth + 1 };
  });
  assert.deepEqual(shown, { text: "192.168.1.1 to 192.168.1.254 on Ethernet (192.168.1.10)", inside: true });
  assert.deepEqual(await page.evaluate(cutTexts), []);
  await screenshot(page, "folded", SMALL);
  await closeClean(page);
});

test("at 440 × 600 the rows' texts stay inside their cells", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] }, SMALL);
  const channel = await scan(page);
  await page.evaluate(({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })), {
    id: channel,
    units: [...SITE, device("10.0.0.10", { firmware: "3.1.0-β2" })],
  });
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 9);
  assert.deepEqual(await page.evaluate(cutTexts), []);
  await closeClean(page);
});

test("from the filter, Tab reaches the list in a few steps; arrow keys move inside the counts and along a row", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] }, WIDE);
  const channel = await scan(page);
  await page.evaluate(({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })), {
    id: channel,
    units: SITE,
  });
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 8);
  await page.focus("#filter");
  const path = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    const where = await page.evaluate(() => {
      const active = document.activeElement;
      return active.closest("tr[data-key]") ? "row" : active.id || active.className;
    });
    path.push(where);
    if (where === "row") break;
  }
  assert.deepEqual(path, ["attention-only", "count-btn", "sort-btn", "row"]);

  // Along the first row: its buttons, then back to the row; down to the next row.
  const along = [];
  for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft", "ArrowLeft", "ArrowDown"]) {
    await page.keyboard.press(key);
    along.push(await page.evaluate(() => (document.activeElement.tagName === "TR" ? `row ${document.activeElement.dataset.key}` : document.activeElement.getAttribute("aria-label"))));
  }
  assert.deepEqual(along, ["Copy 10.0.0.3", "Open 10.0.0.3 in the browser", "Copy 10.0.0.3", `row ${SITE[0].key}`, `row ${SITE[1].key}`]);

  // The summary's counts: one stop, the arrow keys move between them.
  const counts = await page.evaluate(() => Array.from(document.querySelectorAll(".count-btn"), (b) => b.textContent));
  await page.focus(".count-btn[tabindex='0']");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), counts[1]);
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), counts.at(-1));
  await closeClean(page);
});

test("listening with nothing arriving runs no animation, and none at all with reduced motion", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] }, WIDE);
  const channel = await scan(page);
  await page.evaluate((done) => window.__fake.answer("start_scan", 0, done), summary({ total: 254, scanned: 254, listening: true }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Stop listening");
  const running = () => page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
  assert.equal(await running(), 0);
  // A unit arrives: one short flash, then stillness again.
  await page.evaluate((id) => window.__fake.send(id, { type: "device", device: { key: "a", mac: "02:00:00:00:00:AA", ips: ["192.168.1.20"], interface: "eth0", product: "ORB", firmware: "3.2.1", status: "OK", starting: false, byDiscovery: true, bySweep: false }, replaces: null }), channel);
  await until(page, () => document.getAnimations().some((a) => a.playState === "running"));
  await until(page, () => document.getAnimations().every((a) => a.playState !== "running"));

  // Reduced motion: a scan searching without a range shows a still bar.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.click("#scan-btn");
  await page.click("#form-summary");
  await page.fill("#ip-start", "");
  await page.fill("#ip-end", "");
  await page.click("#scan-btn");
  await until(page, () => document.querySelector("#bar").classList.contains("indeterminate"));
  assert.equal(await running(), 0);
  await closeClean(page);
});
