import { afterEach, describe, expect, test, vi } from "vitest";
import { acceptRestore } from "../src/restore";
import { LAST_SCAN_KEY } from "../src/storage";
import { ETHERNET, device, fakeBridge, manualFrames, memoryStorage, mountPage, settle, submit, summary, typeInto } from "./page";

const WIFI = { ...ETHERNET, name: "Wi-Fi", ip: "10.1.2.3", range: { first: "10.1.2.1", last: "10.1.2.254", count: 254 } };
const ONE = { first: "10.0.0.9", last: "10.0.0.9", count: 1 };

/** A page whose adapters and range plans answer at once; start_scan waits for the test. */
async function idlePage(extra: Parameters<typeof fakeBridge>[0] = {}, options: Parameters<typeof mountPage>[0] extends infer O ? Partial<O> : never = {}) {
  const fake = fakeBridge({
    list_adapters: () => [ETHERNET, WIFI],
    plan_range: ({ start, end }) => {
      if (start === "" && end === "") return null;
      if (start === "bad") throw 'Start address "bad" is not a valid IP address (example: 192.168.1.10).';
      return { first: "192.168.1.1", last: "192.168.1.254", count: 254 };
    },
    stop_scan: () => null,
    ...extra,
  });
  const page = mountPage({ bridge: fake.bridge, ...options });
  await page.controller.loaded;
  await settle();
  return { fake, ...page };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("range planning", () => {
  test("only the latest plan answer changes the hint, whatever order answers arrive in", async () => {
    const fake = fakeBridge({ list_adapters: () => [ETHERNET] });
    const { $, controller } = mountPage({ bridge: fake.bridge });
    await controller.loaded;
    const start = $<HTMLInputElement>("#ip-start");
    for (const text of ["1", "10.0.0.", "10.0.0.9"]) typeInto(start, text);
    const plans = fake.of("plan_range");
    expect(plans.map((p) => p.args.start)).toEqual(["192.168.1.1", "1", "10.0.0.", "10.0.0.9"]);

    plans[3].resolve(ONE);
    await settle();
    plans[2].reject('Start address "10.0.0." is not a valid IP address (example: 192.168.1.10).');
    plans[1].resolve({ first: "1.0.0.0", last: "1.0.0.0", count: 1 });
    plans[0].resolve(null);
    await settle();
    expect($("#range-hint").textContent).toBe("Auto-discovery, plus a direct check of 1 address: 10.0.0.9");
    expect($("#range-hint").className).toBe("hint");
    expect(start.getAttribute("aria-invalid")).toBe("false");
  });

  test("a refusal of the latest request shows as an error on the hint and both fields", async () => {
    const { $ } = await idlePage();
    typeInto($("#ip-start"), "bad");
    await settle();
    expect($("#range-hint").textContent).toBe('Start address "bad" is not a valid IP address (example: 192.168.1.10).');
    expect($("#range-hint").classList.contains("error")).toBe(true);
    expect($("#ip-end").getAttribute("aria-invalid")).toBe("true");
  });

  test.each([
    ["a network", "192.168.7.0/24", "192.168.7.254"],
    ["a range typed with a hyphen", "192.168.7.1-254", "192.168.7.254"],
    ["a range of two addresses typed with a hyphen", "192.168.7.1-192.168.8.20", "192.168.8.20"],
  ])("leaving the start field expands %s without planning again", async (_, typed, last) => {
    const { $, fake } = await idlePage({ plan_range: () => ({ first: "192.168.7.1", last, count: 254 }) });
    const start = $<HTMLInputElement>("#ip-start");
    start.value = typed;
    const before = fake.of("plan_range").length;
    start.dispatchEvent(new Event("blur"));
    await settle();
    expect([start.value, $<HTMLInputElement>("#ip-end").value]).toEqual(["192.168.7.1", last]);
    expect(fake.of("plan_range").length).toBe(before + 1);

    start.dispatchEvent(new Event("blur"));
    await settle();
    expect(fake.of("plan_range").length).toBe(before + 1);
  });

  test("leaving the start field keeps a list of ranges as typed", async () => {
    const { $ } = await idlePage({
      plan_range: () => ({ first: "10.77.0.10", last: "10.78.0.254", count: 259, parts: ["10.77.0.10-10.77.0.14", "10.78.0.0/24"] }),
    });
    const start = $<HTMLInputElement>("#ip-start");
    start.value = "10.77.0.10-14, 10.78.0.0/24";
    start.dispatchEvent(new Event("input"));
    start.dispatchEvent(new Event("blur"));
    await settle();
    expect(start.value).toBe("10.77.0.10-14, 10.78.0.0/24");
    expect($("#range-hint").textContent).toBe(
      "Auto-discovery, plus a direct check of 259 addresses in 2 ranges: 10.77.0.10-10.77.0.14, 10.78.0.0/24",
    );
  });
});

describe("adapters and the stored record", () => {
  test("options show name, address, prefix and note; the first adapter fills the range", async () => {
    const noted = { ...WIFI, prefix: 16, note: "large /16 network, pre-filled with this /24" };
    const { $ } = await idlePage({ list_adapters: () => [ETHERNET, noted] });
    const options = Array.from($<HTMLSelectElement>("#adapter").options, (o) => [o.text, o.value]);
    expect(options).toEqual([
      ["Ethernet: 192.168.1.10/24", "192.168.1.10"],
      ["Wi-Fi: 10.1.2.3/16 (large /16 network, pre-filled with this /24)", "10.1.2.3"],
    ]);
    expect([$<HTMLInputElement>("#ip-start").value, $<HTMLInputElement>("#ip-end").value]).toEqual(["192.168.1.1", "192.168.1.254"]);
  });

  test.each([
    ["record for a present adapter restores fields and listening", { adapter: "10.1.2.3", start: "10.1.2.50", end: "60", listen: false }, ["10.1.2.3", "10.1.2.50", "60", false]],
    ["record without listen keeps listening on", { adapter: "10.1.2.3", start: "", end: "" }, ["10.1.2.3", "", "", true]],
    ["record for a vanished adapter fills from the first", { adapter: "172.16.0.9", start: "172.16.0.1", end: "9", listen: false }, ["192.168.1.10", "192.168.1.1", "192.168.1.254", true]],
    ["malformed record is ignored", { adapter: 5, start: "1.2.3.4", end: "" }, ["192.168.1.10", "192.168.1.1", "192.168.1.254", true]],
  ])("%s", async (_, record, [adapter, start, end, listen]) => {
    const storage = memoryStorage({ [LAST_SCAN_KEY]: JSON.stringify(record) });
    const { $ } = await idlePage({}, { storage });
    expect([
      $<HTMLSelectElement>("#adapter").value,
      $<HTMLInputElement>("#ip-start").value,
      $<HTMLInputElement>("#ip-end").value,
      $<HTMLInputElement>("#keep-listening").checked,
    ]).toEqual([adapter, start, end, listen]);
  });

  test("refresh keeps the fields while the selected adapter is still listed", async () => {
    let list = [ETHERNET, WIFI];
    const { $ } = await idlePage({ list_adapters: () => list });
    const select = $<HTMLSelectElement>("#adapter");
    select.value = "10.1.2.3";
    select.dispatchEvent(new Event("change"));
    typeInto($("#ip-start"), "10.1.2.7");
    list = [WIFI, ETHERNET];
    $("#refresh-adapters").click();
    await settle();
    expect([select.value, $<HTMLInputElement>("#ip-start").value]).toEqual(["10.1.2.3", "10.1.2.7"]);

    // The chosen adapter gone for a moment: the typed range stays, and the adapter is chosen again when back.
    list = [ETHERNET];
    $("#refresh-adapters").click();
    await settle();
    expect([select.value, $<HTMLInputElement>("#ip-start").value]).toEqual(["192.168.1.10", "10.1.2.7"]);
    list = [ETHERNET, WIFI];
    $("#refresh-adapters").click();
    await settle();
    expect([select.value, $<HTMLInputElement>("#ip-start").value]).toEqual(["10.1.2.3", "10.1.2.7"]);

    // A range the adapter suggested, not typed, follows the adapter left.
    select.value = "10.1.2.3";
    select.dispatchEvent(new Event("change"));
    list = [ETHERNET];
    $("#refresh-adapters").click();
    await settle();
    expect([select.value, $<HTMLInputElement>("#ip-start").value]).toEqual(["192.168.1.10", "192.168.1.1"]);
  });

  test("an empty adapter list disables the select and says what to do", async () => {
    const { $ } = await idlePage({ list_adapters: () => [] });
    const select = $<HTMLSelectElement>("#adapter");
    expect(select.disabled).toBe(true);
    expect(Array.from(select.options, (o) => [o.text, o.value])).toEqual([["No active network connection found", ""]]);
    expect($("#range-hint").textContent).toBe("Connect this computer to the same network as the units: its adapter appears here once connected.");
    expect($("#range-hint").classList.contains("error")).toBe(true);
  });

  test("while idle the list follows adapters coming and going and keeps the user's choice; never during a scan", async () => {
    let list: (typeof ETHERNET)[] = [];
    const { $, fake } = await idlePage({ list_adapters: () => list }, { adapterPollMs: 20 });
    const select = $<HTMLSelectElement>("#adapter");
    const until = async (done: () => boolean) => {
      for (let i = 0; i < 200 && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
      expect(done()).toBe(true);
    };

    // An adapter comes up: it is chosen and fills the range.
    list = [ETHERNET];
    await until(() => select.value === "192.168.1.10");
    expect(select.disabled).toBe(false);
    await until(() => $<HTMLInputElement>("#ip-start").value === "192.168.1.1");

    // Another one comes up: the choice and the typed range stay.
    select.value = "192.168.1.10";
    typeInto($("#ip-start"), "192.168.1.7");
    list = [WIFI, ETHERNET];
    await until(() => select.options.length === 2);
    expect([select.value, $<HTMLInputElement>("#ip-start").value]).toEqual(["192.168.1.10", "192.168.1.7"]);

    // A scan locks the form: the list is not read meanwhile.
    submit();
    await settle();
    const reads = fake.of("list_adapters").length;
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(fake.of("list_adapters")).toHaveLength(reads);
    fake.last("start_scan").resolve(summary({ total: 254 }));
    await settle();

    // The chosen one goes away, even with the whole list for a moment: the typed range stays,
    // and the chosen adapter is chosen again when it is back.
    list = [WIFI];
    await until(() => select.value === "10.1.2.3");
    list = [];
    await until(() => select.disabled);
    expect(select.options[0].text).toBe("No active network connection found");
    list = [WIFI, ETHERNET];
    await until(() => select.value === "192.168.1.10");
    expect($<HTMLInputElement>("#ip-start").value).toBe("192.168.1.7");
  });

  test("a scan stores the trimmed form; a refused range stores nothing and starts nothing", async () => {
    const storage = memoryStorage();
    const { $, fake } = await idlePage({}, { storage });
    $<HTMLInputElement>("#ip-start").value = "bad";
    submit();
    await settle();
    expect(storage.getItem(LAST_SCAN_KEY)).toBeNull();
    expect(fake.of("start_scan")).toEqual([]);
    expect(document.activeElement?.id).toBe("ip-start");

    $<HTMLInputElement>("#ip-start").value = " 192.168.1.1 ";
    $<HTMLInputElement>("#ip-end").value = "254\t";
    $<HTMLInputElement>("#keep-listening").checked = false;
    submit();
    await settle();
    expect(JSON.parse(storage.getItem(LAST_SCAN_KEY)!)).toEqual({ adapter: "192.168.1.10", start: "192.168.1.1", end: "254", listen: false });
    const { onEvent, ...args } = fake.last("start_scan").args;
    expect(args).toEqual({ start: " 192.168.1.1 ", end: "254\t", adapter: "192.168.1.10", listen: false });
    expect(onEvent).toBeDefined();
  });
});

describe("scan", () => {
  async function scanning(extra = {}) {
    const page = await idlePage(extra);
    submit();
    await settle();
    return page;
  }

  test("a sweep shows progress, finishes at 100% and tells the time and count", async () => {
    const { $, fake } = await scanning();
    expect($("#scan-btn").textContent).toBe("Stop");
    expect($("#scan-btn").classList.contains("stop")).toBe(true);
    expect(["#adapter", "#refresh-adapters", "#ip-start", "#ip-end", "#keep-listening"].map((s) => $<HTMLInputElement>(s).disabled)).toEqual([true, true, true, true, true]);
    expect($("#progress").hidden).toBe(false);
    expect($("#progress-text").textContent).toBe("Searching… 0 of 254 addresses checked · 0 units found");
    expect($("#empty").textContent).toBe("Searching…");

    fake.send({ type: "progress", scanned: 127, total: 254 });
    expect($("#bar-fill").style.width).toBe("50%");
    fake.send({ type: "device", device: device("192.168.1.20", { starting: true }), replaces: null });
    expect($("#empty").hidden).toBe(true);
    expect($<HTMLButtonElement>("#export-btn").disabled).toBe(false);

    fake.last("start_scan").resolve(summary({ total: 254, scanned: 254, elapsedMs: 9876, listening: false }));
    await settle();
    expect($("#bar-fill").style.width).toBe("100%");
    expect($("#scan-btn").textContent).toBe("Scan");
    expect($<HTMLInputElement>("#ip-start").disabled).toBe(false);
    expect($("#progress-text").className).toBe("progress-text done");
    expect($("#progress-text").textContent).toBe(
      `Scan complete: 1 unit found (1 starting up) in 9.9 s, ${(254).toLocaleString()} addresses checked.`,
    );
  });

  test("the sweep says which addresses it waits for, and its count of units follows the list's rows", async () => {
    const frames = manualFrames();
    const { $, fake } = await idlePage({}, { frame: frames.frame });
    submit();
    await settle();
    fake.send({ type: "progress", scanned: 253, total: 254, waiting: ["192.168.1.253"] });
    expect($("#progress-text").textContent).toBe(
      "Searching… 253 of 254 addresses checked · 0 units found · Waiting for 192.168.1.253 (answering slowly)",
    );
    // Units found between progress events: the count changes with the rows, in the same frame.
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: null });
    fake.send({ type: "device", device: device("192.168.1.21"), replaces: null });
    expect($("#progress-text").textContent).toContain("· 0 units found ·");
    frames.run();
    expect(document.querySelectorAll("#results tr")).toHaveLength(2);
    expect($("#progress-text").textContent).toBe(
      "Searching… 253 of 254 addresses checked · 2 units found · Waiting for 192.168.1.253 (answering slowly)",
    );
    // A progress event from a process that sends no waiting list.
    fake.send({ type: "progress", scanned: 254, total: 254 });
    expect($("#progress-text").textContent).toBe("Searching… 254 of 254 addresses checked · 2 units found");
  });

  test("with nothing to search the page does not listen, and says so once", async () => {
    const { $, fake } = await idlePage();
    typeInto($("#ip-start"), "");
    typeInto($("#ip-end"), "");
    submit();
    await settle();
    fake.last("start_scan").resolve(
      summary({ searched: [], total: 0, listening: true, elapsedMs: 4000, searchErrors: ["No network connection to search."] }),
    );
    await settle();
    expect($("#scan-btn").textContent).toBe("Scan");
    expect(fake.of("stop_scan")).toHaveLength(1);
    expect($("#progress-text").textContent).toBe("Scan complete: 0 units found in 4.0 s.");
    expect($("#empty div").textContent).toBe("No network connection to search.");
    expect(document.body.textContent!.split("No network connection to search.")).toHaveLength(2);
  });

  test("a unit not reachable counts apart from units starting up", async () => {
    const { $, fake } = await scanning();
    fake.send({ type: "device", device: device("192.168.1.20", { starting: true }), replaces: null });
    fake.send({ type: "device", device: device("192.168.250.7", { unreachable: true, network: "192.168.1.0/24" }), replaces: null });
    fake.last("start_scan").resolve(summary({ total: 254, elapsedMs: 9876, unreachable: 1, starting: 1, found: 2 }));
    await settle();
    expect($("#progress-text").textContent).toBe(
      `Scan complete: 2 units found (1 starting up, 1 not reachable) in 9.9 s, ${(254).toLocaleString()} addresses checked.`,
    );
  });

  test("a unit whose identification ends after the scan answered is counted in the final text", async () => {
    const { $, fake } = await scanning();
    const slow = device("192.168.1.40", { product: "Unknown", firmware: null, status: null, answeringSlowly: true });
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: null });
    fake.send({ type: "device", device: slow, replaces: null });
    fake.last("start_scan").resolve(summary({ total: 254, found: 2 }));
    await settle();
    expect($("#progress-text").textContent).toBe(`Scan complete: 2 units found (1 answering slowly) in 4.1 s, ${(254).toLocaleString()} addresses checked.`);
    fake.send({ type: "device", device: { ...slow, product: "Spire", firmware: "7.1", status: "OK", answeringSlowly: false }, replaces: null });
    fake.send({ type: "device", device: device("192.168.1.41"), replaces: null });
    // A render that took long on a busy machine spaces the next one out: wait for it, within bounds.
    for (let i = 0; i < 200 && document.querySelectorAll("#results tr[data-key]").length < 3; i++) await new Promise((resolve) => setTimeout(resolve, 10));
    expect(document.querySelectorAll("#results tr[data-key]")).toHaveLength(3);
    expect($("#progress-text").textContent).toBe(`Scan complete: 3 units found in 4.1 s, ${(254).toLocaleString()} addresses checked.`);
  });

  test("units heard outside the range: said after the scan, and one click scans that network", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").resolve(
      summary({ total: 254, listening: true, outsideRange: [{ network: "172.16.4.0/23", units: 290 }], notChecked: 12 }),
    );
    await settle();
    const notes = Array.from($("#scan-notes").children, (note) => note.textContent);
    expect(notes).toEqual([
      "290 units answered on 172.16.4.0/23, outside the checked rangeCheck this network",
      "12 addresses could not be checked: this computer ran out of connections.",
    ]);
    expect($("#scan-notes").hidden).toBe(false);

    // The click ends the listening, puts the network into the range and scans it.
    $<HTMLButtonElement>("#scan-notes button").click();
    await settle();
    expect(fake.of("stop_scan")).toHaveLength(1);
    expect(fake.of("plan_range").some((call) => call.args.start === "172.16.4.0/23" && call.args.end === "")).toBe(true);
    expect(fake.of("start_scan")).toHaveLength(2);
    expect($("#scan-notes").hidden).toBe(true);
    fake.last("start_scan").resolve(summary({ total: 254, outsideRange: [], notChecked: 0 }));
    await settle();
    expect($("#scan-notes").hidden).toBe(true);
  });

  test("while listening the bar stands still and flashes once per arriving unit", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").resolve(summary({ listening: true, total: 254 }));
    await settle();
    const bar = $("#bar");
    expect([bar.classList.contains("indeterminate"), bar.classList.contains("listening"), bar.classList.contains("arrived")]).toEqual([false, true, false]);
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: null });
    expect([bar.classList.contains("indeterminate"), bar.classList.contains("arrived")]).toEqual([false, true]);
    submit();
    expect([bar.classList.contains("listening"), bar.classList.contains("arrived")]).toEqual([false, false]);
  });

  test("device events: replaces removes the old entry, table stays sorted", async () => {
    const { fake } = await scanning();
    fake.send({ type: "device", device: device("192.168.1.30"), replaces: null });
    const early = device("192.168.1.20", { key: "ip:192.168.1.20", mac: null, starting: true });
    fake.send({ type: "device", device: early, replaces: null });
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: "ip:192.168.1.20" });
    const rows = Array.from(document.querySelectorAll("#results tr"), (r) => r.querySelector(".ips span")!.textContent);
    expect(rows).toEqual(["192.168.1.20", "192.168.1.30"]);
    expect(document.querySelectorAll("#results .starting")).toHaveLength(0);
  });

  test("a unit that arrives again under its MAC stays selected; a new scan lets go of the selection", async () => {
    const { fake } = await scanning();
    fake.send({ type: "device", device: device("192.168.1.30"), replaces: null });
    fake.send({ type: "device", device: device("192.168.1.20", { key: "ip:192.168.1.20", mac: null, starting: true }), replaces: null });
    const rowOf = (ip: string) => Array.from(document.querySelectorAll<HTMLElement>("#results tr[data-key]")).find((r) => r.querySelector(".ips span")!.textContent === ip)!;
    rowOf("192.168.1.20").querySelector("td")!.click();
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: "ip:192.168.1.20" });
    expect(rowOf("192.168.1.20").getAttribute("aria-selected")).toBe("true");
    expect(document.querySelector("#selection-count")!.textContent).toBe("1 selected");
    fake.last("start_scan").resolve(summary());
    await settle();
    submit();
    await settle();
    expect(document.querySelector<HTMLElement>("#selection-tools")!.hidden).toBe(true);
  });

  test("a discovery-only scan refreshes its count and ends without an address count", async () => {
    const { $, fake } = await idlePage();
    typeInto($("#ip-start"), "");
    typeInto($("#ip-end"), "");
    submit();
    await settle();
    expect($("#bar").classList.contains("indeterminate")).toBe(true);
    expect($("#progress-text").textContent).toBe("Searching the network… · 0 units found");
    fake.send({ type: "device", device: device("192.168.1.20"), replaces: null });
    expect($("#progress-text").textContent).toBe("Searching the network… · 1 unit found");
    fake.last("start_scan").resolve(summary({ elapsedMs: 4012 }));
    await settle();
    expect($("#bar").classList.contains("indeterminate")).toBe(false);
    expect($("#progress-text").textContent).toBe("Scan complete: 1 unit found in 4.0 s.");
  });

  test("stop while sweeping waits for the cancelled answer and keeps the bar", async () => {
    const { $, fake } = await scanning();
    fake.send({ type: "progress", scanned: 100, total: 254 });
    submit();
    expect(fake.of("stop_scan")).toHaveLength(1);
    expect($("#scan-btn").textContent).toBe("Stop");
    fake.last("start_scan").resolve(summary({ cancelled: true, scanned: 101, total: 254, listening: false }));
    await settle();
    expect($("#bar-fill").style.width).toBe("39%");
    expect($("#progress-text").textContent).toBe("Stopped: 0 units found so far, 101 of 254 addresses checked.");
    expect($("#progress-text").className).toBe("progress-text");
    expect($("#empty").textContent).toBe("Stopped. No units found so far.");
  });

  test("listening: advice, progress ignored, stop listening at once, late messages dropped", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").resolve(summary({ listening: true, total: 254 }));
    await settle();
    expect($("#scan-btn").textContent).toBe("Stop listening");
    expect($("#progress-text").className).toBe("progress-text none");
    expect($("#empty div").textContent).toBe("No ORB or Spire units found yet.");
    fake.send({ type: "progress", scanned: 3, total: 254 });
    expect($("#progress-text").textContent).toBe("Scan complete: 0 units found. Listening for more units…");

    fake.send({ type: "device", device: device("192.168.1.20", { starting: true }), replaces: null });
    expect($("#progress-text").textContent).toBe("Scan complete: 1 unit found (1 starting up). Listening for more units…");
    expect($("#progress-text").className).toBe("progress-text done");
    expect($("#empty").hidden).toBe(true);

    submit();
    expect($("#scan-btn").textContent).toBe("Scan");
    expect($("#progress-text").textContent).toBe(`Scan complete: 1 unit found (1 starting up) in 4.1 s, ${(254).toLocaleString()} addresses checked.`);
    fake.send({ type: "listenEnded", timedOut: true });
    expect($("#scan-btn").textContent).toBe("Scan");
    expect($("#progress-text").textContent).toContain("Scan complete");
  });

  test("listenEnded in listening ends with the timed-out text and finished advice", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").resolve(summary({ listening: true, total: 254 }));
    await settle();
    fake.send({ type: "listenEnded", timedOut: true });
    expect($("#scan-btn").textContent).toBe("Scan");
    expect($("#progress-text").textContent).toBe("Stopped listening after 30 minutes: 0 units found.");
    expect($("#empty div").textContent).toBe("No ORB or Spire units found.");
  });

  test("answers and messages of an older scan are dropped", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").resolve(summary({ listening: true }));
    await settle();
    submit(); // stop listening
    submit(); // second scan
    await settle();
    expect(fake.of("start_scan")).toHaveLength(2);

    fake.send({ type: "device", device: device("192.168.1.99"), replaces: null }, 0);
    fake.send({ type: "listenEnded", timedOut: true }, 0);
    expect(document.querySelectorAll("#results tr")).toHaveLength(0);
    expect($("#scan-btn").textContent).toBe("Stop");
    expect($("#empty").textContent).toBe("Searching…");
  });

  test("two quick submits: only the newer scan's answer counts", async () => {
    const fake = fakeBridge({ list_adapters: () => [ETHERNET], stop_scan: () => null });
    const { $, controller } = mountPage({ bridge: fake.bridge });
    await controller.loaded;
    fake.of("plan_range")[0].resolve(ONE);
    submit();
    submit();
    await settle();
    fake.of("plan_range")[2].resolve(ONE);
    fake.of("plan_range")[1].resolve(ONE);
    await settle();
    const [older, newer] = fake.of("start_scan");
    older.resolve(summary({ cancelled: true }));
    await settle();
    expect($("#scan-btn").textContent).toBe("Stop");
    fake.send({ type: "device", device: device("192.168.1.5"), replaces: null }, 0);
    expect(document.querySelectorAll("#results tr")).toHaveLength(0);
    newer.resolve(summary({ total: 1, elapsedMs: 100 }));
    await settle();
    expect($("#progress-text").textContent).toBe("Scan complete: 0 units found in 0.1 s, 1 addresses checked.");
  });

  test("a failed start shows the error, hides progress and says the scan could not start", async () => {
    const { $, fake } = await scanning();
    fake.last("start_scan").reject("The end address must not come before the start address.");
    await settle();
    expect($("#scan-btn").textContent).toBe("Scan");
    expect($("#progress").hidden).toBe(true);
    expect($("#range-hint").textContent).toBe("The end address must not come before the start address.");
    expect($("#range-hint").classList.contains("error")).toBe(true);
    expect($("#empty").textContent).toBe("The scan could not start.");
  });

  test("a burst of device events renders once, in the next frame", async () => {
    const frames = manualFrames();
    const { $, fake } = await idlePage({}, { frame: frames.frame });
    typeInto($("#ip-start"), "");
    typeInto($("#ip-end"), "");
    submit();
    await settle();
    for (let i = 0; i < 300; i++) {
      const ip = `10.0.${i >> 8}.${i & 255}`;
      fake.send({ type: "device", device: device(ip, { key: `k${i}` }), replaces: null });
    }
    expect(frames.pending).toBe(1);
    expect(document.querySelectorAll("#results tr")).toHaveLength(0);
    frames.run();
    expect(document.querySelectorAll("#results tr")).toHaveLength(300);
    expect($("#progress-text").textContent).toBe("Searching the network… · 300 units found");
    expect($<HTMLButtonElement>("#export-btn").disabled).toBe(false);
  });
});

