// The built page in a real browser, against the fake shell.
import { test } from "node:test";
import assert from "node:assert/strict";
import { calls, closeClean, device, ETHERNET, open, scan, screenshot, SMALL, summary, text, until, useBrowser, WIDE } from "./support.mjs";

useBrowser();

test("the page loads with its version, the first adapter and that adapter's range", async () => {
  const page = await open({ adapters: [ETHERNET] });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  assert.equal(await text(page, "#version"), "v2.0.0");
  assert.equal(await text(page, "#adapter option"), "Ethernet: 192.168.1.10/24");
  assert.equal(await page.inputValue("#ip-start"), "192.168.1.1");
  assert.equal(await page.inputValue("#ip-end"), "192.168.1.254");
  assert.equal(await text(page, "#range-hint"), "Auto-discovery, plus a direct check of 254 addresses: 192.168.1.1 to 192.168.1.254");
  const logo = await page.evaluate(() => {
    const img = document.querySelector(".logo");
    return { loaded: img.complete && img.naturalWidth, width: img.getBoundingClientRect().width };
  });
  assert.deepEqual(logo, { loaded: 920, width: 230 });
  await screenshot(page, "start", WIDE);
  await screenshot(page, "start", SMALL);

  // At the smallest window the range fields stay side by side and the select gives way first.
  const narrow = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    return { startTop: box("#ip-start").top, endTop: box("#ip-end").top, refresh: box("#refresh-adapters").width, scroll: document.documentElement.scrollWidth };
  });
  assert.equal(narrow.startTop, narrow.endTop);
  assert.equal(narrow.refresh, 40);
  assert.equal(narrow.scroll, SMALL.width);
  await closeClean(page);
});

test("quick typing with answers out of order leaves the hint of the last keystroke", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["plan_range"] });
  await page.fill("#ip-end", "");
  await page.fill("#ip-start", "");
  await page.locator("#ip-start").pressSequentially("10.0.0.9");
  const sent = await calls(page, "plan_range");
  assert.equal(sent.at(-1).args.start, "10.0.0.9");
  assert.ok(sent.length >= 10, `one request per keystroke, got ${sent.length}`);

  // The newest answer comes first; every older one, refusals included, arrives after it.
  await page.evaluate((count) => {
    window.__fake.answer("plan_range", count - 1, { first: "10.0.0.9", last: "10.0.0.9", count: 1 });
    for (let i = count - 2; i >= 0; i--) {
      if (i % 2) window.__fake.fail("plan_range", i, 'Start address "10.0." is not a valid IP address (example: 192.168.1.10).');
      else window.__fake.answer("plan_range", i, { first: "10.0.0.1", last: "10.0.0.254", count: 254 });
    }
  }, sent.length);
  // The newest answer shows; the older ones are handled in promise reactions, which all run before
  // the page's next task, so one task later none of them can change the hint any more.
  await until(page, () => document.querySelector("#range-hint").textContent.includes("1 address: 10.0.0.9"));
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
  assert.equal(await text(page, "#range-hint"), "Auto-discovery, plus a direct check of 1 address: 10.0.0.9");
  assert.equal(await page.getAttribute("#range-hint", "class"), "hint");
  assert.equal(await page.getAttribute("#ip-start", "aria-invalid"), "false");
  await closeClean(page);
});

test("a refused range marks both fields and the hint as errors", async () => {
  const page = await open({ adapters: [ETHERNET] });
  await page.fill("#ip-end", "5");
  await page.fill("#ip-start", "192.168.1.10");
  await until(page, () => document.querySelector("#range-hint").classList.contains("error"));
  assert.equal(await text(page, "#range-hint"), "The end address must not come before the start address.");
  assert.equal(await page.getAttribute("#ip-end", "aria-invalid"), "true");
  await page.click("#scan-btn");
  await until(page, () => document.activeElement?.id === "ip-start");
  assert.equal((await calls(page, "start_scan")).length, 0);
  await screenshot(page, "refused-range", WIDE);
  await closeClean(page);
});

