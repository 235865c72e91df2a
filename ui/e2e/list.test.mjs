// The result list of a big site in a real browser: sorting, filtering, the
// attention switch, the keys, accessibility in each state of the page, and the
// layout at small, medium and wide window sizes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { calls, closeClean, device, drawn, ETHERNET, legacy, open, scan, screenshot, seriousViolations, SMALL, summary, text, until, useBrowser, WIDE } from "./support.mjs";

useBrowser();

const LARGE = { width: 1100, height: 820 };
const RANK = { ORB: 0, Spire: 1, "Korvo 37": 2 };

/**
 * Forty units of one site, in the order they arrive: mostly ready, two with a
 * fault, three starting up (one not yet with a MAC), some on two addresses, and
 * a firmware version with a non-ASCII suffix.
 */
function site() {
  const units = Array.from({ length: 40 }, (_, i) => {
    const ip = `10.79.0.${10 + i}`;
    const mac = `00:1A:2B:00:00:${(10 + i).toString(16).toUpperCase().padStart(2, "0")}`;
    return device(ip, {
      key: mac,
      mac,
      ips: i % 6 === 0 ? [ip, `192.168.5.${10 + i}`] : [ip],
      product: i % 7 === 0 ? "Unknown" : i % 3 === 0 ? "Spire" : "ORB",
      firmware: i % 5 === 0 ? "3.1.0-β2" : i % 2 ? "3.10.0" : "3.9.2",
      status: i === 3 ? "FAULT" : i === 22 ? "OVERHEAT" : "OK",
      starting: i === 8 || i === 31,
      interface: i % 4 ? "eth0" : "apcli0",
    });
  });
  units[35] = { ...units[35], key: "ip:10.79.0.45", mac: null, starting: true, status: null, firmware: null, product: "Unknown", interface: null, interfaces: [null] };
  // Shuffled: the list puts them in order itself.
  return units.map((_, i) => units[(i * 17) % 40]);
}

async function send(page, channel, units) {
  await page.evaluate(
    ({ id, units }) => units.forEach((unit) => window.__fake.send(id, { type: "device", device: unit, replaces: null })),
    { id: channel, units },
  );
}

/** A page in the middle of a scan with the site's units listed. */
async function listed(config = {}, viewport = WIDE, rowsShown = 40) {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"], ...config }, viewport);
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  const channel = await scan(page);
  await send(page, channel, site());
  await until(page, (n) => document.querySelectorAll("#results tr:not(.spacer)").length === n, rowsShown);
  return { page, channel };
}

/** The rows as shown: first address, product label, and whether the unit is flagged. */
const rows = (page) =>
  page.$$eval("#results tr:not(.spacer)", (trs) =>
    trs.map((tr) => ({
      ip: tr.querySelector(".ips .token")?.textContent ?? "",
      product: tr.querySelector(".badge").textContent,
      mac: tr.querySelector(".mac")?.textContent ?? null,
      attention: tr.querySelector(".warn, .starting") !== null,
    })),
  );

const sortState = (page) =>
  page.$$eval("thead th", (ths) => Object.fromEntries(ths.map((th) => [th.querySelector("button").dataset.sort, th.getAttribute("aria-sort")])));

const octet = (ip) => Number(ip.split(".")[3]);

