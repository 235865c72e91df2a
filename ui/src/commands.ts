// The commands the page calls, by name, with the arguments each takes and the
// answer it gives: the one place where the page's side of the command
// interface is written down.

import type { Comparison } from "./comparison";
import type { Adapter, Device, IpRange, ScanRecord, ScanSummary } from "./records";

export interface Commands {
  list_adapters: { args: undefined; result: Adapter[] };
  plan_range: { args: { start: string; end: string }; result: IpRange | null };
  start_scan: {
    /** `discovery` false: no search for units, only the range's sweep (true when left out). */
    args: { start: string; end: string; adapter: string | null; listen: boolean; discovery?: boolean; onEvent: unknown };
    result: ScanSummary;
  };
  stop_scan: { args: undefined; result: null };
  /**
   * Saves a workbook when the name chosen ends in .xlsx, which `scan` fills a second sheet of; else the CSV.
   * With `earlier` (an earlier list's bytes, base64) the saved file carries the comparison's column;
   * `notes`, by device key, fill the workbook's Notes column.
   */
  export_csv: {
    args: { devices: Device[]; fileName: string; scan?: ScanRecord; earlier?: string; notes?: Record<string, string> };
    result: string | null;
  };
  /** The devices marked against an earlier list (CSV or workbook, base64); rejects with the reason the file is refused. */
  compare_list: { args: { devices: Device[]; earlier: string }; result: Comparison };
  copy_text: { args: { text: string }; result: null };
  open_unit: { args: { ip: string }; result: null };
}

export type CommandName = keyof Commands;

/** The argument list of a command: none, or its one argument object. */
export type CommandArgs<K extends CommandName> = Commands[K]["args"] extends undefined ? [] : [Commands[K]["args"]];

export type CommandResult<K extends CommandName> = Commands[K]["result"];
