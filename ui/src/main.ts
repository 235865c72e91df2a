import "./styles.css";
import { windowBridge } from "./bridge";
import { startController } from "./controller";

// Reading localStorage itself can throw where storage is blocked; the page then remembers nothing.
function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

startController({
  bridge: windowBridge(),
  doc: document,
  storage: localStorageOrNull(),
  userAgent: navigator.userAgent,
});