test("headings sort by product, address and MAC, a second press reverses, and the order holds as units arrive and after a restart", async () => {
  const { page, channel } = await listed();
  let shown = await rows(page);
  assert.deepEqual(shown.map((r) => octet(r.ip)), Array.from({ length: 40 }, (_, i) => 10 + i));
  assert.deepEqual(await sortState(page), { product: "none", ip: "ascending", mac: "none", firmware: "none", status: "none" });

  await page.click("th.col-product button");
  await drawn(page);
  shown = await rows(page);
  const byProduct = (a, b) => RANK[a.product] - RANK[b.product] || octet(a.ip) - octet(b.ip);
  assert.deepEqual(shown, [...shown].sort(byProduct));
  assert.equal(shown[0].product, "ORB");
  assert.equal((await sortState(page)).product, "ascending");

  await page.click("th.col-product button");
  await drawn(page);
  shown = await rows(page);
  assert.deepEqual(shown, [...shown].sort(byProduct).reverse());
  assert.equal((await sortState(page)).product, "descending");
  assert.equal((await sortState(page)).ip, "none");

  // A unit that turns up now goes to its place in the chosen order, not to the end.
  await send(page, channel, [device("10.79.0.5", { product: "Spire", key: "late", mac: "00:1A:2B:00:00:05" })]);
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 41);
  shown = await rows(page);
  assert.deepEqual(shown, [...shown].sort(byProduct).reverse());
  assert.equal(shown.findIndex((r) => r.ip === "10.79.0.5"), shown.filter((r) => r.product !== "ORB").length - 1);

  await page.click("th.col-mac button");
  await drawn(page);
  shown = await rows(page);
  assert.equal(shown.at(-1).mac, null, "the unit without a MAC comes last");
  assert.deepEqual(shown.slice(0, 3).map((r) => r.mac), ["00:1A:2B:00:00:05", "00:1A:2B:00:00:0A", "00:1A:2B:00:00:0B"]);
  await closeClean(page);

  // The choice outlives the page; the next scan's list comes in that order.
  const again = await listed({ listChoices: true });
  assert.equal((await sortState(again.page)).mac, "ascending");
  assert.equal((await rows(again.page)).at(-1).mac, null);
  await closeClean(again.page);
});

test("the filter narrows the list by any of its texts and counts what it shows; export still saves every unit", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"] });
  assert.ok(await page.isHidden("#list-tools"), "no filter without rows");
  await page.close();

  const { page: listPage } = await listed();
  const p = listPage;
  assert.ok(await p.isVisible("#filter"));
  assert.equal(await text(p, "#filter-count"), "");

  for (const [typed, count] of [
    ["spire", 12],
    ["KORVO 37", 6],
    ["192.168.5", 7],
    ["00:1a:2b:00:00:2a", 1],
    ["β2", 7],
    ["overheat", 1],
    ["nothing like this", 0],
  ]) {
    await p.fill("#filter", typed);
    await until(p, (n) => document.querySelectorAll("#results tr:not(.spacer)").length === n, count);
    assert.equal(await text(p, "#filter-count"), `${count} of 40 units shown`, typed);
  }
  // A filter that hides every row leaves the list empty, not the page's empty-state advice.
  assert.ok(await p.isHidden("#empty"));
  assert.equal(await text(p, "#export-btn"), "Export CSV (all 40)");

  await p.fill("#filter", "spire");
  await until(p, () => document.querySelectorAll("#results tr:not(.spacer)").length === 12);
  assert.ok((await rows(p)).every((r) => r.product === "Spire"));
  await p.click("#export-btn");
  await until(p, () => window.__fake.calls("export_csv").length === 1);
  assert.equal((await calls(p, "export_csv"))[0].args.devices.length, 40);
  await screenshot(p, "filtered", WIDE);
  await screenshot(p, "filtered", SMALL);
  await p.setViewportSize(WIDE);

  await p.fill("#filter", "");
  await until(p, () => document.querySelectorAll("#results tr:not(.spacer)").length === 40);
  assert.equal(await text(p, "#filter-count"), "");
  assert.equal(await text(p, "#export-btn"), "Export CSV");
  await closeClean(p);
});

const shownCount = (page, n) => until(page, (n) => document.querySelectorAll("#results tr:not(.spacer)").length === n, n);