test("leaving the start field expands a network into its first and last address", async () => {
  const page = await open({ adapters: [ETHERNET] });
  await page.fill("#ip-end", "");
  await page.fill("#ip-start", "192.168.7.0/24");
  await page.press("#ip-start", "Tab");
  await until(page, () => document.querySelector("#ip-end").value !== "");
  assert.equal(await page.inputValue("#ip-start"), "192.168.7.1");
  assert.equal(await page.inputValue("#ip-end"), "192.168.7.254");
  assert.equal(await text(page, "#range-hint"), "Auto-discovery, plus a direct check of 254 addresses: 192.168.7.1 to 192.168.7.254");
  await closeClean(page);
});

test("a list of ranges is named part by part, stays as typed when the field is left, and goes to the scan whole", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  await page.fill("#ip-end", "");
  await page.fill("#ip-start", "10.77.0.10-14, 10.78.0.0/24,10.77.0.12");
  await page.press("#ip-start", "Tab");
  await until(page, () => document.querySelector("#range-hint").textContent.includes("ranges"));
  assert.equal(await text(page, "#range-hint"), "Auto-discovery, plus a direct check of 259 addresses in 3 ranges: 10.77.0.10-10.77.0.14, 10.77.0.12, 10.78.0.1-10.78.0.254");
  assert.equal(await page.inputValue("#ip-start"), "10.77.0.10-14, 10.78.0.0/24,10.77.0.12");
  const channel = await scan(page);
  assert.deepEqual((await calls(page, "start_scan"))[0].args, {
    start: "10.77.0.10-14, 10.78.0.0/24,10.77.0.12",
    end: "",
    adapter: "192.168.1.10",
    listen: true,
    onEvent: channel,
  });
  assert.equal(await text(page, "#form-summary"), "10.77.0.10-10.77.0.14, 10.77.0.12, 10.78.0.1-10.78.0.254 on Ethernet (192.168.1.10)");
  await closeClean(page);
});

test("Stop during the sweep waits for the cancelled answer and keeps the bar where it was", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  const channel = await scan(page);
  const started = (await calls(page, "start_scan")).at(-1).args;
  assert.deepEqual(started, { start: "192.168.1.1", end: "192.168.1.254", adapter: "192.168.1.10", listen: true, onEvent: channel });

  await page.evaluate((id) => window.__fake.send(id, { type: "progress", scanned: 98, total: 254, waiting: ["192.168.1.97"] }), channel);
  assert.equal(
    await text(page, "#progress-text"),
    "Searching… 98 of 254 addresses checked · 0 units found · Waiting for 192.168.1.97 (answering slowly)",
  );
  await page.evaluate((id) => window.__fake.send(id, { type: "progress", scanned: 100, total: 254, waiting: [] }), channel);
  assert.equal(await text(page, "#progress-text"), "Searching… 100 of 254 addresses checked · 0 units found");
  assert.equal(await page.evaluate(() => document.querySelector("#bar-fill").style.width), "39%");
  await screenshot(page, "sweeping", WIDE);

  await page.click("#scan-btn");
  await until(page, () => window.__fake.calls("stop_scan").length === 1);
  assert.equal(await text(page, "#scan-btn"), "Stop");
  assert.ok(await page.isDisabled("#ip-start"));

  await page.evaluate(
    (s) => window.__fake.answer("start_scan", -1, s),
    summary({ scanned: 110, total: 254, cancelled: true }),
  );
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  assert.equal(await text(page, "#progress-text"), "Stopped: 0 units found so far, 110 of 254 addresses checked.");
  assert.equal(await page.getAttribute("#progress-text", "class"), "progress-text");
  assert.equal(await page.evaluate(() => document.querySelector("#bar-fill").style.width), "39%");
  assert.equal(await text(page, "#empty"), "Stopped. No units found so far.");
  assert.ok(!(await page.isDisabled("#ip-start")));
  assert.equal(await page.getAttribute("#scan-btn", "class"), "btn");
  await closeClean(page);
});

