// The result table's rows.

import { needsAttention } from "./list-view";
import type { Device } from "./records";
import { isWindowed, type RowSpan } from "./row-window";
import {
  addressVias,
  firmwareText,
  heardAsText,
  isStarting,
  isUnreachable,
  productLabel,
  slowText,
  startingText,
  statusText,
  unitVia,
  unreachableHelp,
} from "./text";

/** Columns of a row: product, addresses, MAC, and firmware and status, shown in wide windows only. */
export const COLUMNS = 5;

function element<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export type RowAction = "copy" | "open";

/** The mark of a unit behind the newest firmware of its model on the site. */
const OLDER_TEXT = "older firmware";

/** What a row shows of the user's own choices: whether its unit is selected, and its note. */
export interface RowState {
  selected(key: string): boolean;
  note(key: string): string | null;
}

const NO_ROW_STATE: RowState = { selected: () => false, note: () => null };

/** Whether the unit's status page can be opened: it has a MAC and is ready. */
export function canOpen(device: Device): boolean {
  return !!device.mac && !isStarting(device) && !isUnreachable(device);
}

/** A compact button: its sign comes from the style sheet, its word is there for assistive technology. */
function rowButton(doc: Document, action: RowAction, value: string, title: string, name: string): HTMLButtonElement {
  const button = element(doc, "button", "row-btn");
  button.append(element(doc, "span", "visually-hidden", action === "copy" ? "Copy" : "Open"));
  button.type = "button";
  // The row is the list's one stop for Tab; the arrow keys reach its buttons.
  button.tabIndex = -1;
  button.title = title;
  // The visible word alone would give every row's buttons the same name.
  button.setAttribute("aria-label", name);
  button.dataset.action = action;
  button.dataset.value = value;
  return button;
}

/** The status line, in the warning style when the unit reports something other than OK. */
function statusLine(doc: Document, device: Device, className: string): HTMLSpanElement | null {
  const text = statusText(device);
  if (text === null) return null;
  return element(doc, "span", needsAttention(device) ? `${className} warn` : className, text);
}

/**
 * One table row; unit texts go in as text, never as markup. Firmware and status
 * appear twice: as lines under the product, and in columns of their own that
 * the style sheet shows instead in wide windows. `change` is the unit's mark
 * against an earlier list, when one is compared with; `note` the user's note.
 */
export function buildRow(
  doc: Document,
  device: Device,
  older = false,
  change: string | null = null,
  note: string | null = null,
): HTMLTableRowElement {
  const row = element(doc, "tr");
  row.dataset.key = device.key;
  // Reached by the arrow keys; the renderer makes one row the list's stop for Tab.
  row.tabIndex = -1;

  const product = element(doc, "td");
  product.append(element(doc, "span", `badge ${device.product.toLowerCase()}`, productLabel(device.product)));
  // Beside the badge where the window has room: the version, then its mark, named in full for assistive technology.
  if (device.firmware) {
    const line = element(doc, "span", "meta brief firmware-line");
    line.append(element(doc, "span", "firmware-word", "Firmware "), element(doc, "span", "token", device.firmware));
    product.append(line);
  } else {
    const unknown = firmwareText(device);
    if (unknown !== null) product.append(element(doc, "span", "meta brief firmware-line", unknown));
  }
  if (older) {
    const mark = element(doc, "span", "older-mark brief");
    mark.title = OLDER_TEXT;
    const sign = element(doc, "span", undefined, "↓ older");
    sign.setAttribute("aria-hidden", "true");
    mark.append(sign, element(doc, "span", "visually-hidden", OLDER_TEXT));
    product.append(mark);
  }
  if (change !== null) product.append(element(doc, "span", "change", change));
  if (note !== null) {
    const line = element(doc, "span", "note");
    line.append(element(doc, "span", "visually-hidden", "Note: "), doc.createTextNode(note));
    product.append(line);
  }
  const heard = heardAsText(device);
  if (heard !== null) product.append(element(doc, "span", "meta heard", heard));
  const status = statusLine(doc, device, "meta brief");
  if (status !== null) product.append(status);
  const slow = slowText(device);
  if (slow !== null) product.append(element(doc, "span", "meta brief slow", slow));

  const ips = element(doc, "td", "ips");
  const vias = addressVias(device);
  const opens = canOpen(device);
  device.ips.forEach((ip, index) => {
    const line = element(doc, "div", "value");
    line.append(element(doc, "span", "token", ip));
    // Each address with the unit's own interface that answered there.
    const via = vias[index];
    if (via !== null) line.append(element(doc, "span", "via", via));
    line.append(rowButton(doc, "copy", ip, "Copy the IP address", `Copy ${ip}`));
    if (index === 0 && opens) {
      line.append(rowButton(doc, "open", ip, "Open the unit's status page in the browser", `Open ${ip} in the browser`));
    }
    ips.append(line);
  });

  const mac = element(doc, "td");
  if (device.mac) {
    const line = element(doc, "div", "value");
    line.append(
      element(doc, "span", "mac token", device.mac),
      rowButton(doc, "copy", device.mac, "Copy the MAC address", `Copy MAC address ${device.mac}`),
    );
    // On the MAC's line, where a dense row has room for it.
    const via = unitVia(device);
    if (via !== null) line.append(element(doc, "span", "via", via));
    mac.append(line);
  }
  // A unit with a MAC says it is starting in the status column too, which dense rows show instead.
  const starting = startingText(device);
  if (starting !== null) mac.append(element(doc, "span", device.mac ? "starting brief" : "starting", starting));
  const help = unreachableHelp(device);
  if (help !== null) mac.append(element(doc, "span", "unreachable", help));

  const firmware = element(doc, "td", "wide");
  if (device.firmware) firmware.append(element(doc, "span", "token", device.firmware));
  else {
    const unknown = firmwareText(device);
    if (unknown !== null) firmware.append(element(doc, "span", "unknown-firmware", unknown));
  }
  if (older) firmware.append(element(doc, "span", "older", OLDER_TEXT));
  const state = element(doc, "td", "wide");
  const wideStatus = statusLine(doc, device, "status");
  if (wideStatus !== null) state.append(wideStatus);
  else if (starting !== null && device.mac) state.append(element(doc, "span", "starting", starting));
  if (slow !== null) state.append(element(doc, "span", "slow", slow));
  row.append(product, ips, mac, firmware, state);
  return row;
}

