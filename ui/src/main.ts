import "./styles.css";
import { windowBridge } from "./bridge";
import { startController } from "./controller";
import { acceptRestore } from "./restore";

// Reading localStorage itself can throw where storage is blocked; the page then remembers nothing.
function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const controller = startController({
  bridge: windowBridge(),
  doc: document,
  storage: localStorageOrNull(),
  userAgent: navigator.userAgent,
});
acceptRestore(window, controller.restore);
