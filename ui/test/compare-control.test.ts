import { afterEach, expect, test, vi } from "vitest";
import { COMPARE_AGAIN_MS } from "../src/compare-control";
import type { Comparison } from "../src/comparison";
import type { Device } from "../src/records";
import { ETHERNET, device, fakeBridge, mountPage, settle, submit } from "./page";

afterEach(() => {
  vi.useRealTimers();
});

/** Every unit sent marked new, and nothing missing. */
function allNew(devices: Device[]): Comparison {
  return {
    units: devices.map((unit) => ({ key: unit.key, change: "new", earlierFirmware: null, earlierIps: null, mark: "New" })),
    missing: [],
    counts: { new: devices.length, changed: 0, unchanged: 0, missing: 0 },
    earlierNote: null,
  };
}

/** A page scanning, with the earlier file picked; answers to compare_list are the test's. */
async function comparing() {
  const fake = fakeBridge({ list_adapters: () => [ETHERNET], plan_range: () => ETHERNET.range });
  const page = mountPage({ bridge: fake.bridge });
  await page.controller.loaded;
  await settle();
  submit();
  await settle();
  const input = page.$<HTMLInputElement>("#compare-file");
  Object.defineProperty(input, "files", { value: [new File(["earlier"], "earlier.csv")], configurable: true });
  input.dispatchEvent(new Event("change"));
  await vi.waitFor(() => expect(fake.of("compare_list")).toHaveLength(1));
  const marks = () => Array.from(document.querySelectorAll("#results .change"), (mark) => mark.textContent);
  return { fake, ...page, marks };
}

test("units arriving without pause are compared again every little while, and only the newest answer counts", async () => {
  const { fake, marks } = await comparing();
  expect(fake.last("compare_list").args.earlier).toBe(btoa("earlier"));
  fake.last("compare_list").resolve(allNew([]));
  await settle();

  vi.useFakeTimers();
  const found: Device[] = [];
  // A unit every third of the wait, for three waits: a wait that restarted with every unit would never end.
  for (let i = 1; i <= 9; i++) {
    found.push(device(`10.0.0.${i}`));
    fake.send({ type: "device", device: found.at(-1), replaces: null });
    vi.advanceTimersByTime(COMPARE_AGAIN_MS / 3);
  }
  const asked = fake.of("compare_list").slice(1);
  expect(asked.length).toBeGreaterThanOrEqual(2);
  expect(asked.length).toBeLessThanOrEqual(4);
  vi.useRealTimers();

  // The older answer arrives last: it is dropped, and the newer one's marks stay.
  const [older, newer] = asked.slice(-2);
  newer.resolve(allNew(newer.args.devices as Device[]));
  await settle();
  older.resolve({ ...allNew([]), units: [] });
  // The marks come with the next frame.
  await vi.waitFor(() => expect(marks()).toHaveLength((newer.args.devices as Device[]).length), { timeout: 10_000 });
}, 30_000);

test("a note about the earlier file stands once beside the comparison's counts", async () => {
  const { fake, $ } = await comparing();
  const note = "The earlier list was saved again by a spreadsheet.";
  fake.last("compare_list").resolve({ ...allNew([]), earlierNote: note });
  await settle();
  const text = $("#compare-text").textContent ?? "";
  expect(text.startsWith("Compared with earlier.csv: 0 new,")).toBe(true);
  expect(text.endsWith(` ${note}`)).toBe(true);
  expect(text.split(note)).toHaveLength(2);
});