test("Stop listening turns the page idle at once with the scan's own time", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  await page.fill("#ip-start", "");
  await page.fill("#ip-end", "");
  await scan(page);
  assert.ok(await page.evaluate(() => document.querySelector("#bar").classList.contains("indeterminate")));
  await page.evaluate((s) => window.__fake.answer("start_scan", -1, s), summary({ listening: true }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Stop listening");
  assert.equal(await text(page, "#progress-text"), "Scan complete: 0 units found. Listening for more units…");
  assert.equal(await page.locator("#empty div").textContent(), "No ORB or Spire units found yet.");
  await screenshot(page, "listening-advice", WIDE);
  await screenshot(page, "listening-advice", SMALL);

  await page.click("#scan-btn");
  assert.equal(await text(page, "#scan-btn"), "Scan");
  assert.equal(await text(page, "#progress-text"), "Scan complete: 0 units found in 4.1 s.");
  assert.equal((await calls(page, "stop_scan")).length, 1);
  await closeClean(page);
});

test("many rows scroll inside the table under a sticky header while the form stays put", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  const channel = await scan(page);
  // Arrive in a shuffled order; the table shows them by address.
  const order = Array.from({ length: 300 }, (_, i) => (i * 97) % 300);
  await page.evaluate(
    ({ id, events }) => events.forEach((event) => window.__fake.send(id, event)),
    {
      id: channel,
      events: order.map((i) => ({
        type: "device",
        device: device(`192.168.${1 + Math.floor(i / 250)}.${(i % 250) + 1}`, {
          product: ["ORB", "Spire", "Unknown"][i % 3],
          starting: i % 7 === 0,
          status: i % 5 === 0 ? "UPDATING" : "OK",
        }),
        replaces: null,
      })),
    },
  );
  await until(page, () => document.querySelectorAll("#results tr").length === 300);
  const firstIps = await page.$$eval("#results tr td.ips .value:first-child .token", (spans) =>
    spans.slice(0, 3).map((s) => s.textContent),
  );
  assert.deepEqual(firstIps, ["192.168.1.1", "192.168.1.2", "192.168.1.3"]);
  assert.ok(!(await page.isDisabled("#export-btn")));
  assert.ok(await page.isHidden("#empty"));
  const stripes = await page.$$eval("#results tr:nth-child(-n+4) td:first-child", (cells) =>
    cells.map((cell) => getComputedStyle(cell).backgroundColor),
  );
  assert.deepEqual(stripes, ["rgba(0, 0, 0, 0)", "rgb(248, 250, 252)", "rgba(0, 0, 0, 0)", "rgb(248, 250, 252)"]);

  for (const viewport of [WIDE, SMALL]) {
    await page.setViewportSize(viewport);
    const geometry = await page.evaluate(async () => {
      const wrap = document.querySelector(".table-wrap");
      const th = document.querySelector("th");
      const button = document.querySelector("#scan-btn");
      const buttonTop = button.getBoundingClientRect().top;
      wrap.scrollTop = wrap.scrollHeight;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return {
        scrolled: wrap.scrollTop,
        wrapTop: wrap.getBoundingClientRect().top,
        headerTop: th.getBoundingClientRect().top,
        buttonMoved: button.getBoundingClientRect().top - buttonTop,
        pageScroll: document.scrollingElement.scrollTop,
      };
    });
    assert.ok(geometry.scrolled > 1000, `table scrolled by ${geometry.scrolled}`);
    assert.ok(Math.abs(geometry.headerTop - geometry.wrapTop) <= 2, JSON.stringify(geometry));
    assert.equal(geometry.buttonMoved, 0);
    assert.equal(geometry.pageScroll, 0);
    await screenshot(page, "many-rows", viewport);
  }
  await closeClean(page);
});