test("a unit not reachable says where it was heard and what to do; each address shows its interface; an older process's units still show", async () => {
  const { page, channel } = await listed();
  await send(page, channel, [
    device("192.168.250.7", { key: "far", mac: "00:1A:2B:00:00:F7", product: "Spire", firmware: "7.1", status: null, unreachable: true, network: "10.79.0.0/24" }),
    device("10.79.0.60", { key: "two", mac: "00:1A:2B:00:00:60", ips: ["10.79.0.60", "172.16.0.60"], interfaces: ["eth0", "apcli0"] }),
    legacy(device("10.79.0.61", { key: "old", mac: "00:1A:2B:00:00:61", interface: "apcli0" })),
  ]);
  await shownCount(page, 43);
  const row = (ip) =>
    page.evaluate((ip) => {
      const tr = Array.from(document.querySelectorAll("#results tr")).find((r) => r.querySelector(".ips .token")?.textContent === ip);
      return {
        status: tr.querySelector(".warn")?.textContent ?? null,
        help: tr.querySelector(".unreachable")?.textContent ?? null,
        addresses: Array.from(tr.querySelectorAll(".ips .value"), (line) => Array.from(line.children, (e) => e.textContent).join(" ")),
        macVia: tr.cells[2].querySelector(".via")?.textContent ?? null,
        open: tr.querySelector('[data-action="open"]') !== null,
      };
    }, ip);
  assert.deepEqual(await row("192.168.250.7"), {
    status: "Not reachable from this computer",
    help: "Heard on 10.79.0.0/24 at 192.168.250.7: give this computer an address in the unit's network, or change the unit's address to one in 10.79.0.0/24.",
    addresses: ["192.168.250.7 via Ethernet port Copy"],
    macVia: null,
    open: false,
  });
  assert.deepEqual((await row("10.79.0.60")).addresses, ["10.79.0.60 via Ethernet port Copy Open", "172.16.0.60 via Wi-Fi Copy"]);
  assert.deepEqual(await row("10.79.0.61"), { status: null, help: null, addresses: ["10.79.0.61 Copy Open"], macVia: "via Wi-Fi", open: true });

  // Needs attention: the five of the site and this one; the summary counts it apart from units starting up.
  await page.check("#attention-only");
  await shownCount(page, 6);
  await screenshot(page, "attention", WIDE);
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ total: 254, scanned: 254, elapsedMs: 5000 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  assert.equal(
    await text(page, "#progress-text"),
    `Scan complete: 43 units found (3 starting up, 1 not reachable) in 5.0 s, 254 addresses checked.`,
  );
  await closeClean(page);
});

