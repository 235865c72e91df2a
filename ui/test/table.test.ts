import { describe, expect, test } from "vitest";
import type { Device } from "../src/records";
import { buildRow, createRowRenderer } from "../src/table";
import { tableOrder } from "./list-order";
import { device } from "./page";

const mapOf = (...devices: Device[]) => new Map(devices.map((d) => [d.key, d]));
const firstIps = (devices: Device[]) => devices.map((d) => d.key);

describe("table order", () => {
  test("numeric address order, not text order", () => {
    const devices = mapOf(
      device("192.168.1.10"),
      device("10.0.0.1", { key: "a" }),
      device("192.168.1.2"),
      device("9.255.255.255", { key: "b" }),
      device("192.168.2.1", { key: "c" }),
    );
    expect(tableOrder(devices).map((d) => d.ips[0])).toEqual([
      "9.255.255.255",
      "10.0.0.1",
      "192.168.1.2",
      "192.168.1.10",
      "192.168.2.1",
    ]);
  });

  test("ties keep map order and devices without an address come last in map order", () => {
    const devices = mapOf(
      device(null, { key: "no-ip-1" }),
      device("10.0.0.7", { key: "tie-1" }),
      device("10.0.0.2", { key: "low" }),
      device(null, { key: "no-ip-2" }),
      device("10.0.0.7", { key: "tie-2" }),
      device("10.0.0.7", { key: "tie-3" }),
    );
    expect(firstIps(tableOrder(devices))).toEqual(["low", "tie-1", "tie-2", "tie-3", "no-ip-1", "no-ip-2"]);
  });

  test("a device replaced under an existing key keeps its place among ties", () => {
    const devices = mapOf(device("10.0.0.7", { key: "x" }), device("10.0.0.7", { key: "y" }));
    devices.set("x", device("10.0.0.7", { key: "x", firmware: "4.0" }));
    expect(firstIps(tableOrder(devices))).toEqual(["x", "y"]);
  });
});

