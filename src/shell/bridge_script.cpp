#include "shell/bridge_script.hpp"

#include "base/common/constants.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

constexpr std::string_view script_text = R"JS((() => {
  "use strict";
  const token = "@TOKEN@";
  const version = "@VERSION@";
  const posted = @POSTED@;
  if (posted && (!location.href.startsWith("@ORIGIN@/") || window !== window.top)) return;
  const handler = posted ? null : window.webkit.messageHandlers["@HANDLER@"];
  const waiting = new Map();  // posted calls: id -> resolve of the answer's text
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

  // -> Promise of the answer's text
  function send(id, text) {
    if (!posted) return handler.postMessage(text);
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      window.chrome.webview.postMessage(text);
    });
  }

  if (posted) {
    window.chrome.webview.addEventListener("message", (event) => {
      if (typeof event.data !== "string") return;
      let id;
      try {
        id = JSON.parse(event.data).id;
      } catch (error) {
        return;
      }
      const resolve = waiting.get(id);
      if (!resolve) return;
      waiting.delete(id);
      resolve(event.data);
    });
  }

  function invoke(cmd, args = {}) {
    const ids = [];
    const call = { token, cmd, args, channels: ids };
    if (posted) call.id = nextCall++;
    let text;
    passed = ids;
    try {
      text = JSON.stringify(call);
    } catch (error) {
      return Promise.reject(String(error));
    } finally {
      passed = null;
    }
    return send(call.id, text).then(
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

std::string bridge_script(std::string_view token, BridgeTransport transport) {
    std::string script(script_text);
    replace_all(script, "@TOKEN@", token);
    replace_all(script, "@POSTED@", transport == BridgeTransport::posted_messages ? "true" : "false");
    replace_all(script, "@ORIGIN@", origin);
    replace_all(script, "@VERSION@", product::version);
    replace_all(script, "@HANDLER@", message_handler);
    return script;
}

}  // namespace korvo::shell