test("the filter matches what the rows show, one column can be named, and no match offers Clear", async () => {
  const { page } = await listed();
  for (const [typed, count] of [
    ["starting", 3],
    ["wi-fi", 10],
    ["via ethernet", 29],
    ["ip:9.0.1", 10],
    ["fw:3.10", 16],
    ["status:fault", 1],
    ["product:korvo", 6],
  ]) {
    await page.fill("#filter", typed);
    await shownCount(page, count);
    assert.equal(await text(page, "#filter-count"), `${count} of 40 units shown`, typed);
    assert.ok(await page.isHidden("#no-match"), typed);
  }

  // An address is matched from its start unless its column is named.
  await page.fill("#filter", "9.0.1");
  await shownCount(page, 0);
  assert.ok(await page.isVisible("#no-match"));
  assert.equal(await text(page, "#no-match-text"), 'No unit matches "9.0.1".');
  await screenshot(page, "no-match", WIDE);
  await page.check("#attention-only");
  await until(page, () => document.querySelector("#no-match-text").textContent === 'No unit needing attention matches "9.0.1".');
  await page.click("#clear-filter");
  await shownCount(page, 40);
  assert.equal(await page.inputValue("#filter"), "");
  assert.ok(!(await page.isChecked("#attention-only")));
  assert.ok(await page.isHidden("#no-match"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "filter");
  await closeClean(page);
});

test("the site summary counts models with their versions and what needs attention; each count shows exactly its units", async () => {
  const { page, channel } = await listed();
  const counts = () => page.$$eval("#site-summary .count-btn", (buttons) => buttons.map((b) => b.textContent));
  const press = (label) => page.locator("#site-summary .count-btn", { hasText: label }).first().click();
  assert.deepEqual(await counts(), [
    "ORB 3.10.0 ×9",
    "3.9.2 ×9",
    "3.1.0-β2 ×4",
    "Spire 3.10.0 ×5",
    "3.9.2 ×5",
    "3.1.0-β2 ×2",
    "Korvo 37 3.10.0 ×2",
    "3.9.2 ×2",
    "3.1.0-β2 ×1",
    "1 FAULT",
    "1 OVERHEAT",
    "3 starting",
    "23 older firmware",
  ]);
  await screenshot(page, "summary", WIDE);

  await press("3 starting");
  await shownCount(page, 3);
  assert.equal(await text(page, "#filter-count"), "3 of 40 units shown");
  assert.equal(await page.getAttribute("#site-summary .count-btn[aria-pressed=true]", "title").then((t) => t.split(".")[0]), "Starting up: 3");
  await press("Spire 3.10.0 ×5");
  await shownCount(page, 5);
  assert.ok((await rows(page)).every((r) => r.product === "Spire"));
  // A second press shows every unit again.
  await press("Spire 3.10.0 ×5");
  await shownCount(page, 40);
  assert.equal(await page.locator("#site-summary [aria-pressed=true]").count(), 0);

  await press("23 older firmware");
  await shownCount(page, 23);
  const marked = await page.$$eval("#results tr:not(.spacer)", (trs) => trs.filter((tr) => tr.querySelector(".older-mark")?.textContent.includes("older firmware")).length);
  assert.equal(marked, 23);
  // A newer ORB turns up: every other ORB is now behind it, and the list narrowed to older firmware follows.
  await send(page, channel, [device("10.79.0.90", { key: "new", mac: "00:1A:2B:00:00:90", firmware: "3.11" })]);
  await shownCount(page, 32);
  assert.ok((await counts()).includes("32 older firmware"));
  assert.ok((await counts()).includes("ORB 3.11 ×1"));
  await closeClean(page);
});

test("needs attention shows only faults and units starting up, with faults in the warning colour and a symbol", async () => {
  const { page } = await listed();
  await page.check("#attention-only");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 5);
  const shown = await rows(page);
  assert.deepEqual(shown.map((r) => r.ip), ["10.79.0.13", "10.79.0.18", "10.79.0.32", "10.79.0.41", "10.79.0.45"]);
  assert.ok(shown.every((r) => r.attention));
  assert.equal(await text(page, "#filter-count"), "5 of 40 units shown");

  const fault = await page.evaluate(() => {
    const line = document.querySelector("#results .warn");
    const style = getComputedStyle(line);
    return { text: line.textContent, colour: style.color, mark: getComputedStyle(line, "::before").content };
  });
  assert.equal(fault.text, "Status: FAULT");
  assert.equal(fault.colour, "rgb(180, 83, 9)");
  assert.match(fault.mark, /⚠/);
  // "Ready" stays plain.
  await page.uncheck("#attention-only");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 40);
  const ready = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#results .meta")).find((e) => e.textContent === "Ready").classList.contains("warn"),
  );
  assert.equal(ready, false);

  // Combined with a filter, and remembered for the next page while the filter text is not.
  await page.check("#attention-only");
  await page.fill("#filter", "orb");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 3);
  await closeClean(page);
  const again = await listed({ listChoices: true }, WIDE, 5);
  assert.ok(await again.page.isChecked("#attention-only"));
  assert.equal(await again.page.inputValue("#filter"), "");
  assert.equal((await rows(again.page)).length, 5);
  await closeClean(again.page);
});

