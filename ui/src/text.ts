// Every sentence and text piece the page composes itself.

import type { Adapter, Device, IpRange, OutsideRange, ScanSummary } from "./records";

/** Unit counts are never grouped: "1 unit", "0 units", "1234 units". */
export function unitsText(n: number): string {
  return n === 1 ? "1 unit" : `${n} units`;
}

/** Address counts use the user's locale grouping (65,534 in English). */
export function grouped(n: number): string {
  return n.toLocaleString();
}

/** The state of a unit heard by discovery that this computer cannot reach. */
const UNREACHABLE_TEXT = "Not reachable from this computer";

/** The firmware line of an identified unit that gave no version. */
export const FIRMWARE_UNKNOWN = "Firmware unknown";

const SLOW_TEXT = "Answering slowly";

export function isUnreachable(device: Device): boolean {
  return device.unreachable === true;
}

/** The HTTP failure of a unit whose web page does not answer; null otherwise, and for a unit not reachable, which shows that first. */
export function webPageFailure(device: Device): string | null {
  return isUnreachable(device) ? null : (device.httpError ?? null);
}

/** Still starting up; a unit not reachable, or whose web page fails, is in that state instead, whatever else it says. */
export function isStarting(device: Device): boolean {
  return device.starting && !isUnreachable(device) && webPageFailure(device) === null;
}

/** Reported while its identification still ran. */
export function isSlow(device: Device): boolean {
  return device.answeringSlowly === true;
}

/** A unit that answered with its MAC but gave no firmware version: one of the oldest, to be upgraded. */
export function isFirmwareUnknown(device: Device): boolean {
  return device.product !== "Unknown" && !device.firmware && !!device.mac && !device.starting && !isUnreachable(device) && !isSlow(device);
}

/** The firmware line of a unit: its version, "Firmware unknown", or none while nothing is known yet. */
export function firmwareText(device: Device): string | null {
  if (device.firmware) return `Firmware ${device.firmware}`;
  return isFirmwareUnknown(device) ? FIRMWARE_UNKNOWN : null;
}

/** The counts the found-units texts add for units that are not simply ready. */
export function startingSuffix(devices: Iterable<Device>): string {
  let starting = 0;
  let unreachable = 0;
  let failing = 0;
  let slow = 0;
  for (const device of devices) {
    if (isUnreachable(device)) unreachable++;
    else if (webPageFailure(device) !== null) failing++;
    else if (device.starting) starting++;
    if (isSlow(device)) slow++;
  }
  const parts = [];
  if (starting > 0) parts.push(`${starting} starting up`);
  if (unreachable > 0) parts.push(`${unreachable} not reachable`);
  if (failing > 0) parts.push(failing === 1 ? "1 web page not answering" : `${failing} web pages not answering`);
  if (slow > 0) parts.push(`${slow} answering slowly`);
  return parts.length > 0 ? ` (${parts.join(", ")})` : "";
}

export function productLabel(product: string): string {
  return product === "Unknown" ? "Korvo 37" : product;
}

/** A status line for a unit not reachable, or for a ready unit that reported a status word. */
export function statusText(device: Device): string | null {
  if (isUnreachable(device)) return UNREACHABLE_TEXT;
  const failure = webPageFailure(device);
  if (failure !== null) return `Web page not answering (${failure})`;
  if (device.starting || !device.mac || !device.status) return null;
  return device.status === "OK" ? "Ready" : `Status: ${device.status}`;
}

export function viaText(name: string | null | undefined): string | null {
  if (!name) return null;
  if (name === "eth0") return "via Ethernet port";
  if (name === "apcli0" || name === "wlan0") return "via Wi-Fi";
  return `via ${name}`;
}

/** The mark of a unit reported while its identification still ran. */
export function slowText(device: Device): string | null {
  return isSlow(device) ? SLOW_TEXT : null;
}

/** What discovery heard a unit call itself, where the list has nothing better to say: not reachable, or not identified. */
export function heardAsText(device: Device): string | null {
  if (!device.server || !(isUnreachable(device) || device.product === "Unknown")) return null;
  return `heard as ${device.server}`;
}

/** The line of a unit still starting up; null for any other unit. */
export function startingText(device: Device): string | null {
  if (!isStarting(device)) return null;
  return device.mac ? "Starting up…" : "Starting up… the MAC address appears when it is ready";
}

/** What a technician does about a unit not reachable: where it was heard, where it is, and the two ways out. */
export function unreachableHelp(device: Device): string | null {
  if (!isUnreachable(device)) return null;
  const at = device.ips.length > 0 ? ` at ${device.ips.join(", ")}` : "";
  const network = device.network;
  if (network && device.ips.some((ip) => inNetwork(ip, network))) {
    // Inside the adapter's network, yet every connection failed as unreachable: a route or a filter.
    return `Heard on ${network}${at}, but every connection to it fails as unreachable: check this computer's routes and any firewall between them.`;
  }
  if (device.network) {
    return `Heard on ${device.network}${at}: give this computer an address in the unit's network, or change the unit's address to one in ${device.network}.`;
  }
  return `Heard${at}: give this computer an address in the unit's network, or change the unit's address to one in this computer's network.`;
}

/**
 * The via text of each address, in the order of `ips`; all null when the
 * process did not say which interface answered at which address.
 */
export function addressVias(device: Device): Array<string | null> {
  const names = device.interfaces;
  if (!names || names.length !== device.ips.length) return device.ips.map(() => null);
  return names.map((name) => viaText(name));
}