describe("the list handed back after the renderer ended", () => {
  test("the kept device messages show as a finished scan's list, and the lost page's scan is stopped", async () => {
    const { $, fake, controller } = await idlePage();
    acceptRestore(window, controller.restore);
    window.korvoRestore!([
      { type: "device", device: device("192.168.1.30"), replaces: null },
      { type: "device", device: device("192.168.1.4", { starting: true }), replaces: null },
      { type: "progress", scanned: 3, total: 254 },
      null,
    ]);
    await settle();
    const rows = Array.from(document.querySelectorAll("#results tr"), (r) => r.querySelector(".ips span")!.textContent);
    expect(rows).toEqual(["192.168.1.4", "192.168.1.30"]);
    expect(fake.of("stop_scan")).toHaveLength(1);
    expect([$("#scan-btn").textContent, $<HTMLInputElement>("#ip-start").disabled, $("#progress").hidden, $("#empty").hidden]).toEqual(["Scan", false, false, true]);
    expect($("#bar-fill").style.width).toBe("100%");
    expect($("#progress-text").className).toBe("progress-text done");
    expect($("#progress-text").textContent).toBe("The page restarted after a fault and shows the last scan's list: 2 units (1 starting up).");
    expect($<HTMLButtonElement>("#export-btn").disabled).toBe(false);
    window.korvoRestore!("not a list");  // ignored
    expect(document.querySelectorAll("#results tr")).toHaveLength(2);

    // A new scan replaces the handed-back list as it would any other.
    submit();
    await settle();
    expect(document.querySelectorAll("#results tr")).toHaveLength(0);
    expect($("#scan-btn").textContent).toBe("Stop");
  });

  test("a scan started on the new page before the list arrives is left alone", async () => {
    const { $, fake, controller } = await idlePage();
    submit();
    await settle();
    controller.restore([{ type: "device", device: device("192.168.1.30"), replaces: null }]);
    expect(fake.of("stop_scan")).toHaveLength(0);
    expect(document.querySelectorAll("#results tr")).toHaveLength(0);
    expect($("#scan-btn").textContent).toBe("Stop");
  });
});

