// The page's elements the controller drives, found once by id.

function byId<T extends HTMLElement>(doc: Document, id: string): T {
  const node = doc.getElementById(id);
  if (!node) throw new Error(`The page has no element #${id}`);
  return node as T;
}

export function pageElements(doc: Document) {
  return {
    version: byId<HTMLSpanElement>(doc, "version"),
    form: byId<HTMLFormElement>(doc, "scan-form"),
    formFields: byId<HTMLDivElement>(doc, "form-fields"),
    formSummary: byId<HTMLButtonElement>(doc, "form-summary"),
    adapter: byId<HTMLSelectElement>(doc, "adapter"),
    refresh: byId<HTMLButtonElement>(doc, "refresh-adapters"),
    start: byId<HTMLInputElement>(doc, "ip-start"),
    end: byId<HTMLInputElement>(doc, "ip-end"),
    hint: byId<HTMLParagraphElement>(doc, "range-hint"),
    listen: byId<HTMLInputElement>(doc, "keep-listening"),
    scan: byId<HTMLButtonElement>(doc, "scan-btn"),
    export: byId<HTMLButtonElement>(doc, "export-btn"),
    compare: byId<HTMLButtonElement>(doc, "compare-btn"),
    compareFile: byId<HTMLInputElement>(doc, "compare-file"),
    compareBar: byId<HTMLDivElement>(doc, "compare-bar"),
    compareText: byId<HTMLSpanElement>(doc, "compare-text"),
    changesOnly: byId<HTMLInputElement>(doc, "changes-only"),
    compareEnd: byId<HTMLButtonElement>(doc, "compare-end"),
    missing: byId<HTMLElement>(doc, "missing"),
    missingList: byId<HTMLUListElement>(doc, "missing-list"),
    progress: byId<HTMLElement>(doc, "progress"),
    bar: byId<HTMLDivElement>(doc, "bar"),
    barFill: byId<HTMLDivElement>(doc, "bar-fill"),
    progressText: byId<HTMLParagraphElement>(doc, "progress-text"),
    scanNotes: byId<HTMLDivElement>(doc, "scan-notes"),
    listTools: byId<HTMLDivElement>(doc, "list-tools"),
    filter: byId<HTMLInputElement>(doc, "filter"),
    attentionOnly: byId<HTMLInputElement>(doc, "attention-only"),
    filterCount: byId<HTMLSpanElement>(doc, "filter-count"),
    selectionTools: byId<HTMLDivElement>(doc, "selection-tools"),
    selectionCount: byId<HTMLSpanElement>(doc, "selection-count"),
    exportSelection: byId<HTMLButtonElement>(doc, "export-selection"),
    clearSelection: byId<HTMLButtonElement>(doc, "clear-selection"),
    siteSummary: byId<HTMLDivElement>(doc, "site-summary"),
    results: byId<HTMLTableSectionElement>(doc, "results"),
    empty: byId<HTMLDivElement>(doc, "empty"),
    noMatch: byId<HTMLDivElement>(doc, "no-match"),
    noMatchText: byId<HTMLSpanElement>(doc, "no-match-text"),
    clearFilter: byId<HTMLButtonElement>(doc, "clear-filter"),
    rowMenu: byId<HTMLDivElement>(doc, "row-menu"),
    noteDialog: byId<HTMLDialogElement>(doc, "note-dialog"),
    noteForm: byId<HTMLFormElement>(doc, "note-form"),
    noteUnit: byId<HTMLParagraphElement>(doc, "note-unit"),
    noteText: byId<HTMLTextAreaElement>(doc, "note-text"),
    noteCancel: byId<HTMLButtonElement>(doc, "note-cancel"),
    toast: byId<HTMLDivElement>(doc, "toast"),
    toastText: byId<HTMLSpanElement>(doc, "toast-text"),
    toastClose: byId<HTMLButtonElement>(doc, "toast-close"),
  };
}

export type PageElements = ReturnType<typeof pageElements>;