describe("rows", () => {
  const cellTexts = (row: HTMLTableRowElement) =>
    Array.from(row.cells, (cell) => Array.from(cell.querySelectorAll<HTMLElement>(":scope > *"), (e) => e.textContent));

  test("a ready unit on two addresses", () => {
    const row = buildRow(document, device("192.168.1.20", { ips: ["192.168.1.20", "10.0.0.20"], interface: "apcli0" }));
    expect(cellTexts(row)).toEqual([
      ["ORB", "Firmware 3.2.1", "Ready"],
      ["192.168.1.20CopyOpen", "10.0.0.20Copy"],
      ["02:00:00:00:00:20Copyvia Wi-Fi"],
      ["3.2.1"],
      ["Ready"],
    ]);
    expect(row.cells[0].firstElementChild!.className).toBe("badge orb");
    expect(row.cells[1].className).toBe("ips");
    const buttons = Array.from(row.querySelectorAll<HTMLButtonElement>("button"), (b) => [
      b.type,
      b.className,
      b.title,
      b.getAttribute("aria-label"),
      b.dataset.action,
      b.dataset.value,
    ]);
    expect(buttons).toEqual([
      ["button", "row-btn", "Copy the IP address", "Copy 192.168.1.20", "copy", "192.168.1.20"],
      ["button", "row-btn", "Open the unit's status page in the browser", "Open 192.168.1.20 in the browser", "open", "192.168.1.20"],
      ["button", "row-btn", "Copy the IP address", "Copy 10.0.0.20", "copy", "10.0.0.20"],
      ["button", "row-btn", "Copy the MAC address", "Copy MAC address 02:00:00:00:00:20", "copy", "02:00:00:00:00:20"],
    ]);
    expect(row.querySelectorAll(".warn")).toHaveLength(0);
    expect(row.querySelector(".mac")!.textContent).toBe("02:00:00:00:00:20");
  });

  test("a unit without a MAC: no Open, no MAC copy, the long starting line", () => {
    const row = buildRow(
      document,
      device("192.168.1.30", { key: "ip:192.168.1.30", mac: null, starting: true, product: "Unknown", firmware: "", interface: null }),
    );
    expect(cellTexts(row)).toEqual([["Korvo 37"], ["192.168.1.30Copy"], ["Starting up… the MAC address appears when it is ready"], [], []]);
    expect(row.querySelector(".badge")!.className).toBe("badge unknown");
    expect(row.querySelector(".starting")).not.toBeNull();
  });

  test("a starting unit with a MAC: no Open and no status line", () => {
    const row = buildRow(document, device("192.168.1.31", { starting: true, product: "Spire", status: "BOOTING" }));
    expect(cellTexts(row)).toEqual([
      ["Spire", "Firmware 3.2.1"],
      ["192.168.1.31Copy"],
      ["02:00:00:00:00:31Copyvia Ethernet port", "Starting up…"],
      ["3.2.1"],
      ["Starting up…"],
    ]);
    // Dense rows show the status column instead of the line under the MAC.
    expect(row.cells[2].querySelector(".starting")!.className).toBe("starting brief");
  });

  test("each address with its own interface", () => {
    const row = buildRow(
      document,
      device("192.168.1.20", { ips: ["192.168.1.20", "10.0.0.20", "172.16.0.20"], interfaces: ["eth0", "apcli0", null] }),
    );
    expect(cellTexts(row)[1]).toEqual([
      "192.168.1.20via Ethernet portCopyOpen",
      "10.0.0.20via Wi-FiCopy",
      "172.16.0.20Copy",
    ]);
    expect(cellTexts(row)[2]).toEqual(["02:00:00:00:00:20Copy"]);
  });

  test("a unit not reachable: its state in the warning style, what to do, and no Open", () => {
    const row = buildRow(
      document,
      device("192.168.250.7", { product: "Spire", starting: true, unreachable: true, network: "10.77.0.0/24", interfaces: [null] }),
    );
    expect(cellTexts(row)).toEqual([
      ["Spire", "Firmware 3.2.1", "Not reachable from this computer"],
      ["192.168.250.7Copy"],
      [
        "02:00:00:00:00:07Copy",
        "Heard on 10.77.0.0/24 at 192.168.250.7: give this computer an address in the unit's network, or change the unit's address to one in 10.77.0.0/24.",
      ],
      ["3.2.1"],
      ["Not reachable from this computer"],
    ]);
    expect(row.querySelectorAll(".warn")).toHaveLength(2);
    expect(row.querySelector(".starting")).toBeNull();
  });

  test.each<[string, Partial<Device>, boolean, string[][]]>([
    [
      "a web page that does not answer: its failure, not starting up",
      { key: "ip:10.0.0.8", mac: null, product: "Unknown", firmware: null, status: null, starting: true, httpError: "HTTP 503", server: "Korvo37-ORB/3.0" },
      false,
      [["Korvo 37", "heard as Korvo37-ORB/3.0", "Web page not answering (HTTP 503)"], ["10.0.0.8Copy"], [], [], ["Web page not answering (HTTP 503)"]],
    ],
    [
      "a Spire that gave no firmware: marked to upgrade",
      { product: "Spire", firmware: null },
      true,
      [["Spire", "Firmware unknown", "↓ olderolder firmware", "Ready"], ["10.0.0.8CopyOpen"], ["02:00:00:00:00:08Copyvia Ethernet port"], ["Firmware unknown", "older firmware"], ["Ready"]],
    ],
    [
      "a unit answering slowly: reported with what is known",
      { product: "Unknown", firmware: null, status: null, answeringSlowly: true },
      false,
      [["Korvo 37", "Answering slowly"], ["10.0.0.8CopyOpen"], ["02:00:00:00:00:08Copyvia Ethernet port"], [], ["Answering slowly"]],
    ],
  ])("%s", (_, overrides, older, cells) => {
    const row = buildRow(document, device("10.0.0.8", overrides), older);
    expect(cellTexts(row)).toEqual(cells);
  });

  test("row buttons are reached by the arrow keys, not each by Tab", () => {
    const row = buildRow(document, device("192.168.1.20"));
    expect(Array.from(row.querySelectorAll("button"), (b) => b.tabIndex)).toEqual([-1, -1, -1]);
  });

  test("a unit behind the newest firmware of its model is marked, and its row is rebuilt when that changes", () => {
    const unit = device("192.168.1.21", { firmware: "3.1.2" });
    expect(cellTexts(buildRow(document, unit, true))[0]).toEqual(["ORB", "Firmware 3.1.2", "↓ olderolder firmware", "Ready"]);
    expect(cellTexts(buildRow(document, unit, true))[3]).toEqual(["3.1.2", "older firmware"]);
    const body = document.createElement("tbody");
    const render = createRowRenderer(body);
    render([unit]);
    expect(body.querySelector(".older")).toBeNull();
    expect(render([unit], undefined, () => true).built).toBe(1);
    expect(body.querySelectorAll(".older, .older-mark")).toHaveLength(2);
    expect(render([unit], undefined, () => true).built).toBe(0);
  });

  test("a status other than OK keeps its text and carries the warning style, in both places it shows", () => {
    const row = buildRow(document, device("192.168.1.32", { status: "FAULT" }));
    const warnings = Array.from(row.querySelectorAll(".warn"), (e) => [e.parentElement === row.cells[0] ? "product" : "status", e.textContent]);
    expect(warnings).toEqual([
      ["product", "Status: FAULT"],
      ["status", "Status: FAULT"],
    ]);
  });

  test("unit texts are shown as text, never as markup", () => {
    const row = buildRow(document, device("192.168.1.40", { firmware: "<img src=x onerror=alert(1)>", status: "<b>X</b>" }));
    expect(row.querySelector("img, b")).toBeNull();
    expect(row.cells[0].textContent).toContain("Firmware <img src=x onerror=alert(1)>");
  });

  test("the renderer keeps unchanged rows, rebuilds changed ones, drops removed ones and stripes even rows", () => {
    const body = document.createElement("tbody");
    const render = createRowRenderer(body);
    const a = device("10.0.0.1");
    const b = device("10.0.0.2");
    const c = device("10.0.0.3");
    render([a, b, c]);
    const rowsOf = () => Array.from(body.children) as HTMLTableRowElement[];
    const [rowA, rowB] = rowsOf();

    const b2 = { ...b, firmware: "9.9" };
    const d = device("10.0.0.0");
    render([d, a, b2]);
    const rows = rowsOf();
    expect(rows.map((r) => r.cells[1].querySelector("span")!.textContent)).toEqual(["10.0.0.0", "10.0.0.1", "10.0.0.2"]);
    expect(rows[1]).toBe(rowA);
    expect(rows[2]).not.toBe(rowB);
    expect(rows[2].cells[0].textContent).toContain("Firmware 9.9");

    expect(rows.map((r) => r.classList.contains("alt"))).toEqual([false, true, false]);

    render([b2, a]);
    expect(rowsOf().map((r) => r.cells[1].querySelector("span")!.textContent)).toEqual(["10.0.0.2", "10.0.0.1"]);
    expect(rowsOf().map((r) => r.className)).toEqual(["", "alt"]);
    render([]);
    expect(rowsOf()).toEqual([]);
  });
});

