// The list's order of a plain devices map, got the way the page gets it: through the kept orders.
import { DEFAULT_VIEW, type ListView } from "../src/list-view";
import { createOrderedDevices } from "../src/ordered-devices";
import type { Device } from "../src/records";

/** The rows a view shows, or with `filtered` false every device in its order, as the export takes them. */
export function listOrder(devices: ReadonlyMap<string, Device>, view: ListView, filtered = true): Device[] {
  const ordered = createOrderedDevices();
  for (const device of devices.values()) ordered.apply(device, null);
  return filtered ? ordered.shown(view) : ordered.all(view);
}

/** Devices by first address, ascending; ties keep the map's order. */
export const tableOrder = (devices: ReadonlyMap<string, Device>) => listOrder(devices, DEFAULT_VIEW, false);