/** The unit's one via line, for a process that names only one interface for the unit. */
export function unitVia(device: Device): string | null {
  return device.interfaces ? null : viaText(device.interface);
}

/** What the typed range covers: null means no range (discovery only). */
export function rangeHint(range: IpRange | null): string {
  if (range === null) return "No IP range: auto-discovery only. Units on very old firmware may need a range.";
  const parts = range.parts ?? [];
  const covered =
    parts.length > 1
      ? `${grouped(range.count)} addresses in ${parts.length} ranges: ${parts.join(", ")}`
      : range.count === 1
        ? `1 address: ${range.first}`
        : `${grouped(range.count)} addresses: ${range.first} to ${range.last}`;
  return `Auto-discovery, plus a direct check of ${covered}`;
}

/** What a scan covers, in one line: the range, or discovery alone, and the adapter it goes out on. */
export function scanTargetText(adapter: Adapter | undefined, range: IpRange | null): string {
  const several = (range?.parts?.length ?? 0) > 1;
  const what =
    range === null
      ? "Auto-discovery"
      : several
        ? (range.parts ?? []).join(", ")
        : range.count === 1
          ? range.first
          : `${range.first} to ${range.last}`;
  return adapter ? `${what} on ${adapter.name} (${adapter.ip})` : what;
}

export function progressPercent(scanned: number, total: number): number {
  return total === 0 ? 0 : Math.round((scanned / total) * 100);
}

/** Why the sweep's count holds still: the addresses it waits for. Empty when it waits for none. */
export function waitingText(waiting: readonly string[]): string {
  return waiting.length > 0 ? `Waiting for ${waiting.join(", ")} (answering slowly)` : "";
}

export function sweepText(scanned: number, total: number, found: number, waiting: readonly string[] = []): string {
  const counts = `Searching… ${grouped(scanned)} of ${grouped(total)} addresses checked · ${unitsText(found)} found`;
  return waiting.length > 0 ? `${counts} · ${waitingText(waiting)}` : counts;
}

export function searchingText(found: number): string {
  return `Searching the network… · ${unitsText(found)} found`;
}

export function listeningText(devices: ReadonlyMap<string, Device>): string {
  return `Scan complete: ${unitsText(devices.size)} found${startingSuffix(devices.values())}. Listening for more units…`;
}

/** The last scan's list, handed back to a page loaded again after its renderer ended. */
export function restoredText(devices: ReadonlyMap<string, Device>): string {
  return `The page restarted after a fault and shows the last scan's list: ${unitsText(devices.size)}${startingSuffix(devices.values())}.`;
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
  if (summary.cancelled) {
    // What the stopped sweep had checked stays in view.
    const checked = summary.total > 0 ? `, ${grouped(summary.scanned)} of ${grouped(summary.total)} addresses checked` : "";
    return `Stopped: ${units} found so far${checked}.`;
  }
  const tail = summary.total > 0 ? `, ${grouped(summary.total)} addresses checked` : "";
  return `Scan complete: ${units} found${suffix} in ${seconds(summary.elapsedMs)} s${tail}.`;
}

/** While chosen units are checked again. */
export function checkingText(units: number): string {
  return `Checking ${unitsText(units)} again…`;
}

/** The end of a check of chosen units: how many answered, of how many asked. */
export function checkedText(found: number, units: number, cancelled: boolean): string {
  const counted = found >= units ? unitsText(found) : `${found} of ${unitsText(units)} answered`;
  return cancelled ? `Check stopped: ${counted}` : `Checked again: ${counted}`;
}

/** Units heard on an adapter's network that the typed range left out. */
export function outsideRangeText({ network, units }: OutsideRange): string {
  return `${unitsText(units)} answered on ${network}, outside the checked range`;
}

/** Addresses of the range the sweep could not ask, for want of connections on this computer. */
export function notCheckedText(n: number): string {
  const addresses = n === 1 ? "1 address" : `${grouped(n)} addresses`;
  return `${addresses} could not be checked: this computer ran out of connections.`;
}

/** What the list says when the filter and the attention switch leave no unit. */
export function noMatchText(filter: string, attentionOnly: boolean, picked = false): string {
  const typed = filter.trim();
  // Without typed text the list is narrowed by the attention switch or a count of the site summary.
  if (typed === "") return attentionOnly || !picked ? "No unit needs attention." : "No unit left of the chosen count.";
  return attentionOnly ? `No unit needing attention matches "${typed}".` : `No unit matches "${typed}".`;
}

/** The suggested name of the saved list: the network scanned and the local date and time. */
export function exportFileName(now: Date, network: string | null): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const year = String(now.getFullYear()).padStart(4, "0");
  // A slash or a colon is no part of a file name on some systems: the prefix follows a hyphen.
  const where = network ? `${network.replace("/", "-")} ` : "";
  const date = `${year}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `Korvo 37 units ${where}${date} ${two(now.getHours())}${two(now.getMinutes())}.csv`;
}

/** Whether an address lies in a network in prefix form, such as "10.77.0.0/24". */
function inNetwork(ip: string, network: string): boolean {
  return networkText(ip, Number(network.split("/")[1])) === network;
}

/** The network of an address in prefix form: 10.77.0.5 and 24 give "10.77.0.0/24". */
export function networkText(ip: string, prefix: number): string {
  const octets = ip.split(".").map(Number);
  const value = octets.reduce((sum, octet) => sum * 256 + octet, 0);
  const size = 2 ** (32 - prefix);
  const base = value - (value % size);
  return `${[24, 16, 8, 0].map((shift) => Math.floor(base / 2 ** shift) % 256).join(".")}/${prefix}`;
}