test("keys: Enter scans, Ctrl+F finds, Esc clears the filter or stops, Ctrl+E exports, headings sort from the keyboard", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"] });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  assert.equal(await page.getAttribute("#scan-btn", "title"), "Start a scan (Enter in a field)");
  assert.match(await page.getAttribute("#export-btn", "title"), /\(Ctrl\+E\)$/);
  // Nothing to export yet: Ctrl+E does nothing, and Ctrl+F has no filter to go to.
  await page.keyboard.press("Control+e");
  await page.keyboard.press("Control+f");
  assert.equal((await calls(page, "export_csv")).length, 0);

  await page.press("#ip-end", "Enter");
  await until(page, () => window.__fake.calls("start_scan").length === 1);
  assert.equal(await page.getAttribute("#scan-btn", "title"), "Stop the scan (Esc)");
  const channel = (await calls(page, "start_scan"))[0].args.onEvent;
  await send(page, channel, site());
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 40);

  await page.keyboard.press("Control+f");
  assert.equal(await page.evaluate(() => document.activeElement.id), "filter");
  await page.keyboard.type("spire");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 12);
  // Esc in a filled filter clears it and does not stop the scan.
  await page.keyboard.press("Escape");
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 40);
  assert.equal(await page.inputValue("#filter"), "");
  assert.equal((await calls(page, "stop_scan")).length, 0);

  // From the filter, Tab reaches the attention switch, the site summary's counts and then the headings; Enter and Space sort.
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "attention-only");
  // The counts are one stop; the arrow keys move between them.
  await page.keyboard.press("Tab");
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains("count-btn")));
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.sort), "product");
  await page.keyboard.press("Enter");
  assert.equal((await sortState(page)).product, "ascending");
  await page.keyboard.press("Space");
  assert.equal((await sortState(page)).product, "descending");

  // Esc anywhere else stops the scan; the page then waits for the scan's answer as with the button.
  await page.keyboard.press("Escape");
  await until(page, () => window.__fake.calls("stop_scan").length === 1);
  assert.equal(await text(page, "#scan-btn"), "Stop");
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ listening: true, total: 254, scanned: 254 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Stop listening");
  assert.equal(await page.getAttribute("#scan-btn", "title"), "Stop listening for units (Esc)");
  await page.keyboard.press("Escape");
  assert.equal(await text(page, "#scan-btn"), "Scan");
  assert.equal((await calls(page, "stop_scan")).length, 2);

  await page.keyboard.press("Control+e");
  await until(page, () => window.__fake.calls("export_csv").length === 1);
  assert.equal((await calls(page, "export_csv"))[0].args.devices.length, 40);
  await closeClean(page);
});

test("axe-core finds nothing serious in any state of the page", async () => {
  const check = async (page, state) => assert.deepEqual(await seriousViolations(page), [], state);

  let page = await open({ adapters: [ETHERNET], manual: ["start_scan", "export_csv"] });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  await check(page, "first view");
  assert.equal(await page.locator("h1").count(), 1);
  assert.equal(await text(page, "h1"), "Korvo 37 IP Scanner");

  await page.fill("#ip-start", "192.168.1.300");
  await until(page, () => document.querySelector("#range-hint").classList.contains("error"));
  await check(page, "refused range");
  await page.fill("#ip-start", "192.168.1.1");
  await until(page, () => !document.querySelector("#range-hint").classList.contains("error"));

  const channel = await scan(page);
  await page.evaluate((id) => window.__fake.send(id, { type: "progress", scanned: 100, total: 254 }), channel);
  await check(page, "scanning, nothing found yet");
  await send(page, channel, site());
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 40);
  await check(page, "scanning with results");
  await page.fill("#filter", "fault");
  await page.check("#attention-only");
  await check(page, "filtered");
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ total: 254, scanned: 254 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  await page.fill("#filter", "");
  await page.uncheck("#attention-only");
  for (const viewport of [SMALL, LARGE]) {
    await page.setViewportSize(viewport);
    await check(page, `results at ${viewport.width}`);
  }
  await page.click("#export-btn");
  await page.evaluate(() => window.__fake.fail("export_csv", 0, "Could not save /x/Korvo 37 units.csv: Permission denied (os error 13)"));
  await until(page, () => document.querySelector("#toast").classList.contains("error"));
  await check(page, "error toast");
  await closeClean(page);

  page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  await scan(page);
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ listening: true, searchErrors: ["Wi-Fi (10.0.0.2): Permission denied"] }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Stop listening");
  await check(page, "listening with advice");
  await closeClean(page);

  page = await open({ adapters: [] });
  await check(page, "no network");
  await closeClean(page);
});

