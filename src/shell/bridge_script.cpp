#include "shell/bridge_script.hpp"

#include "base/common/constants.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

constexpr std::string_view script_text = R"JS((() => {
  "use strict";
  const token = "@TOKEN@";
  const version = "@VERSION@";
  const handler = window.webkit.messageHandlers["@HANDLER@"];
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

  function invoke(cmd, args = {}) {
    const ids = [];
    let text;
    passed = ids;
    try {
      text = JSON.stringify({ token, cmd, args, channels: ids });
    } catch (error) {
      return Promise.reject(String(error));
    } finally {
      passed = null;
    }
    return handler.postMessage(text).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      (error) => {
        throw String(error && error.message ? error.message : error);
      });
  }

  const appVersion = () => Promise.resolve(version);

  Object.defineProperty(window, "korvo", {
    value: Object.freeze({ invoke, Channel, appVersion, __deliver: deliver }),
  });
})();
)JS";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string script(script_text);
    replace_all(script, "@TOKEN@", token);
    replace_all(script, "@VERSION@", product::version);
    replace_all(script, "@HANDLER@", message_handler);
    return script;
}

}  // namespace korvo::shell
