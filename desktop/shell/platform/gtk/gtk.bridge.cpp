/*
 * Builds the JavaScript that carries commands and events between a page and the native side. The
 * page numbers a call and sends it as a DOM event; the relay takes the number off, posts the
 * message to the native handler and puts the number back on the answer. So "7:{...}" leaves the
 * page, "1:42" comes from the shell and "7:1:42" arrives. Events run the other way through a
 * function the relay defines, and the page picks the matching listeners. The prefixes written by
 * reply_text must agree with the parsing in both scripts.
 */
#include "gtk.bridge.hpp"

#include <nlohmann/json.hpp>

namespace dovrane::platform::gtk {

namespace {

// Page world. Calls and replies cross to the relay as JSON text in CustomEvent details, which is
// the one kind of value that passes between script worlds unchanged.
constexpr std::string_view page_source = R"JS((() => {
  if (window.top !== window || window.__DOVRANE_SHELL__) return;
  const label = __LABEL__;
  const CALL = 'dovrane:call', REPLY = 'dovrane:reply', EVENT = 'dovrane:event';
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const Custom = CustomEvent, parse = JSON.parse, stringify = JSON.stringify, Err = Error;
  let next = 1;
  const pending = new Map();
  const handlers = new Map();
  // A call travels as "<id>:<message JSON>", a reply as "<id>:1:<result JSON>" or "<id>:0:<error text>".
  const send = (cmd, args) => new Promise((resolve, reject) => {
    const id = next++;
    let text;
    try {
      text = id + ':' + stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      reject(new Err('the arguments of ' + cmd + ' are not JSON: ' + (e && e.message)));
      return;
    }
    pending.set(id, { resolve, reject });
    dispatch(new Custom(CALL, { detail: text }));
  });
  window.addEventListener(REPLY, (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const colon = text.indexOf(':');
    const id = Number(text.slice(0, colon));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    const body = text.slice(colon + 3);
    if (text[colon + 1] === '1') {
      let value;
      try { value = parse(body); } catch (_) { value = null; }
      p.resolve(value);
    } else {
      p.reject(new Err(body));
    }
  });
  window.addEventListener(EVENT, (e) => {
    let m;
    try { m = parse(e.detail); } catch (_) { return; }
    for (const h of Array.from(handlers.values())) {
      if (h.event !== m.event || (h.target !== null && h.target !== label)) continue;
      try { h.handler(m.payload); } catch (err) { console.error(err); }
    }
  });
  const shell = {
    label,
    invoke: (cmd, args) => send(cmd, args),
    listen: async (event, target, handler) => {
      const t = target === undefined ? null : target;
      const id = await send('shell:listen', { event, target: t });
      handlers.set(id, { event, target: t, handler });
      return id;
    },
    unlisten: async (event, id) => {
      handlers.delete(id);
      await send('shell:unlisten', { event, id });
    },
    emitTo: async (to, event, payload) => {
      await send('shell:emit_to', { label: to, event, payload: payload === undefined ? null : payload });
    },
  };
  Object.defineProperty(window, '__DOVRANE_SHELL__', { value: Object.freeze(shell), enumerable: false });
})();)JS";

// Isolated world, top frame only: the one holder of the native handler.
constexpr std::string_view relay_source = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.dovrane;
  const NO_ANSWER = __NO_ANSWER__;
  const reply = (text) => window.dispatchEvent(new CustomEvent('dovrane:reply', { detail: text }));
  window.addEventListener('dovrane:call', (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const colon = text.indexOf(':');
    const id = text.slice(0, colon);
    if (colon < 1 || !/^[0-9]+$/.test(id)) return;
    // The shell answers in the text of a rejection, "1:<result JSON>" or "0:<error text>"; any
    // other settlement is WebKit's own (a reply dropped unanswered resolves undefined).
    handler.postMessage(text.slice(colon + 1)).then(
      () => reply(id + ':0:' + NO_ANSWER),
      (error) => {
        const m = String(error && error.message !== undefined ? error.message : error);
        reply(id + ':' + ((m[0] === '1' || m[0] === '0') && m[1] === ':' ? m : '0:' + m));
      });
  });
  window.__dovraneEvent = (text) => window.dispatchEvent(new CustomEvent('dovrane:event', { detail: text }));
})();)JS";

// Focus events may not fire while the window is not yet active, so the focused element is also
// looked at on a short interval until a text field has it.
constexpr std::string_view keys_ready_source = R"JS((() => {
  if (window.top !== window) return;
  const ready = window.webkit.messageHandlers.dovraneKeysReady;
  const typing = (el) => !!el && (el.isContentEditable || el.tagName === 'TEXTAREA' ||
    (el.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(el.type)));
  let told = false;
  const check = () => {
    if (told || !typing(document.activeElement)) return;
    told = true;
    clearInterval(timer);
    document.removeEventListener('focusin', check, true);
    ready.postMessage('');
  };
  const timer = setInterval(check, 10);
  document.addEventListener('focusin', check, true);
})();)JS";

}  // namespace

// The script reports once and then removes both its 10 ms timer and its focus listener. It has no
// placeholder to fill, so a plain copy is enough.
std::string keys_ready_script() { return std::string(keys_ready_source); }

// The script returns early in a frame, or when the shell object already exists, so running it
// twice does not replace the pending calls. Arguments that cannot be turned into JSON reject the
// promise before the call is recorded, so no entry is left waiting. A listener is stored after the
// shell has answered, under the id from that answer.
std::string page_script(std::string_view label) {
  std::string s(page_source);
  // Dumping as JSON adds the quotes and escapes, so the label main becomes the literal "main" and
  // a quote inside a label cannot end the string. The label must be valid UTF-8, or dump() throws.
  std::string quoted = nlohmann::json(std::string(label)).dump();
  // 9 is the length of the placeholder. Should the name change in the script alone, find() would
  // return npos and replace() would throw.
  s.replace(s.find("__LABEL__"), 9, quoted);
  return s;
}

// The relay accepts a call only if digits stand before its first colon. A rejection text without a
// "1:" or "0:" in front, such as an error of WebKit's own, is passed on as a failure.
std::string relay_script() {
  std::string s(relay_source);
  // 13 is the length of the placeholder, which has to stay the same here and in the script.
  s.replace(s.find("__NO_ANSWER__"), 13, nlohmann::json(std::string(no_answer_text)).dump());
  return s;
}

// The mark is one character and a colon, which the page skips by position: in "7:1:42" the first
// colon is at index 1, the mark at 2 and the body starts at 4. A successful body that is not valid
// JSON, an empty one included, reaches the caller as null.
std::string reply_text(bool ok, std::string_view body) { return (ok ? "1:" : "0:") + std::string(body); }

// The result is quoted twice: the event name within the message, then the whole message as a
// string literal. Bytes in the payload that are not UTF-8 are replaced in the second step, while a
// bad event name throws in the first. If the relay has not run yet, the script does nothing and
// the event is lost.
std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload goes in as it stands, so it must already be JSON: the name tick with payload 5
  // gives {"event":"tick","payload":5}. The page drops a message it cannot parse.
  std::string message = "{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"payload\":" + std::string(payload_json) + "}";
  // The message travels as a JS string literal; JSON string escaping is a valid one.
  // `void`: the script's value comes back to the native side; nothing of the payload should.
  return "void (window.__dovraneEvent && window.__dovraneEvent(" +
         nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "));";
}

}  // namespace dovrane::platform::gtk