test("the system's dark theme: its own palette, axe-core clean in each state, and contrast themes honoured", async () => {
  const check = async (page, state) => assert.deepEqual(await seriousViolations(page), [], `dark: ${state}`);
  const { page, channel } = await listed({}, LARGE);
  await page.emulateMedia({ colorScheme: "dark" });
  await send(page, channel, [
    device("192.168.250.7", { key: "far", mac: "00:1A:2B:00:00:F7", product: "Spire", status: null, unreachable: true, network: "10.79.0.0/24" }),
  ]);
  await until(page, () => document.querySelectorAll("#results tr:not(.spacer)").length === 41);
  await page.evaluate((id) => window.__fake.send(id, { type: "progress", scanned: 200, total: 254, waiting: ["10.79.0.200"] }), channel);
  const colours = await page.evaluate(() => ({
    page: getComputedStyle(document.documentElement).backgroundColor,
    text: getComputedStyle(document.querySelector("td")).color,
    warn: getComputedStyle(document.querySelector("#results .warn")).color,
  }));
  assert.deepEqual(colours, { page: "rgb(15, 23, 42)", text: "rgb(229, 231, 235)", warn: "rgb(251, 191, 36)" });
  await check(page, "scanning with results");
  await screenshot(page, "dark", LARGE);
  await screenshot(page, "dark", WIDE);
  await page.fill("#filter", "nothing like this");
  await until(page, () => !document.querySelector("#no-match").hidden);
  await check(page, "no match");
  await page.fill("#filter", "");
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ total: 254, scanned: 254 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  await check(page, "finished");
  await page.click("#export-btn");
  await page.evaluate(() => window.__fake.fail("export_csv", 0, "Could not save /x/Korvo 37 units.csv: Permission denied (os error 13)"));
  await until(page, () => document.querySelector("#toast").classList.contains("error"));
  await check(page, "error toast");

  // A contrast theme: the system's colours, with outlines where backgrounds marked things.
  await page.emulateMedia({ colorScheme: "dark", forcedColors: "active" });
  const forced = await page.evaluate(() => getComputedStyle(document.querySelector(".row-btn")).borderStyle);
  assert.equal(forced, "solid");
  await check(page, "forced colours");
  await closeClean(page);

  const empty = await open({ adapters: [] });
  await empty.emulateMedia({ colorScheme: "dark" });
  await check(empty, "no network");
  await closeClean(empty);
});

