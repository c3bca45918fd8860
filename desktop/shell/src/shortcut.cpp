// The registered quick-capture shortcut: replacement with roll-back, and the pressed handler.
#include "shortcut.hpp"

#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::shortcut {

void on_hotkey(Shell& shell, platform::KeyState state) {
  if (state == platform::KeyState::pressed) windows::show_quick_capture_window(shell);
}

std::optional<std::string> set_capture_shortcut(Shell& shell, std::string_view accelerator) {
  auto key = parse_accelerator(accelerator);
  if (!key) return std::string(invalid_text);
  auto& service = platform::hotkeys();
  // Held across unregister, register and the roll-back, so two calls never interleave.
  auto held = shell.state<CaptureShortcut>().held.lock();
  if (held.poisoned()) return std::string(poisoned_text);
  if (*held == key && service.is_registered(*key)) return std::nullopt;
  if (*held) (void)service.unregister_key(**held);
  if (!service.register_key(*key)) {
    *held = key;
    // From now on a press may come at any moment: the capture page should be loaded by then.
    windows::prepare_quick_capture_window(shell);
    return std::nullopt;
  }
  if (*held && service.register_key(**held)) *held = std::nullopt;
  return std::string(taken_text);
}

}  // namespace dovrane::shortcut

namespace dovrane {

void install_shortcut(Shell& shell) {
  shell.manage<CaptureShortcut>();
  platform::hotkeys().set_handler(
      [&shell](const platform::HotKey&, platform::KeyState state) { shortcut::on_hotkey(shell, state); });
  shell.handle("set_capture_shortcut", [](Shell& s, const Call& call) -> Outcome {
    return Outcome::from(shortcut::set_capture_shortcut(s, call.string("shortcut")));
  });
}

}  // namespace dovrane