test("row buttons copy and open, and a long export error wraps inside the window", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"] });
  const channel = await scan(page);
  await page.evaluate(
    ({ id, events }) => events.forEach((event) => window.__fake.send(id, event)),
    {
      id: channel,
      events: [
        { type: "device", device: device("192.168.1.20", { ips: ["192.168.1.20", "10.0.0.20"] }), replaces: null },
        { type: "device", device: device("192.168.1.30", { key: "ip:192.168.1.30", mac: null, starting: true, interface: null, firmware: null, status: null, product: "Unknown" }), replaces: null },
      ],
    },
  );
  await page.evaluate((s) => window.__fake.answer("start_scan", -1, s), summary({ total: 254, scanned: 254 }));
  await until(page, () => document.querySelectorAll("#results tr").length === 2);
  assert.equal(await text(page, "#progress-text"), "Scan complete: 2 units found (1 starting up) in 4.1 s, 254 addresses checked.");
  await screenshot(page, "finished", WIDE);

  await page.click('#results tr:first-child .mac + .row-btn');
  await until(page, () => !document.querySelector("#toast").hidden);
  assert.equal(await text(page, "#toast"), "Copied 02:00:00:00:01:14");
  await page.click('#results tr:first-child button[data-action="open"]');
  await until(page, () => window.__fake.calls("open_unit").length === 1);
  assert.deepEqual((await calls(page, "open_unit"))[0].args, { ip: "192.168.1.20" });
  assert.equal(await page.locator('#results tr:nth-child(2) button[data-action="open"]').count(), 0);

  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  const exported = (await calls(page, "export_csv"))[0].args;
  assert.deepEqual(exported.devices.map((d) => d.ips[0]), ["192.168.1.20", "192.168.1.30"]);
  assert.match(exported.fileName, /^Korvo 37 units 192\.168\.1\.0-24 \d{4}-\d{2}-\d{2} \d{4}\.csv$/);
  const folder = "/home/user/" + "a-very-long-folder-name-without-any-spaces-".repeat(6);
  await page.evaluate(
    (message) => window.__fake.fail("export_csv", 0, message),
    `Could not save ${folder}Korvo 37 units.csv: Permission denied (os error 13)`,
  );
  await until(page, () => document.querySelector("#toast").classList.contains("error"));
  for (const viewport of [WIDE, SMALL]) {
    await page.setViewportSize(viewport);
    const box = await page.locator("#toast").boundingBox();
    assert.ok(box.x >= 19 && box.x + box.width <= viewport.width - 19, `toast ${JSON.stringify(box)} in ${viewport.width}`);
    assert.ok(box.height > 40, `toast wraps: ${box.height}`);
    await screenshot(page, "long-toast", viewport);
  }
  // An error stays until it is dismissed.
  await page.click("#toast-close");
  assert.ok(await page.isHidden("#toast"));
  await closeClean(page);
});

test("a stored record restores the form; one naming a vanished adapter does not", async () => {
  const wifi = { ...ETHERNET, name: "Wi-Fi", ip: "10.1.2.3", prefix: 16, note: "large /16 network, pre-filled with this /24", range: { first: "10.1.2.1", last: "10.1.2.254", count: 254 } };
  const stored = { adapter: "10.1.2.3", start: "10.1.2.50", end: "60", listen: false };
  let page = await open({ adapters: [ETHERNET, wifi], lastScan: stored });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  assert.equal(await page.inputValue("#adapter"), "10.1.2.3");
  assert.equal(await text(page, "#adapter option:nth-child(2)"), "Wi-Fi: 10.1.2.3/16 (large /16 network, pre-filled with this /24)");
  assert.equal(await page.inputValue("#ip-start"), "10.1.2.50");
  assert.equal(await page.inputValue("#ip-end"), "60");
  assert.equal(await page.isChecked("#keep-listening"), false);
  await closeClean(page);

  page = await open({ adapters: [ETHERNET], lastScan: stored });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  assert.equal(await page.inputValue("#ip-start"), "192.168.1.1");
  assert.equal(await page.isChecked("#keep-listening"), true);
  await closeClean(page);
});

