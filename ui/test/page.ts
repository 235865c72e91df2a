// Test fixtures: the page's own markup in the test document, and a fake process
// behind the bridge whose calls the test answers, in any order.
import { readFileSync } from "node:fs";
import path from "node:path";
import type { Bridge } from "../src/bridge";
import { startController, type ControllerOptions } from "../src/controller";
import type { Adapter, Device, ScanSummary } from "../src/records";

const markup = readFileSync(path.resolve(__dirname, "..", "index.html"), "utf8");
const body = /<body>([\s\S]*)<\/body>/.exec(markup)![1];

export interface Call {
  name: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** Commands named in `auto` answer at once with the function's result (a throw rejects). */
export function fakeBridge(auto: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const channels: Array<(message: unknown) => void> = [];
  const bridge: Bridge = {
    invoke<T>(name: string, args: Record<string, unknown> = {}) {
      return new Promise<T>((resolve, reject) => {
        const call: Call = { name, args, resolve: resolve as (v: unknown) => void, reject };
        calls.push(call);
        const answer = auto[name];
        if (!answer) return;
        try {
          call.resolve(answer(args));
        } catch (error) {
          reject(error);
        }
      });
    },
    newChannel(onMessage) {
      channels.push(onMessage);
      return { channel: channels.length - 1 };
    },
    appVersion: () => Promise.resolve("2.0.0"),
  };
  return {
    bridge,
    calls,
    of: (name: string) => calls.filter((call) => call.name === name),
    last: (name: string) => calls.filter((call) => call.name === name).at(-1)!,
    /** Sends a message on a scan's channel (the newest by default). */
    send: (message: unknown, channel = channels.length - 1) => channels[channel](message),
  };
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** Frames the test runs by hand, to see renders coalesce. */
export function manualFrames() {
  const queue: Array<() => void> = [];
  return {
    frame: (render: () => void) => void queue.push(render),
    get pending() {
      return queue.length;
    },
    run() {
      for (const render of queue.splice(0)) render();
    },
  };
}

export function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => Array.from(items.keys())[index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

export function mountPage(options: Partial<ControllerOptions> & { bridge: Bridge }) {
  document.body.innerHTML = body;
  const controller = startController({
    doc: document,
    storage: memoryStorage(),
    userAgent: "Mozilla/5.0 (X11; Linux x86_64)",
    frame: (render) => render(),
    adapterPollMs: 0,
    ...options,
  });
  return { controller, $: <T extends HTMLElement>(selector: string) => document.querySelector<T>(selector)! };
}

export function typeInto(input: HTMLInputElement, value: string): void {
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

export function submit(): void {
  document.querySelector<HTMLFormElement>("#scan-form")!.requestSubmit();
}

export const ETHERNET: Adapter = {
  name: "Ethernet",
  ip: "192.168.1.10",
  prefix: 24,
  range: { first: "192.168.1.1", last: "192.168.1.254", count: 254 },
  note: null,
  isVirtual: false,
};

export function device(ip: string | null, overrides: Partial<Device> = {}): Device {
  const mac = ip ? `02:00:00:00:00:${ip.split(".")[3].padStart(2, "0")}` : null;
  return {
    key: mac ?? `ip:${ip}`,
    mac,
    ips: ip ? [ip] : [],
    interface: "eth0",
    product: "ORB",
    firmware: "3.2.1",
    status: "OK",
    starting: false,
    byDiscovery: true,
    bySweep: false,
    ...overrides,
  };
}

export function summary(overrides: Partial<ScanSummary> = {}): ScanSummary {
  return {
    found: 0,
    starting: 0,
    scanned: 0,
    total: 0,
    elapsedMs: 4123,
    cancelled: false,
    searched: ["Ethernet (192.168.1.10)"],
    searchErrors: [],
    listening: false,
    ...overrides,
  };
}
