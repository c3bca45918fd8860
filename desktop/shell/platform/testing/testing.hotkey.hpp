// In-memory hot keys for unit tests: records registrations, lets a test mark combinations as held
// by another client, and presses registered ones.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dovrane/platform/hotkey.hpp"

namespace dovrane::platform::testing {

class FakeHotKeys final : public HotKeys {
 public:
  void set_handler(std::function<void(const HotKey&, KeyState)> value) override;
  std::optional<std::string> register_key(const HotKey& key) override;
  std::optional<std::string> unregister_key(const HotKey& key) override;
  bool is_registered(const HotKey& key) override;

  // Sends a press or release as the system would (main thread); false when the key is not
  // registered (nothing is sent then).
  bool send(const HotKey& key, KeyState state);
  std::vector<HotKey> registered();
  std::vector<std::string> log();  // "register Control+KeyN", "unregister ...", "refused ..."

  // Combinations another client holds (matched by modifiers and code).
  std::vector<HotKey> taken;
  // Registrations that fail even when free, counted down per call (0: none).
  int fail_next_registrations = 0;

 private:
  std::mutex mutex_;
  std::function<void(const HotKey&, KeyState)> handler_;
  std::vector<HotKey> registered_;
  std::vector<std::string> log_;
};

FakeHotKeys& fake_hotkeys();
void reset_hotkeys();

// "Control+Alt+Super+KeyN" for logs.
std::string describe(const HotKey& key);

}  // namespace dovrane::platform::testing
