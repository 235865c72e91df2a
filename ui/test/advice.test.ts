import { describe, expect, test } from "vitest";
import { advice } from "../src/advice";
import { ETHERNET, summary } from "./page";

const LINUX = "Mozilla/5.0 (X11; Linux x86_64)";
const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
const VPN = { ...ETHERNET, name: "WireGuard Tunnel", isVirtual: true };

const SAME_NETWORK = "Check that this computer is on the same network as the units. A computer on a guest network cannot see them.";
const GUEST = "Guest or isolated Wi-Fi can hide devices from each other. Try a wired connection.";

describe("advice", () => {
  test("every condition on: items in their fixed order", () => {
    const result = advice(summary({ total: 0, searchErrors: ["Wi-Fi (10.0.0.2): Permission denied", "Lan (10.1.0.2): busy"] }), "finished", VPN, MAC);
    expect(result).toEqual({
      lines: ["No ORB or Spire units found."],
      list: [
        '"WireGuard Tunnel" is a VPN or virtual adapter. Choose the adapter for the network the units are on.',
        SAME_NETWORK,
        "A unit that was just powered on takes about 3 minutes to answer. Turn on “Keep listening” and scan again.",
        GUEST,
        "On a Mac, the scanner needs Local Network access: System Settings > Privacy & Security > Local Network, turn on Korvo 37 IP Scanner, then scan again.",
        "Units on very old firmware may only be found with an IP range. Enter one and scan again.",
        "Auto-discovery could not use: Wi-Fi (10.0.0.2): Permission denied; Lan (10.1.0.2): busy.",
      ],
    });
  });

  test("listening with a range on a plain adapter: only the fixed items", () => {
    expect(advice(summary({ total: 254 }), "listening", ETHERNET, LINUX)).toEqual({
      lines: ["No ORB or Spire units found yet."],
      list: [
        SAME_NETWORK,
        "A unit that was just powered on takes about 3 minutes to answer. Leave this window open: it will appear here.",
        GUEST,
      ],
    });
  });

  test("nothing searched and no range: only the connection advice, whatever else holds, unless searches failed", () => {
    const expected = {
      lines: ["No network connection to search."],
      list: ["Connect this computer to the network the units are on, then Scan. The adapter list follows by itself."],
    };
    for (const moment of ["finished", "listening"] as const) {
      expect(advice(summary({ searched: [], total: 0 }), moment, VPN, MAC)).toEqual(expected);
      // The process says it too: it is still said once.
      expect(advice(summary({ searched: [], total: 0, searchErrors: ["No network connection to search."] }), moment, VPN, MAC)).toEqual(expected);
    }
    // Every adapter's search failed (too many open files, say): the errors say why, not a missing connection.
    const failed = advice(summary({ searched: [], total: 0, searchErrors: ["Ethernet (192.168.1.10): Too many open files (os error 24)"] }), "finished", ETHERNET, LINUX);
    expect(failed.lines).toEqual(["No ORB or Spire units found."]);
    expect(failed.list.at(-1)).toBe("Auto-discovery could not use: Ethernet (192.168.1.10): Too many open files (os error 24).");
    // A sweep counts as a search even without discovery.
    expect(advice(summary({ searched: [], total: 254 }), "finished", undefined, LINUX).lines).toEqual(["No ORB or Spire units found."]);
  });
});
