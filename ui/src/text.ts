// Every sentence and text piece the page composes itself.

import type { Device, IpRange, ScanSummary } from "./records";

/** Unit counts are never grouped: "1 unit", "0 units", "1234 units". */
export function unitsText(n: number): string {
  return n === 1 ? "1 unit" : `${n} units`;
}

/** Address counts use the user's locale grouping (65,534 in English). */
export function grouped(n: number): string {
  return n.toLocaleString();
}

export function startingSuffix(devices: Iterable<Device>): string {
  let starting = 0;
  for (const device of devices) if (device.starting) starting++;
  return starting > 0 ? ` (${starting} starting up)` : "";
}

export function productLabel(product: string): string {
  return product === "Unknown" ? "Korvo 37" : product;
}

/** A status line only for a ready unit that reported a status word. */
export function statusText(device: Device): string | null {
  if (device.starting || !device.mac || !device.status) return null;
  return device.status === "OK" ? "Ready" : `Status: ${device.status}`;
}

export function viaText(name: string | null | undefined): string | null {
  if (!name) return null;
  if (name === "eth0") return "via Ethernet port";
  if (name === "apcli0" || name === "wlan0") return "via Wi-Fi";
  return `via ${name}`;
}

/** What the typed range covers: null means no range (discovery only). */
export function rangeHint(range: IpRange | null): string {
  if (range === null) return "No IP range: auto-discovery only. Units on very old firmware may need a range.";
  const covered =
    range.count === 1
      ? `1 address: ${range.first}`
      : `${grouped(range.count)} addresses: ${range.first} to ${range.last}`;
  return `Auto-discovery, plus a direct check of ${covered}`;
}

export function progressPercent(scanned: number, total: number): number {
  return total === 0 ? 0 : Math.round((scanned / total) * 100);
}

export function sweepText(scanned: number, total: number, found: number): string {
  return `Searching… ${grouped(scanned)} of ${grouped(total)} addresses checked · ${unitsText(found)} found`;
}

export function searchingText(found: number): string {
  return `Searching the network… · ${unitsText(found)} found`;
}

export function listeningText(devices: ReadonlyMap<string, Device>): string {
  return `Scan complete: ${unitsText(devices.size)} found${startingSuffix(devices.values())}. Listening for more units…`;
}

/** Seconds with exactly one decimal, rounded half up from whole milliseconds. */
export function seconds(elapsedMs: number): string {
  return (Math.round(elapsedMs / 100) / 10).toFixed(1);
}

export type FinalKind = "finished" | "listenEnded";

export function finalText(kind: FinalKind, summary: ScanSummary, devices: ReadonlyMap<string, Device>): string {
  const units = unitsText(devices.size);
  const suffix = startingSuffix(devices.values());
  if (kind === "listenEnded") return `Stopped listening after 30 minutes: ${units} found${suffix}.`;
  if (summary.cancelled) return `Stopped: ${units} found so far.`;
  const tail = summary.total > 0 ? `, ${grouped(summary.total)} addresses checked` : "";
  return `Scan complete: ${units} found${suffix} in ${seconds(summary.elapsedMs)} s${tail}.`;
}

/** The suggested name of the CSV file, with the local date. */
export function exportFileName(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const year = String(now.getFullYear()).padStart(4, "0");
  return `Korvo 37 units ${year}-${two(now.getMonth() + 1)}-${two(now.getDate())}.csv`;
}