test("without adapters the hint says what to do, Scan says once that nothing can be searched, and an adapter that comes up is listed by itself", async () => {
  const page = await open({ adapters: [], manual: ["start_scan"] });
  assert.ok(await page.isDisabled("#adapter"));
  assert.equal(await text(page, "#adapter option"), "No active network connection found");
  assert.equal(await text(page, "#range-hint"), "Connect this computer to the same network as the units: its adapter appears here once connected.");
  await screenshot(page, "no-adapters", SMALL);

  await page.fill("#ip-start", "");
  await page.fill("#ip-end", "");
  await scan(page);
  await page.evaluate(
    (s) => window.__fake.answer("start_scan", 0, s),
    summary({ searched: [], listening: true, searchErrors: ["No network connection to search."] }),
  );
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  assert.equal(await text(page, "#progress-text"), "Scan complete: 0 units found in 4.1 s.");
  const said = await page.evaluate(() => document.body.innerText.split("No network connection to search.").length - 1);
  assert.equal(said, 1);
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /Listening/);

  await page.evaluate((adapter) => window.__fake.setAdapters([adapter]), ETHERNET);
  await until(page, () => document.querySelector("#adapter option").textContent === "Ethernet: 192.168.1.10/24");
  assert.ok(!(await page.isDisabled("#adapter")));
  await until(page, () => document.querySelector("#ip-start").value === "192.168.1.1");
  await closeClean(page);
});

/**
 * The rows in sight in the table, below the sticky header: their place in the
 * list (from aria-rowindex), address, stripe and box, and the frame around them.
 * Installed in the page, as the scroll-through calls it between frames.
 */
function installSight() {
  window.__sight = () => {
    const wrap = document.querySelector(".table-wrap");
    const head = document.querySelector("thead th").getBoundingClientRect();
    const top = wrap.getBoundingClientRect().top + wrap.clientTop;
    const bottom = top + wrap.clientHeight;
    const rows = Array.from(document.querySelectorAll("#results tr:not(.spacer)"), (row) => ({ row, box: row.getBoundingClientRect() }))
      .filter(({ box }) => box.bottom > head.bottom + 0.5 && box.top < bottom - 0.5)
      .map(({ row, box }) => ({
        index: Number(row.getAttribute("aria-rowindex")) - 2,
        ip: row.querySelector(".ips span").textContent,
        striped: getComputedStyle(row.cells[0]).backgroundColor === "rgb(248, 250, 252)",
        top: box.top,
        bottom: box.bottom,
      }));
    return { rows, top, bottom, headTop: head.top, headBottom: head.bottom, atEnd: wrap.scrollTop + wrap.clientHeight >= wrap.scrollHeight - 1 };
  };
}

/** Problems with what is in sight: wrong rows or stripes, gaps, a header that moved. */
function sightProblems(sight, ips) {
  const problems = [];
  const { rows } = sight;
  if (rows.length === 0) return ["no rows in sight"];
  if (Math.abs(sight.headTop - sight.top) > 1) problems.push(`header at ${sight.headTop}, frame at ${sight.top}`);
  if (rows[0].top > sight.headBottom + 1) problems.push(`gap under the header: first row at ${rows[0].top}`);
  const last = rows.at(-1);
  if (last.bottom < sight.bottom - 1 && last.index !== ips.length - 1) problems.push(`gap at the bottom after row ${last.index}`);
  rows.forEach((row, k) => {
    if (row.ip !== ips[row.index]) problems.push(`row ${row.index} shows ${row.ip}, not ${ips[row.index]}`);
    if (row.striped !== (row.index % 2 === 1)) problems.push(`row ${row.index} striped ${row.striped}`);
    const next = rows[k + 1];
    if (next && (next.index !== row.index + 1 || Math.abs(next.top - row.bottom) > 1.5)) problems.push(`rows ${row.index} and ${next.index} not adjacent`);
  });
  return problems;
}