describe("a window of a long list", () => {
  const list = Array.from({ length: 10 }, (_, i) => device(`10.0.0.${i + 1}`));
  const span = (start: number, end: number) => ({ start, end, above: start * 50, below: (list.length - end) * 50 });
  // Each body row as the reader sees it: spacers by height, device rows by address, stripe and row index.
  const rowsOf = (body: HTMLTableSectionElement) =>
    Array.from(body.children as HTMLCollectionOf<HTMLTableRowElement>, (row) =>
      row.className === "spacer"
        ? `spacer ${row.cells[0].style.height} ${row.getAttribute("aria-hidden")} colspan ${row.cells[0].colSpan}`
        : `${row.cells[1].querySelector("span")!.textContent} ${row.className || "-"} ${row.getAttribute("aria-rowindex")}`,
    );

  test("one rendered row is the list's stop for Tab, and a changed unit's row keeps the focus", () => {
    const body = document.createElement("tbody");
    document.body.append(body);
    let chosen: string | null = null;
    const render = createRowRenderer(body, () => chosen);
    const units = ["10.0.0.1", "10.0.0.2", "10.0.0.3"].map((ip) => device(ip));
    const rows = () => Array.from(body.querySelectorAll<HTMLTableRowElement>("tr[data-key]"));
    const stops = () => rows().map((row) => row.tabIndex);
    render(units);
    expect(stops()).toEqual([0, -1, -1]);
    chosen = units[2].key;
    render(units);
    expect(stops()).toEqual([-1, -1, 0]);
    // The chosen row outside the rendered span: the first rendered row takes its place.
    render(units, { start: 0, end: 2, above: 0, below: 40 });
    expect(stops()).toEqual([0, -1]);

    render(units);
    rows()[2].focus();
    const changed = [...units.slice(0, 2), device("10.0.0.3", { firmware: "9.9" })];
    expect(render(changed).built).toBe(1);
    expect(document.activeElement).toBe(rows()[2]);
    expect(rows()[2].cells[3].textContent).toBe("9.9");
    body.remove();
  });

  test("a change of selection marks the rows in place, and a note rebuilds its row only", () => {
    const body = document.createElement("tbody");
    const chosen = new Set<string>();
    const notes = new Map<string, string>();
    const render = createRowRenderer(body, undefined, { selected: (key) => chosen.has(key), note: (key) => notes.get(key) ?? null });
    const units = ["10.0.0.1", "10.0.0.2", "10.0.0.3"].map((ip) => device(ip));
    const marks = () => Array.from(body.querySelectorAll("tr[data-key]"), (row) => row.getAttribute("aria-selected"));
    render(units);
    expect(marks()).toEqual(["false", "false", "false"]);
    chosen.add(units[0].key).add(units[2].key);
    expect(render(units).built).toBe(0);
    expect(marks()).toEqual(["true", "false", "true"]);
    notes.set(units[1].key, "Rack <b>2</b>");
    expect(render(units).built).toBe(1);
    expect(body.querySelector("tr[data-key] .note b")).toBeNull();
    expect(body.querySelectorAll("tr[data-key]")[1].querySelector(".note")!.textContent).toBe("Note: Rack <b>2</b>");
    // A row rebuilt for another reason says again whether it is selected.
    expect(render([device("10.0.0.1", { firmware: "9.9" }), ...units.slice(1)]).built).toBe(1);
    expect(marks()).toEqual(["true", "false", "true"]);
  });

  test("spacers stand in for the rows outside, and stripes and row indexes follow the whole list", () => {
    const body = document.createElement("tbody");
    const render = createRowRenderer(body);
    render(list, span(3, 6));
    expect(rowsOf(body)).toEqual([
      "spacer 150px true colspan 5",
      "10.0.0.4 alt 5",
      "10.0.0.5 - 6",
      "10.0.0.6 alt 7",
      "spacer 200px true colspan 5",
    ]);
    const kept = body.children[2];

    // One row further: the rows still in the window keep their element and their stripe.
    render(list, span(4, 7));
    expect(rowsOf(body)).toEqual([
      "spacer 200px true colspan 5",
      "10.0.0.5 - 6",
      "10.0.0.6 alt 7",
      "10.0.0.7 - 8",
      "spacer 150px true colspan 5",
    ]);
    expect(body.children[1]).toBe(kept);

    // At either end only one spacer is left.
    render(list, span(0, 2));
    expect(rowsOf(body)).toEqual(["10.0.0.1 - 2", "10.0.0.2 alt 3", "spacer 400px true colspan 5"]);
    render(list, span(8, 10));
    expect(rowsOf(body)).toEqual(["spacer 400px true colspan 5", "10.0.0.9 - 10", "10.0.0.10 alt 11"]);

    // A window covering the whole list is the plain table: no spacers, no row indexes.
    const { rows, built } = render(list);
    expect(rowsOf(body)).toEqual(list.map((d, i) => `${d.ips[0]} ${i % 2 ? "alt" : "-"} null`));
    expect(rows).toEqual(Array.from(body.children));
    expect(built).toBe(8);
  });
});
