// The short message at the bottom of the window. A confirmation goes by itself;
// an error stays, with a button to dismiss it, until it is dismissed or another
// message takes its place, so that it is not missed.

const SHOW_MS = 2500;

export interface ToastElements {
  toast: HTMLElement;
  toastText: HTMLElement;
  toastClose: HTMLButtonElement;
}

export function createToast({ toast, toastText, toastClose }: ToastElements) {
  let timer: ReturnType<typeof setTimeout> | undefined;

  function hide(): void {
    clearTimeout(timer);
    timer = undefined;
    toast.hidden = true;
  }

  toastClose.addEventListener("click", hide);

  return function show(text: string, error = false): void {
    toastText.textContent = text;
    toast.classList.toggle("error", error);
    toastClose.hidden = !error;
    toast.hidden = false;
    clearTimeout(timer);
    timer = error ? undefined : setTimeout(hide, SHOW_MS);
  };
}