test("thousands of rows: a window of them in the page, every one shown in order by scrolling, the view kept in place", async () => {
  const TALL = { width: 560, height: 1800 };
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"] }, TALL);
  await page.evaluate(installSight);
  const channel = await scan(page);
  // Rows of varying height: one to three addresses, some starting up, some with a status line.
  const COUNT = 1500;
  const units = Array.from({ length: COUNT }, (_, i) => {
    const [c, d] = [Math.floor(i / 250), (i % 250) + 1];
    const ips = [`10.1.${c}.${d}`, ...(i % 3 === 1 ? [`172.16.${c}.${d}`] : []), ...(i % 5 === 0 ? [`172.17.${c}.${d}`, `172.18.${c}.${d}`] : [])];
    return device(`10.1.${c}.${d}`, { ips, starting: i % 11 === 0, status: i % 7 === 0 ? "UPDATING" : "OK", product: ["ORB", "Spire", "Unknown"][i % 3] });
  });
  let ips = units.map((unit) => unit.ips[0]);
  const send = (devices) =>
    page.evaluate(({ id, devices }) => devices.forEach((device) => window.__fake.send(id, { type: "device", device, replaces: null })), { id: channel, devices });
  await send(units.map((_, i) => units[(i * 797) % COUNT]));
  await until(page, (n) => document.querySelector("table").getAttribute("aria-rowcount") === String(n + 1), COUNT);

  const dom = await page.evaluate(() => ({
    rows: document.querySelectorAll("#results tr:not(.spacer)").length,
    spacers: Array.from(document.querySelectorAll("#results tr.spacer"), (row) => row.getAttribute("aria-hidden")),
    header: document.querySelector("thead tr").getAttribute("aria-rowindex"),
  }));
  assert.ok(dom.rows > 5 && dom.rows < 100, `${dom.rows} rows in the page`);
  assert.deepEqual(dom.spacers, ["true"]);
  assert.equal(dom.header, "1");
  const sight = () => page.evaluate(() => window.__sight());
  let atTop = await sight();
  assert.deepEqual(sightProblems(atTop, ips), []);
  assert.equal(atTop.rows[0].index, 0);

  // Page by page from the top to the end, every row is seen once, in the list's order.
  const seen = await page.evaluate(async () => {
    const wrap = document.querySelector(".table-wrap");
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const found = [];
    for (let step = 0; step < 1000; step++) {
      const sight = window.__sight();
      found.push(sight);
      if (sight.atEnd) break;
      wrap.scrollTop += sight.bottom - sight.headBottom - 40;
      await frame();
    }
    return found;
  });
  const shown = new Map();
  for (const view of seen) {
    assert.deepEqual(sightProblems(view, ips), [], `at row ${view.rows[0]?.index}`);
    for (const row of view.rows) shown.set(row.index, row.ip);
  }
  assert.equal(shown.size, COUNT);
  assert.deepEqual(Array.from(shown.keys()).sort((a, b) => a - b).map((index) => shown.get(index)), ips);
  assert.equal(seen.at(-1).rows.at(-1).index, COUNT - 1);
  await screenshot(page, "thousands-end", TALL);

  // The middle, reached by moving the scroll bar's way: the right rows, and Copy on one of them.
  await page.evaluate(() => {
    const wrap = document.querySelector(".table-wrap");
    wrap.scrollTop = (wrap.scrollHeight - wrap.clientHeight) / 2;
  });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const middle = await sight();
  assert.deepEqual(sightProblems(middle, ips), []);
  assert.ok(Math.abs(middle.rows[0].index - COUNT / 2) < COUNT / 10, `row ${middle.rows[0].index} in the middle`);
  const target = middle.rows[1].index;
  await page.click(`#results tr[aria-rowindex="${target + 2}"] .mac + .row-btn`);
  await until(page, () => !document.querySelector("#toast").hidden);
  assert.equal(await text(page, "#toast"), `Copied ${units[target].mac}`);
  assert.deepEqual((await calls(page, "copy_text")).at(-1).args, { text: units[target].mac });
  await screenshot(page, "thousands-middle", TALL);

  // Units arriving above the view do not move it: the row in sight stays where it was.
  const held = middle.rows[1];
  const above = Array.from({ length: 50 }, (_, i) => device(`10.0.0.${i + 1}`, { key: `early-${i}`, ips: [`10.0.0.${i + 1}`, `10.0.1.${i + 1}`] }));
  await send(above);
  ips = [...above.map((unit) => unit.ips[0]), ...ips];
  await until(page, (n) => document.querySelector("table").getAttribute("aria-rowcount") === String(n + 1), ips.length);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  let now = await sight();
  assert.deepEqual(sightProblems(now, ips), []);
  const moved = now.rows.find((row) => row.ip === held.ip);
  assert.equal(moved?.index, held.index + 50);
  assert.ok(Math.abs(moved.top - held.top) <= 1, `row moved from ${held.top} to ${moved.top}`);

  // A narrower window wraps rows differently; the row at the top of the view stays there.
  const first = now.rows[0];
  await page.setViewportSize({ width: 440, height: TALL.height });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  now = await sight();
  assert.deepEqual(sightProblems(now, ips), []);
  assert.equal(now.rows[0].index, first.index);

  // Export sends the whole list in table order, not the rows in the page.
  await page.click("#export-btn");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  assert.deepEqual((await calls(page, "export_csv"))[0].args.devices.map((d) => d.ips[0]), ips);

  // Sorted by MAC, descending (ties by address, descending too), the window shows the new order wherever it is scrolled.
  await page.click("th.col-mac button");
  await page.click("th.col-mac button");
  const value = (ip) => ip.split(".").reduce((sum, octet) => sum * 256 + Number(octet), 0);
  const byMac = [...above, ...units]
    .sort((a, b) => (a.mac === b.mac ? value(b.ips[0]) - value(a.ips[0]) : a.mac < b.mac ? 1 : -1))
    .map((unit) => unit.ips[0]);
  for (const at of [0, 0.5, 1]) {
    await page.evaluate((fraction) => {
      const wrap = document.querySelector(".table-wrap");
      wrap.scrollTop = (wrap.scrollHeight - wrap.clientHeight) * fraction;
    }, at);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(sightProblems(await sight(), byMac), [], `sorted by MAC, scrolled to ${at}`);
  }
  await closeClean(page);
});

