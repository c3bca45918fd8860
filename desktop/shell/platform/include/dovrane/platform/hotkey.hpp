// System-wide hot keys (X11 key grabs on the root window on Linux): register and unregister a
// combination, and one handler that gets every press and release of a registered combination.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dovrane::platform {

// Modifier bits of a hot key.
inline constexpr std::uint32_t hotkey_control = 1;
inline constexpr std::uint32_t hotkey_alt = 2;
inline constexpr std::uint32_t hotkey_shift = 4;
inline constexpr std::uint32_t hotkey_super = 8;

struct HotKey {
  std::uint32_t modifiers = 0;
  std::string code;     // the browser's physical key code: "KeyN", "Digit5", "F3", "ArrowUp", ...
  std::uint32_t id = 0;  // derived from the modifiers and the code by whoever builds the key
  bool operator==(const HotKey&) const = default;
};

enum class KeyState { pressed, released };

class HotKeys {
 public:
  virtual ~HotKeys() = default;
  // thread-safe. The handler runs on the main thread for every press and release.
  virtual void set_handler(std::function<void(const HotKey&, KeyState)> handler) = 0;
  // thread-safe. The error text when the combination cannot be had (another client holds it, the
  // key has no key code here, no X display).
  virtual std::optional<std::string> register_key(const HotKey& key) = 0;
  // thread-safe. The error text when it was not registered.
  virtual std::optional<std::string> unregister_key(const HotKey& key) = 0;
  // thread-safe.
  virtual bool is_registered(const HotKey& key) = 0;
};

// thread-safe: the process's hot-key service (each backend defines it).
HotKeys& hotkeys();

}  // namespace dovrane::platform
