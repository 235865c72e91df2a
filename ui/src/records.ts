// Records the process sends to the page, as they arrive on the wire.

export interface IpRange {
  first: string;
  /** With several parts: the highest address of all, and `count` the addresses of all, each once. */
  last: string;
  /** Addresses in all, overlaps counted once. */
  count: number;
  /** From plan_range: each part of the range as typed, normalised ("10.77.0.10-10.77.0.14", "10.78.0.0/24"). */
  parts?: string[];
}

export interface Adapter {
  name: string;
  ip: string;
  prefix: number;
  range: IpRange;
  note: string | null;
  isVirtual: boolean;
}

export type Product = "ORB" | "Spire" | "Unknown";

export interface Device {
  key: string;
  mac: string | null;
  ips: string[];
  interface: string | null;
  product: Product;
  firmware: string | null;
  status: string | null;
  starting: boolean;
  byDiscovery: boolean;
  bySweep: boolean;
  /**
   * The unit's own interface at each address, in the order of `ips` (null where
   * unknown). Absent from an older process: `interface` alone then tells.
   */
  interfaces?: Array<string | null>;
  /** Heard by discovery but not reachable from this computer; shown so even while `starting` is true. */
  unreachable?: boolean;
  /** The network, in prefix form, of the adapter an unreachable unit was heard on. */
  network?: string | null;
  /** The last HTTP failure of a unit with no MAC answer: "HTTP 503", "refused", "timed out" or "unreachable". */
  httpError?: string | null;
  /** The SSDP SERVER text the unit was heard with, such as "Korvo37-ORB/3.0". */
  server?: string | null;
  /** Reported while its identification still ran; a later device event brings the rest. */
  answeringSlowly?: boolean;
}

/** A network of an adapter on which units answered outside the range the scan checked. */
export interface OutsideRange {
  network: string;
  units: number;
}

/** What a saved list records of the scan it came from; times in milliseconds since 1970. */
export interface ScanRecord {
  started: number | null;
  /** Null while the scan or its listening goes on. */
  ended: number | null;
  adapter: { name: string; ip: string; prefix: number } | null;
  /** Null for a discovery-only scan. */
  range: IpRange | null;
}

export type ScanEvent =
  /** `waiting`: up to 3 addresses, lowest first, whose check has been under way for a while. */
  | { type: "progress"; scanned: number; total: number; waiting?: string[] }
  | { type: "device"; device: Device; replaces: string | null }
  | { type: "listenEnded"; timedOut: boolean };

export interface ScanSummary {
  found: number;
  starting: number;
  unreachable?: number;
  scanned: number;
  total: number;
  elapsedMs: number;
  cancelled: boolean;
  searched: string[];
  searchErrors: string[];
  listening: boolean;
  /** Absent from an older process. */
  outsideRange?: OutsideRange[];
  /** Addresses of the range that could not be checked for want of system resources. */
  notChecked?: number;
}
