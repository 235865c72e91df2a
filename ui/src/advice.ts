// Advice shown in the empty-state area when a scan found nothing.

import type { Adapter, ScanSummary } from "./records";

export interface EmptyState {
  lines: string[];
  list: string[];
}

export type AdviceMoment = "listening" | "finished";

/** Said once, by the empty state, when the computer has no network to search; the process may say it as an error too. */
export const NO_NETWORK = "No network connection to search.";

/**
 * With no adapter searched, no range and no error but that one to explain it,
 * the computer is offline. Other errors mean adapters were there but could not
 * be used: they are shown instead.
 */
export function nothingToSearch(summary: ScanSummary): boolean {
  return summary.searched.length === 0 && summary.total === 0 && summary.searchErrors.every((error) => error === NO_NETWORK);
}

export function advice(
  summary: ScanSummary,
  moment: AdviceMoment,
  selected: Adapter | undefined,
  userAgent: string,
): EmptyState {
  if (nothingToSearch(summary)) {
    return {
      lines: [NO_NETWORK],
      list: ["Connect this computer to the network the units are on, then Scan. The adapter list follows by itself."],
    };
  }
  const list: string[] = [];
  if (selected?.isVirtual) {
    list.push(`"${selected.name}" is a VPN or virtual adapter. Choose the adapter for the network the units are on.`);
  }
  list.push("Check that this computer is on the same network as the units. A computer on a guest network cannot see them.");
  list.push(
    moment === "listening"
      ? "A unit that was just powered on takes about 3 minutes to answer. Leave this window open: it will appear here."
      : "A unit that was just powered on takes about 3 minutes to answer. Turn on “Keep listening” and scan again.",
  );
  list.push("Guest or isolated Wi-Fi can hide devices from each other. Try a wired connection.");
  if (userAgent.includes("Mac OS X")) {
    list.push(
      "On a Mac, the scanner needs Local Network access: System Settings > Privacy & Security > Local Network, turn on Korvo 37 IP Scanner, then scan again.",
    );
  }
  if (summary.total === 0) {
    list.push("Units on very old firmware may only be found with an IP range. Enter one and scan again.");
  }
  if (summary.searchErrors.length > 0) {
    list.push(`Auto-discovery could not use: ${summary.searchErrors.join("; ")}.`);
  }
  const line = moment === "listening" ? "No ORB or Spire units found yet." : "No ORB or Spire units found.";
  return { lines: [line], list };
}
