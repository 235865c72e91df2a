// The page's only way to the process: the shell's `window.korvo` object, behind a
// small interface so that tests can put a fake process in its place.

import type { CommandArgs, CommandName, CommandResult } from "./commands";

export interface Bridge {
  /** Calls a named command; rejects with the command's error sentence. */
  invoke<K extends CommandName>(name: K, ...args: CommandArgs<K>): Promise<CommandResult<K>>;
  /** Opens an event channel; the returned value goes into the command's arguments. */
  newChannel(onMessage: (message: unknown) => void): unknown;
  appVersion(): Promise<string>;
}

interface ShellChannel {
  onmessage: ((message: unknown) => void) | null;
}

interface Korvo {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new () => ShellChannel;
  appVersion(): Promise<string>;
}

declare global {
  interface Window {
    korvo?: Korvo;
  }
}

function shell(): Korvo {
  if (!window.korvo) throw "The scanner's process is not reachable from this page.";
  return window.korvo;
}

export function windowBridge(): Bridge {
  return {
    // async so that a missing shell surfaces as a rejection, like any other failure
    async invoke<K extends CommandName>(name: K, ...args: CommandArgs<K>): Promise<CommandResult<K>> {
      const [params] = args as [Record<string, unknown>?];
      return (await shell().invoke(name, params)) as CommandResult<K>;
    },
    newChannel(onMessage) {
      const channel = new (shell().Channel)();
      channel.onmessage = onMessage;
      return channel;
    },
    async appVersion() {
      return shell().appVersion();
    },
  };
}

/** The text of a rejection: the shell rejects with plain strings. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
