// A page loaded again after its renderer ended gets the last scan's list back: the window hands
// it the device messages that scan sent, as one array, through window.korvoRestore.

declare global {
  interface Window {
    korvoRestore?: (messages: unknown) => void;
  }
}

export function acceptRestore(win: Window, restore: (messages: readonly unknown[]) => void): void {
  win.korvoRestore = (messages) => {
    if (Array.isArray(messages)) restore(messages);
  };
}