function spacerRow(doc: Document): HTMLTableRowElement {
  const row = element(doc, "tr", "spacer");
  row.setAttribute("aria-hidden", "true");
  row.append(element(doc, "td"));
  row.cells[0].colSpan = COLUMNS;
  return row;
}

/**
 * Keeps the rows of a table body equal to a span of a device list (by default
 * all of it), with spacer rows standing in for the rows above and below the
 * span. A row is rebuilt only when its device record changed, and rows are moved
 * only when out of place, so a table of thousands of units takes one new unit in
 * a few DOM operations. Even rows of the whole list carry the class `alt`, set
 * here rather than by a positional selector: a row inserted high up then
 * restyles only the rows whose parity flipped, not every row after it with all
 * its contents, and a span starting at an odd row stripes as the whole list
 * would. When the span leaves rows out, each row carries its place in the table
 * as `aria-rowindex` (the header row is 1). Every row says whether it is
 * selected, looked up for the rendered rows only. Answers the rendered rows in
 * order and how many of them were built anew.
 */
export function createRowRenderer(
  body: HTMLTableSectionElement,
  tabStop: () => string | null = () => null,
  state: RowState = NO_ROW_STATE,
) {
  type Entry = {
    device: Device;
    older: boolean;
    change: string | null;
    note: string | null;
    row: HTMLTableRowElement;
    alt: boolean;
    rowIndex: number | null;
    selected: boolean | null;
  };
  const rows = new Map<string, Entry>();
  const doc = body.ownerDocument;
  const above = spacerRow(doc);
  const below = spacerRow(doc);

  return function render(
    ordered: Device[],
    span: RowSpan = { start: 0, end: ordered.length, above: 0, below: 0 },
    isOlder: (device: Device) => boolean = () => false,
    changeOf: (device: Device) => string | null = () => null,
  ): { rows: HTMLTableRowElement[]; built: number } {
    const shown = ordered.slice(span.start, span.end);
    const windowed = isWindowed(span, ordered.length);
    const wanted = new Set<string>();
    for (const device of shown) wanted.add(device.key);
    // The row Tab reaches: the one last focused while it is rendered, else the first rendered.
    const chosen = tabStop();
    const stop = chosen !== null && wanted.has(chosen) ? chosen : shown[0]?.key;
    for (const [key, entry] of rows) {
      if (!wanted.has(key)) {
        entry.row.remove();
        rows.delete(key);
      }
    }

    let cursor = body.firstChild;
    // Puts a node at the cursor's place unless it is there already.
    function place(node: HTMLTableRowElement): void {
      if (node === cursor) cursor = cursor.nextSibling;
      else body.insertBefore(node, cursor);
    }
    function spacer(row: HTMLTableRowElement, height: number): void {
      if (height > 0) {
        row.cells[0].style.height = `${height}px`;
        place(row);
      } else {
        if (row === cursor) cursor = cursor.nextSibling;
        row.remove();
      }
    }

    spacer(above, span.above);
    let built = 0;
    const rendered = shown.map((device, offset) => {
      const index = span.start + offset;
      let entry = rows.get(device.key);
      const older = isOlder(device);
      const change = changeOf(device);
      const note = state.note(device.key);
      if (!entry || entry.device !== device || entry.older !== older || entry.change !== change || entry.note !== note) {
        const row = buildRow(doc, device, older, change, note);
        built++;
        if (entry) {
          if (cursor === entry.row) cursor = row;
          // A changed unit's row keeps the keyboard's place in the list.
          const focused = entry.row.contains(doc.activeElement);
          entry.row.replaceWith(row);
          if (focused) row.focus({ preventScroll: true });
        }
        entry = { device, older, change, note, row, alt: false, rowIndex: null, selected: null };
        rows.set(device.key, entry);
      }
      const alt = index % 2 === 1;
      if (entry.alt !== alt) {
        entry.row.classList.toggle("alt", alt);
        entry.alt = alt;
      }
      const rowIndex = windowed ? index + 2 : null;
      if (entry.rowIndex !== rowIndex) {
        if (rowIndex === null) entry.row.removeAttribute("aria-rowindex");
        else entry.row.setAttribute("aria-rowindex", String(rowIndex));
        entry.rowIndex = rowIndex;
      }
      const selected = state.selected(device.key);
      if (entry.selected !== selected) {
        entry.row.setAttribute("aria-selected", String(selected));
        entry.selected = selected;
      }
      const tabIndex = device.key === stop ? 0 : -1;
      if (entry.row.tabIndex !== tabIndex) entry.row.tabIndex = tabIndex;
      place(entry.row);
      return entry.row;
    });
    spacer(below, span.below);
    return { rows: rendered, built };
  };
}