test("small, medium and wide windows: three rows in view at the smallest, one line per unit with firmware and status columns from 900 px, no token broken", async () => {
  const { page, channel } = await listed({}, SMALL);
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ total: 254, scanned: 254, elapsedMs: 12400 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Stop listening" || document.querySelector("#scan-btn").textContent === "Scan");
  void channel;

  for (const viewport of [SMALL, WIDE, LARGE]) {
    await page.setViewportSize(viewport);
    await drawn(page);
    const layout = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const wrap = box(document.querySelector(".table-wrap"));
      const head = box(document.querySelector("thead"));
      const inView = Array.from(document.querySelectorAll("#results tr:not(.spacer)")).filter((tr) => {
        const r = box(tr);
        return r.top >= head.bottom - 1 && r.bottom <= wrap.bottom + 1;
      }).length;
      const broken = Array.from(document.querySelectorAll("#results .token"))
        .filter((e) => e.getClientRects().length > 1)
        .map((e) => e.textContent);
      const shown = (selector) => getComputedStyle(document.querySelector(selector)).display !== "none";
      return {
        header: box(document.querySelector("header")).height,
        formBottom: box(document.querySelector("#scan-form")).bottom,
        inView,
        broken,
        pageScrolls: document.documentElement.scrollHeight > window.innerHeight,
        wideColumns: shown("th.col-firmware") && shown("th.col-status"),
        briefLines: shown("#results .meta.brief"),
        tableOverflow: document.querySelector("table").scrollWidth - document.querySelector(".table-wrap").clientWidth,
        // Rows of a unit on one address that take more than one line (a row's line is its tallest part, a button);
        // a unit without a MAC yet says so in a sentence, read whole.
        tallRows: Array.from(document.querySelectorAll("#results tr[data-key]"))
          .filter((tr) => tr.querySelectorAll(".ips .value").length === 1 && !tr.querySelector(".unreachable") && tr.querySelector(".mac"))
          .filter((tr) => box(tr).height > 2 * box(tr.querySelector(".row-btn")).height)
          .map((tr) => tr.querySelector(".ips .token").textContent),
        // A heading cut short must still be inside its column.
        headingsInside: Array.from(document.querySelectorAll("thead th")).every((th) => {
          const [cell, button] = [box(th), box(th.querySelector(".sort-btn"))];
          return button.left >= cell.left - 0.5 && button.right <= cell.right + 0.5;
        }),
      };
    });
    await screenshot(page, "list", viewport);
    const at = `${viewport.width}x${viewport.height}: ${JSON.stringify(layout)}`;
    assert.deepEqual(layout.broken, [], at);
    assert.equal(layout.pageScrolls, false, at);
    assert.ok(layout.formBottom <= viewport.height, at);
    assert.ok(layout.tableOverflow <= 0, at);
    assert.equal(layout.wideColumns, viewport.width >= 900, at);
    assert.equal(layout.briefLines, viewport.width < 900, at);
    if (viewport.width >= 900) assert.deepEqual(layout.tallRows, [], at);
    assert.ok(layout.headingsInside, at);
    if (viewport === SMALL) {
      assert.ok(layout.header <= 48, at);
      assert.ok(layout.inView >= 3, at);
    }
  }
  await closeClean(page);
});

test("after Scan the form folds to a line that names what is scanned, and opens again by a click or a key", async () => {
  const page = await open({ adapters: [ETHERNET], manual: ["start_scan"] });
  await until(page, () => document.querySelector("#range-hint").textContent !== "");
  assert.ok(await page.isHidden("#form-summary"), "no folding before the first scan");
  assert.ok(await page.isVisible("#ip-start"));

  const channel = await scan(page);
  await send(page, channel, site());
  assert.ok(await page.isHidden("#form-fields"));
  assert.equal(await text(page, "#form-summary"), "192.168.1.1 to 192.168.1.254 on Ethernet (192.168.1.10)");
  assert.equal(await page.getAttribute("#form-summary", "aria-expanded"), "false");
  // Below 900 px the scan's target has a line of its own, whole, over Stop and Export side by side.
  const [target, ...buttons] = await page.$$eval("#form-summary, #scan-btn, #export-btn", (nodes) =>
    nodes.map((n) => {
      const box = n.getBoundingClientRect();
      return { top: box.top, bottom: box.bottom, middle: (box.top + box.bottom) / 2 };
    }),
  );
  const where = JSON.stringify({ target, buttons });
  assert.equal(buttons[0].middle, buttons[1].middle, where);
  assert.ok(target.bottom <= buttons[0].top, where);
  assert.equal(await text(page, "#scan-btn"), "Stop");

  await page.click("#form-summary");
  assert.ok(await page.isVisible("#ip-start"));
  assert.equal(await page.getAttribute("#form-summary", "aria-expanded"), "true");
  assert.ok(await page.isDisabled("#ip-start"), "the fields stay locked while the scan runs");
  await page.keyboard.press("Enter");
  assert.ok(await page.isHidden("#form-fields"));
  await page.keyboard.press(" ");
  assert.ok(await page.isVisible("#form-fields"));

  // A scan that cannot start shows its reason in the open form.
  await page.evaluate((s) => window.__fake.answer("start_scan", 0, s), summary({ total: 254, scanned: 254 }));
  await until(page, () => document.querySelector("#scan-btn").textContent === "Scan");
  await page.click("#form-summary");
  await page.click("#scan-btn");
  await until(page, () => window.__fake.calls("start_scan").length === 2);
  assert.ok(await page.isHidden("#form-fields"));
  await page.evaluate(() => window.__fake.fail("start_scan", 1, "The adapter went away"));
  await until(page, () => document.querySelector("#range-hint").textContent === "The adapter went away");
  assert.ok(await page.isVisible("#range-hint"));
  await closeClean(page);
});

