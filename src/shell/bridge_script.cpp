/*
 * Holds the page's side of the bridge as a script template and fills in its four placeholders. In
 * the script, invoke stores a settling function under the call's number and posts the text, and
 * answer later takes that function out and runs it. Channel messages take a separate path through
 * deliver, which holds early ones back until the gap before them is filled.
 */
#include "shell/bridge_script.hpp"

#include "base/common/constants.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

// In invoke, args must stay ahead of channels in the call object: JSON.stringify goes through the
// keys in order, and each Channel's toJSON adds its id to the list while args is written, just
// before the list itself is. In deliver, if message 2 arrives before 1, it is held; when 1 arrives
// both are handed on and next becomes 3. A repeat of 1 is then below next and is dropped.
constexpr std::string_view script_text = R"JS((() => {
  "use strict";
  if (!location.href.startsWith("@ORIGIN@/") || window !== window.top) return;
  const token = "@TOKEN@";
  const version = "@VERSION@";
  const poster = @POSTER@;
  const waiting = new Map();  // call id -> settles the call with its answer
  let nextCall = 1;
  const channels = new Map();  // id -> {channel, next, held}
  let nextChannel = 1;
  let passed = null;  // collects the ids of the channels serialised into the current call

  class Channel {
    constructor() {
      Object.defineProperty(this, "id", { value: nextChannel++, enumerable: true });
      this.onmessage = () => {};
      channels.set(this.id, { channel: this, next: 1, held: new Map() });
    }
    toJSON() {
      if (passed) passed.push(this.id);
      return this.id;
    }
  }

  function deliver(id, sequence, message) {
    const entry = channels.get(id);
    if (!entry || sequence < entry.next || entry.held.has(sequence)) return;
    entry.held.set(sequence, message);
    while (entry.held.has(entry.next)) {
      const next = entry.held.get(entry.next);
      entry.held.delete(entry.next);
      entry.next += 1;
      try {
        entry.channel.onmessage(next);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function answer(reply) {
    const settle = waiting.get(reply.id);
    if (!settle) return;
    waiting.delete(reply.id);
    settle(reply);
  }

  function invoke(cmd, args = {}) {
    const ids = [];
    const call = { id: nextCall++, token, cmd, args, channels: ids };
    let text;
    passed = ids;
    try {
      text = JSON.stringify(call);
    } catch (error) {
      return Promise.reject(String(error));
    } finally {
      passed = null;
    }
    return new Promise((resolve, reject) => {
      waiting.set(call.id, (reply) => (reply.ok ? resolve(reply.value) : reject(reply.error)));
      try {
        poster.postMessage(text);
      } catch (error) {
        waiting.delete(call.id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  const appVersion = () => Promise.resolve(version);

  Object.defineProperty(window, "korvo", {
    value: Object.freeze({ invoke, Channel, appVersion, __answer: answer, __deliver: deliver }),
  });
})();
)JS";

// The search resumes after the inserted value, so a value that contains its own placeholder does
// not loop forever.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

// Values go in unescaped. The token lands inside a quoted string, so it must hold no quote or
// backslash; the poster stands bare and must be a JavaScript expression.
std::string bridge_script(std::string_view token, std::string_view poster) {
    std::string script(script_text);
    replace_all(script, "@TOKEN@", token);
    replace_all(script, "@POSTER@", poster);
    replace_all(script, "@ORIGIN@", origin);
    replace_all(script, "@VERSION@", product::version);
    return script;
}

}  // namespace korvo::shell
