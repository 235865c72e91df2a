// The short message at the bottom of the window.

const SHOW_MS = 2500;
const SHOW_ERROR_MS = 6000;

export function createToast(toast: HTMLElement) {
  let timer: ReturnType<typeof setTimeout> | undefined;

  return function show(text: string, error = false): void {
    toast.textContent = text;
    toast.classList.toggle("error", error);
    toast.hidden = false;
    clearTimeout(timer);
    timer = setTimeout(
      () => {
        toast.hidden = true;
        timer = undefined;
      },
      error ? SHOW_ERROR_MS : SHOW_MS,
    );
  };
}
