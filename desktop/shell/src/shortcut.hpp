// The global quick-capture shortcut: the accelerator grammar, the registered hot key and its
// replacement with roll-back, and the handler that opens quick capture on a press.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "dovrane/platform/hotkey.hpp"

namespace dovrane {

class Shell;

// Managed state: the hot key registered for quick capture, if any.
struct CaptureShortcut {
  PoisonMutex<std::optional<platform::HotKey>> held;
};

namespace shortcut {

inline constexpr std::string_view invalid_text = "invalid";
inline constexpr std::string_view taken_text = "taken";
inline constexpr std::string_view poisoned_text = "poisoned lock: another task failed inside";
inline constexpr std::string_view default_accelerator = "Control+Alt+Super+KeyN";

// Every key code the front end can record, in a fixed order (the hot key's id is derived from it).
const std::vector<std::string>& key_codes();

// Modifier names and one key code joined by "+", the key last. Modifiers: Control (Ctrl), Alt
// (Option), Shift, Super (Command, Cmd, Meta), any case and order, each at most once. Keys: the
// codes of key_codes() in any case, or a single letter or digit. Without Control, Alt or Super only
// F1 to F20 are accepted: a bare letter would be taken from every application. None when it does
// not parse.
std::optional<platform::HotKey> parse_accelerator(std::string_view text);

// The pressed handler: a press opens quick capture; releases are ignored. main-thread
void on_hotkey(Shell& shell, platform::KeyState state);

// Replaces the registered shortcut; the error text ("invalid", "taken", the poisoned-lock text).
std::optional<std::string> set_capture_shortcut(Shell& shell, std::string_view accelerator);

}  // namespace shortcut

// Registers CaptureShortcut, the pressed handler (no shortcut yet) and `set_capture_shortcut`.
void install_shortcut(Shell& shell);

}  // namespace dovrane
