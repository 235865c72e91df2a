// Coalesces table renders. Device events can arrive by the thousand per second,
// and every render costs the browser style and layout work across the whole
// table, so renders run at most once per animation frame. When a render (with
// the work it caused the browser) took longer than a frame, the next one waits
// as long again: a big table is then re-rendered a few times per second rather
// than sixty, each render takes in every event that arrived meanwhile, and
// events and input are still handled in between.

const FRAME_BUDGET_MS = 16;

/** Returns the function that asks for a render. */
export function createRenderScheduler(render: () => void, frame: (callback: () => void) => void): () => void {
  let pending = false;
  let readyAt = 0;

  function run(): void {
    pending = false;
    const started = performance.now();
    render();
    // A task queued now runs once the browser has laid out and painted this frame.
    setTimeout(() => {
      const cost = performance.now() - started;
      readyAt = cost > FRAME_BUDGET_MS ? performance.now() + cost : 0;
    }, 0);
  }

  return function request(): void {
    if (pending) return;
    pending = true;
    const wait = readyAt - performance.now();
    if (wait > 0) setTimeout(() => frame(run), wait);
    else frame(run);
  };
}