test("a short list that arrives at once after a few rows ends up whole in the page, as a plain table", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  const channel = await scan(page);
  const units = Array.from({ length: 300 }, (_, i) => device(`10.2.${Math.floor(i / 250)}.${(i % 250) + 1}`, { ips: i % 4 ? [`10.2.${Math.floor(i / 250)}.${(i % 250) + 1}`] : [`10.2.${Math.floor(i / 250)}.${(i % 250) + 1}`, `10.3.0.${i % 250}`] }));
  const send = (devices) =>
    page.evaluate(({ id, devices }) => devices.forEach((device) => window.__fake.send(id, { type: "device", device, replaces: null })), { id: channel, devices });
  // The first rows tell the page what a row costs; the rest may then come into the page over a few frames.
  await send(units.slice(0, 30));
  await until(page, () => document.querySelectorAll("#results tr").length === 30);
  await send(units.slice(30).reverse());
  await until(page, () => document.querySelectorAll("#results tr").length === 300 && !document.querySelector("#results tr.spacer"));
  const table = await page.evaluate(() => ({
    ips: Array.from(document.querySelectorAll("#results tr"), (row) => row.querySelector(".ips span").textContent),
    stripes: Array.from(document.querySelectorAll("#results tr"), (row) => row.classList.contains("alt")),
    rowIndexes: document.querySelectorAll("#results tr[aria-rowindex]").length,
    rowCount: document.querySelector("table").getAttribute("aria-rowcount"),
  }));
  assert.deepEqual(table.ips, units.map((unit) => unit.ips[0]));
  assert.deepEqual(table.stripes, units.map((_, i) => i % 2 === 1));
  assert.deepEqual([table.rowIndexes, table.rowCount], [0, null]);
  await closeClean(page);
});
