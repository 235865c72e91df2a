// Records the process sends to the page, as they arrive on the wire.

export interface IpRange {
  first: string;
  last: string;
  count: number;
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
}

export type ScanEvent =
  | { type: "progress"; scanned: number; total: number }
  | { type: "device"; device: Device; replaces: string | null }
  | { type: "listenEnded"; timedOut: boolean };

export interface ScanSummary {
  found: number;
  starting: number;
  scanned: number;
  total: number;
  elapsedMs: number;
  cancelled: boolean;
  searched: string[];
  searchErrors: string[];
  listening: boolean;
}