describe("row buttons, export and toast", () => {
  async function withDevices(extra = {}) {
    const page = await idlePage({ copy_text: () => null, open_unit: () => null, ...extra }, { now: () => new Date(2025, 2, 7) });
    submit();
    await settle();
    page.fake.send({ type: "device", device: device("192.168.1.30"), replaces: null });
    page.fake.send({ type: "device", device: device("192.168.1.4"), replaces: null });
    return page;
  }

  test("copy shows a toast, open shows nothing, failures show an error toast", async () => {
    const { $, fake } = await withDevices({
      open_unit: () => {
        throw "Could not open the browser: no browser";
      },
    });
    $<HTMLElement>('#results button[data-action="copy"][data-value="02:00:00:00:00:04"]').click();
    await settle();
    expect(fake.last("copy_text").args).toEqual({ text: "02:00:00:00:00:04" });
    expect([$("#toast-text").textContent, $("#toast").hidden, $("#toast").className]).toEqual(["Copied 02:00:00:00:00:04", false, "toast"]);

    $<HTMLElement>('#results button[data-action="open"]').click();
    await settle();
    expect(fake.last("open_unit").args).toEqual({ ip: "192.168.1.4" });
    expect([$("#toast-text").textContent, $("#toast").className]).toEqual(["Could not open the browser: no browser", "toast error"]);

    const calls = fake.calls.length;
    $<HTMLElement>("#results td").click();
    await settle();
    expect(fake.calls.length).toBe(calls);
  });

  test("export sends the table order, the name with network and time, and the scan's record; answers show as toasts", async () => {
    let answer: () => unknown = () => "/home/user/Korvo 37 units 2025-03-07.csv";
    const { $, fake } = await withDevices({ export_csv: () => answer() });
    $("#export-btn").click();
    await settle();
    const args = fake.last("export_csv").args as { devices: Array<{ ips: string[] }>; fileName: string; scan: unknown };
    expect(args.devices.map((d) => d.ips[0])).toEqual(["192.168.1.4", "192.168.1.30"]);
    expect(args.fileName).toBe("Korvo 37 units 192.168.1.0-24 2025-03-07 0000.csv");
    // Still scanning: no end yet.
    expect(args.scan).toEqual({
      started: new Date(2025, 2, 7).getTime(),
      ended: null,
      adapter: { name: "Ethernet", ip: "192.168.1.10", prefix: 24 },
      range: { first: "192.168.1.1", last: "192.168.1.254", count: 254 },
    });
    expect($("#toast-text").textContent).toBe("Saved 2 units to /home/user/Korvo 37 units 2025-03-07.csv");

    $("#toast").hidden = true;
    answer = () => null;
    $("#export-btn").click();
    await settle();
    expect($("#toast").hidden).toBe(true);

    answer = () => {
      throw "Could not save /x.csv: Permission denied (os error 13)";
    };
    $("#export-btn").click();
    await settle();
    expect([$("#toast-text").textContent, $("#toast").className]).toEqual(["Could not save /x.csv: Permission denied (os error 13)", "toast error"]);
  });

  test("a message hides after 2.5 s and a new one restarts the timer; an error stays until dismissed", async () => {
    const { $ } = await idlePage();
    vi.useFakeTimers();
    const { createToast } = await import("../src/toast");
    const show = createToast({ toast: $("#toast"), toastText: $("#toast-text"), toastClose: $("#toast-close") });
    show("one");
    expect($("#toast-close").hidden).toBe(true);
    vi.advanceTimersByTime(2000);
    show("two");
    vi.advanceTimersByTime(2000);
    expect($("#toast").hidden).toBe(false);
    vi.advanceTimersByTime(600);
    expect($("#toast").hidden).toBe(true);

    show("one");
    show("bad", true);
    vi.advanceTimersByTime(600_000);
    expect([$("#toast").hidden, $("#toast-close").hidden, $("#toast").textContent]).toEqual([false, false, "bad"]);
    $("#toast-close").click();
    expect($("#toast").hidden).toBe(true);
    // A confirmation after an error goes by itself again.
    show("bad", true);
    show("three");
    expect($("#toast-close").hidden).toBe(true);
    vi.advanceTimersByTime(2600);
    expect($("#toast").hidden).toBe(true);
  });

  test("the version shows after a v", async () => {
    const { $ } = await idlePage();
    expect($("#version").textContent).toBe("v2.0.0");
  });
});
