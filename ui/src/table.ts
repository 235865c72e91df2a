// The result table: its order and its rows.

import type { Device } from "./records";
import { productLabel, statusText, viaText } from "./text";

/** Numeric value of a dotted address; a device without one sorts last. */
function addressValue(ip: string | undefined): number {
  if (ip === undefined) return Number.POSITIVE_INFINITY;
  return ip.split(".").reduce((value, octet) => value * 256 + Number(octet), 0);
}

/** Devices by first address, ascending; ties keep the map's order (the sort is stable). */
export function tableOrder(devices: Map<string, Device>): Device[] {
  const keyed = Array.from(devices.values(), (device) => ({ device, value: addressValue(device.ips[0]) }));
  keyed.sort((a, b) => (a.value === b.value ? 0 : a.value < b.value ? -1 : 1));
  return keyed.map((entry) => entry.device);
}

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

function rowButton(doc: Document, action: RowAction, value: string, title: string): HTMLButtonElement {
  const button = element(doc, "button", "row-btn", action === "copy" ? "Copy" : "Open");
  button.type = "button";
  button.title = title;
  button.dataset.action = action;
  button.dataset.value = value;
  return button;
}

/** One table row; unit texts go in as text, never as markup. */
export function buildRow(doc: Document, device: Device): HTMLTableRowElement {
  const row = element(doc, "tr");

  const product = element(doc, "td");
  product.append(element(doc, "span", `badge ${device.product.toLowerCase()}`, productLabel(device.product)));
  if (device.firmware) product.append(element(doc, "span", "meta", `Firmware ${device.firmware}`));
  const status = statusText(device);
  if (status !== null) product.append(element(doc, "span", "meta", status));

  const ips = element(doc, "td", "ips");
  device.ips.forEach((ip, index) => {
    const line = element(doc, "div", "value");
    line.append(element(doc, "span", undefined, ip), rowButton(doc, "copy", ip, "Copy the IP address"));
    if (index === 0 && device.mac && !device.starting) {
      line.append(rowButton(doc, "open", ip, "Open the unit's status page in the browser"));
    }
    ips.append(line);
  });

  const mac = element(doc, "td");
  if (device.mac) {
    const line = element(doc, "div", "value");
    line.append(element(doc, "span", "mac", device.mac), rowButton(doc, "copy", device.mac, "Copy the MAC address"));
    mac.append(line);
    const via = viaText(device.interface);
    if (via !== null) mac.append(element(doc, "span", "via", via));
  }
  if (device.starting) {
    const text = device.mac ? "Starting up…" : "Starting up… the MAC address appears when it is ready";
    mac.append(element(doc, "span", "starting", text));
  }

  row.append(product, ips, mac);
  return row;
}

/**
 * Keeps the rows of a table body equal to a device list. A row is rebuilt only
 * when its device record changed, and rows are moved only when out of place, so
 * a table of thousands of units takes one new unit in a few DOM operations.
 * Even rows carry the class `alt`, set here rather than by a positional selector:
 * a row inserted high up then restyles only the rows whose parity flipped, not
 * every row after it with all its contents.
 */
export function createRowRenderer(body: HTMLTableSectionElement) {
  const rows = new Map<string, { device: Device; row: HTMLTableRowElement; alt: boolean }>();

  return function render(ordered: Device[]): void {
    const wanted = new Set<string>();
    for (const device of ordered) wanted.add(device.key);
    for (const [key, entry] of rows) {
      if (!wanted.has(key)) {
        entry.row.remove();
        rows.delete(key);
      }
    }

    let cursor = body.firstChild;
    ordered.forEach((device, index) => {
      let entry = rows.get(device.key);
      if (!entry || entry.device !== device) {
        const row = buildRow(body.ownerDocument, device);
        if (entry) {
          if (cursor === entry.row) cursor = row;
          entry.row.replaceWith(row);
        }
        entry = { device, row, alt: false };
        rows.set(device.key, entry);
      }
      const alt = index % 2 === 1;
      if (entry.alt !== alt) {
        entry.row.classList.toggle("alt", alt);
        entry.alt = alt;
      }
      if (entry.row === cursor) cursor = cursor.nextSibling;
      else body.insertBefore(entry.row, cursor);
    });
  };
}
