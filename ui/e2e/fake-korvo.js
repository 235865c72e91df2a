// A stand-in for the desktop shell's `window.korvo`, injected before the page's
// own script. It keeps the shell's contract (invoke answers once, rejects with a
// plain string; channels serialise to their id) and lets a test answer calls in
// any order and push channel messages. Configured through window.__fakeConfig:
//   adapters: the list_adapters answer (__fake.setAdapters changes it later)
//   manual:   command names the test answers itself (others answer at once)
//   lastScan: the stored record to start with (absent: storage emptied)
//   listChoices: the stored list order and attention switch (absent: emptied;
//                true: kept from the page before, to see them remembered)
//   comparisons: compare_list's answers by the earlier file's base64: an
//                answer, or a string to reject with (the process's refusal)
// A range list in the start field is planned as the process does, with its
// `parts`; start_scan is answered by the test, `discovery` and all.
(() => {
  const config = window.__fakeConfig ?? {};
  const calls = [];
  const channels = new Map();
  let nextChannel = 1;

  localStorage.removeItem("korvo37.lastScan");
  if (config.lastScan !== undefined) localStorage.setItem("korvo37.lastScan", JSON.stringify(config.lastScan));
  if (config.listChoices === undefined) localStorage.removeItem("korvo37.listChoices");
  else if (config.listChoices !== true) localStorage.setItem("korvo37.listChoices", JSON.stringify(config.listChoices));

  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      channels.set(this.id, this);
    }
    toJSON() {
      return this.id;
    }
  }

  // Just enough range planning for the page's tests; the real rules live in the process.
  function address(text) {
    const parts = text.split(".");
    if (parts.length !== 4 || parts.some((p) => !/^\d{1,3}$/.test(p) || Number(p) > 255)) return null;
    return parts.reduce((v, p) => v * 256 + Number(p), 0);
  }
  function dotted(v) {
    return [24, 16, 8, 0].map((s) => Math.floor(v / 2 ** s) % 256).join(".");
  }
  function invalid(label, text) {
    return `${label} "${text}" is not a valid IP address (example: 192.168.1.10).`;
  }
  function plan(startText, endText) {
    const start = startText.trim();
    const end = endText.trim();
    if (!start && !end) return null;
    let first;
    let last;
    if (start.includes("/")) {
      const [net, prefixText] = start.split("/").map((s) => s.trim());
      const base = address(net);
      if (base === null) throw invalid("Network", net);
      const prefix = Number(prefixText);
      if (!/^\d+$/.test(prefixText) || prefix > 32) throw `"${start}" has an invalid prefix length; use 16 to 32, for example 192.168.1.0/24.`;
      const size = 2 ** (32 - prefix);
      const network = Math.floor(base / size) * size;
      [first, last] = prefix <= 30 ? [network + 1, network + size - 2] : [network, network + size - 1];
    } else {
      first = address(start);
      if (first === null) throw invalid("Start address", start);
      if (end === "") last = first;
      else if (end.includes(".")) last = address(end);
      else if (/^\+?\d+$/.test(end) && Number(end) <= 255) last = first - (first % 256) + Number(end);
      else throw `End address "${end}" is not a valid IP address or number 0-255.`;
      if (last === null) throw invalid("End address", end);
    }
    if (last < first) throw "The end address must not come before the start address.";
    return { first: dotted(first), last: dotted(last), count: last - first + 1 };
  }

  // A list of ranges in the start field, separated by commas: each part planned
  // alone (an address, A-B, A-50 or a network), the union counted once, and
  // `parts` added after the usual keys.
  function planList(startText) {
    const parts = startText.split(",").map((part) => part.trim());
    const spans = parts.map((part) => {
      const [from, to = ""] = part.includes("/") ? [part] : part.split("-");
      try {
        const range = plan(from, to);
        if (range === null) throw "it is empty";
        return { part, first: address(range.first), last: address(range.last) };
      } catch (error) {
        throw `Range "${part}": ${error}`;
      }
    });
    spans.sort((a, b) => a.first - b.first);
    let count = 0;
    let reached = -1;
    for (const { first, last } of spans) {
      if (last > reached) count += last - Math.max(first, reached + 1) + 1;
      reached = Math.max(reached, last);
    }
    if (count > 65536) throw `The ranges cover ${count} addresses; at most 65536 are checked in one scan.`;
    const normal = spans.map(({ first, last }) => (first === last ? dotted(first) : `${dotted(first)}-${dotted(last)}`));
    return { first: dotted(spans[0].first), last: dotted(reached), count, parts: normal };
  }

  let adapters = config.adapters ?? [];
  const automatic = {
    list_adapters: () => adapters,
    plan_range: (args) => (args.start.includes(",") && args.end.trim() === "" ? planList(args.start) : plan(args.start, args.end)),
    stop_scan: () => null,
    copy_text: () => null,
    open_unit: () => null,
    export_csv: () => "/home/user/Korvo 37 units.csv",
    compare_list: (args) => {
      const answer = config.comparisons?.[args.earlier];
      if (answer === undefined) throw "The fake shell has no comparison for this file.";
      if (typeof answer === "string") throw answer;
      return answer;
    },
  };
  const manual = new Set(config.manual ?? []);

  window.korvo = {
    Channel,
    appVersion: () => Promise.resolve("2.0.0"),
    invoke(name, args = {}) {
      const wire = JSON.parse(JSON.stringify(args));
      return new Promise((resolve, reject) => {
        calls.push({ name, args: wire, resolve, reject });
        if (manual.has(name) || !(name in automatic)) return;
        try {
          resolve(automatic[name](wire));
        } catch (error) {
          reject(String(error));
        }
      });
    },
  };

  function callOf(name, index) {
    const call = calls.filter((c) => c.name === name).at(index);
    if (!call) throw new Error(`no call ${index} of ${name}`);
    return call;
  }

  window.__fake = {
    /** Adapters coming and going: the next list_adapters answers this list. */
    setAdapters(list) {
      adapters = list;
    },
    calls: (name) => calls.filter((c) => !name || c.name === name).map((c) => ({ name: c.name, args: c.args })),
    answer: (name, index, value) => callOf(name, index).resolve(value),
    fail: (name, index, error) => callOf(name, index).reject(error),
    send(channelId, message) {
      channels.get(channelId).onmessage?.(message);
    },
    /**
     * Delivers messages in batches of perTask, one batch due every pauseMs from
     * the start, like a busy shell: the process sends on its own schedule, so
     * batches that fall due while the page is busy arrive together in one task.
     */
    stream(channelId, messages, perTask, pauseMs) {
      return new Promise((resolve) => {
        const start = performance.now();
        let next = 0;
        const step = () => {
          const due = Math.min((Math.floor((performance.now() - start) / pauseMs) + 1) * perTask, messages.length);
          for (; next < due; next++) window.__fake.send(channelId, messages[next]);
          if (next < messages.length) setTimeout(step, start + (next / perTask) * pauseMs - performance.now());
          else resolve();
        };
        step();
      });
    },
  };
})();