test("rows from the keyboard: one stop for Tab, arrows move, Enter opens, the menu key and a right click open the row's menu", async () => {
  const { page } = await listed({ manual: ["start_scan", "open_unit"] });
  const focused = () => page.evaluate(() => document.activeElement.closest("tr")?.querySelector(".ips .token")?.textContent ?? document.activeElement.textContent);
  const menu = () => page.$$eval("#row-menu [role=menuitem]", (items) => items.map((item) => `${item.textContent}${item.disabled ? " (disabled)" : ""}`));

  await page.focus("#results tr[data-key]");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(), "10.79.0.11");
  // The row last focused is the list's one stop for Tab, coming back to the list.
  assert.deepEqual(await page.$$eval('#results tr[tabindex="0"]', (rows) => rows.map((r) => r.querySelector(".ips .token").textContent)), ["10.79.0.11"]);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.tagName), "TR");

  await page.keyboard.press("Enter");
  await until(page, () => window.__fake.calls("open_unit").length === 1);
  assert.deepEqual((await calls(page, "open_unit"))[0].args, { ip: "10.79.0.11" });
  // A unit starting up has no page to open yet.
  for (let i = 0; i < 7; i++) await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "10.79.0.18");
  await page.keyboard.press("Enter");
  await drawn(page);
  assert.equal((await calls(page, "open_unit")).length, 1);

  // The menu key: the menu under the row, its first item focused, the arrows move, Enter runs.
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ContextMenu");
  // Check again waits for the running scan to end.
  assert.deepEqual(await menu(), ["Copy IP", "Copy MAC", "Open", "Check again (disabled)", "Edit note…"]);
  assert.equal(await focused(), "Copy IP");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await until(page, () => window.__fake.calls("copy_text").length === 1);
  assert.deepEqual((await calls(page, "copy_text"))[0].args, { text: "00:1A:2B:00:00:11" });
  assert.ok(await page.isHidden("#row-menu"));
  assert.equal(await focused(), "10.79.0.17", "the focus is back on the row");

  // Shift+F10 opens it too; Esc closes it and leaves the scan running.
  await page.keyboard.press("Shift+F10");
  assert.ok(await page.isVisible("#row-menu"));
  await page.keyboard.press("End");
  assert.equal(await focused(), "Edit note…");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#row-menu"));
  assert.equal(await text(page, "#scan-btn"), "Stop");
  assert.equal((await calls(page, "stop_scan")).length, 0);

  // A right click on the unit without a MAC: at the pointer, with what does not apply greyed.
  const row = page.locator("#results tr[data-key='ip:10.79.0.45']");
  await row.scrollIntoViewIfNeeded();
  const box = await row.boundingBox();
  await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: "right" });
  assert.deepEqual(await menu(), ["Copy IP", "Copy MAC (disabled)", "Open (disabled)", "Check again (disabled)", "Edit note…"]);
  const at = await page.$eval("#row-menu", (m) => m.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(at.left - (box.x + 40)) <= 1 && Math.abs(at.top - (box.y + box.height / 2)) <= 1, JSON.stringify(at));
  assert.equal(await seriousViolations(page).then((found) => found.length), 0, "axe-core with the menu open");
  await page.click("#row-menu [role=menuitem]:text('Copy IP')");
  await until(page, () => window.__fake.calls("copy_text").length === 2);
  assert.deepEqual((await calls(page, "copy_text"))[1].args, { text: "10.79.0.45" });
  // A press elsewhere closes it unused.
  await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: "right" });
  assert.ok(await page.isVisible("#row-menu"));
  await page.mouse.click(5, 5);
  assert.ok(await page.isHidden("#row-menu"));
  await screenshot(page, "dense", WIDE);
  await closeClean(page);
});
