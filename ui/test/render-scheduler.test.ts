import { afterEach, expect, test, vi } from "vitest";
import { createRenderScheduler } from "../src/render-scheduler";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test("renders coalesce into one frame, and a slow render spaces the next by its cost", () => {
  vi.useFakeTimers();
  let clock = 0;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  const frames: Array<() => void> = [];
  let cost = 40;
  let renders = 0;
  const request = createRenderScheduler(
    () => {
      renders++;
      clock += cost;
    },
    (callback) => void frames.push(callback),
  );

  request();
  request();
  expect(frames).toHaveLength(1);
  frames.shift()!();
  vi.advanceTimersByTime(0); // the render took 40 ms: the next waits 40 ms

  request();
  request();
  vi.advanceTimersByTime(39);
  expect(frames).toHaveLength(0);
  vi.advanceTimersByTime(1);
  expect(frames).toHaveLength(1);

  cost = 5;
  frames.shift()!();
  vi.advanceTimersByTime(0); // a render within a frame: the next goes on the next frame
  request();
  expect(frames).toHaveLength(1);
  frames.shift()!();
  expect(renders).toBe(3);
});
