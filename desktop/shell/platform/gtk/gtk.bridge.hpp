// The page-side scripts of the command channel.
//
// The page world gets `window.__DOVRANE_SHELL__` at document start (top frame only). It talks to a
// relay in the isolated world "dovrane" through DOM events carrying JSON text; only the relay can
// reach the native message handler, which is registered in that world, so a cross-origin frame
// (or any frame but the top one) never reaches the native side.
#pragma once

#include <string>
#include <string_view>

namespace dovrane::platform::gtk {

inline constexpr const char* bridge_world = "dovrane";
inline constexpr const char* bridge_handler = "dovrane";
// Told once, without a reply, when a window that holds keys has focused a text field.
inline constexpr const char* keys_ready_handler = "dovraneKeysReady";

// The page-world entry point for the window `label`.
std::string page_script(std::string_view label);
// What a call rejects with when its reply was dropped unanswered (as at shutdown).
inline constexpr std::string_view no_answer_text = "the shell did not answer";

// The isolated-world relay.
std::string relay_script();
// Isolated world, top frame: reports the first focused text field to keys_ready_handler.
std::string keys_ready_script();
// The text that carries one answer to the relay: "1:<result JSON>" or "0:<error text>".
std::string reply_text(bool ok, std::string_view body);
// A call that hands one event to the relay (evaluated in the isolated world).
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace dovrane::platform::gtk
