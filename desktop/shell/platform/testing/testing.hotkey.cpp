/*
 * Keeps a list of registered key combinations in place of a system grab and passes sent presses to
 * one handler. `send` looks in that list first, so a key must be registered and a handler set
 * before anything runs. One mutex guards the list, the handler and the log. `hotkeys()` and
 * `fake_hotkeys()` give the same object until `reset_hotkeys` replaces it.
 */
#include "testing.hotkey.hpp"

#include <algorithm>
#include <memory>

namespace dovrane::platform {

namespace testing {

namespace {
std::unique_ptr<FakeHotKeys> instance = std::make_unique<FakeHotKeys>();

bool same_keys(const HotKey& a, const HotKey& b) { return a.modifiers == b.modifiers && a.code == b.code; }
}  // namespace

// Modifiers come out in a fixed order, so equal combinations give equal log text.
std::string describe(const HotKey& key) {
  std::string out;
  if (key.modifiers & hotkey_control) out += "Control+";
  if (key.modifiers & hotkey_alt) out += "Alt+";
  if (key.modifiers & hotkey_shift) out += "Shift+";
  if (key.modifiers & hotkey_super) out += "Super+";
  return out + key.code;
}

void FakeHotKeys::set_handler(std::function<void(const HotKey&, KeyState)> value) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(value);
}

std::optional<std::string> FakeHotKeys::register_key(const HotKey& key) {
  std::lock_guard lock(mutex_);
  bool held_elsewhere = std::any_of(taken.begin(), taken.end(), [&](const HotKey& t) { return same_keys(t, key); });
  bool mine = std::any_of(registered_.begin(), registered_.end(), [&](const HotKey& r) { return same_keys(r, key); });
  if (held_elsewhere || mine || fail_next_registrations > 0) {
    // A refusal for another reason uses up a planned failure too: with the counter at 2, asking
    // for a taken key leaves 1.
    if (fail_next_registrations > 0) --fail_next_registrations;
    log_.push_back("refused " + describe(key));
    return std::string("the keys are grabbed by another client");
  }
  registered_.push_back(key);
  log_.push_back("register " + describe(key));
  return std::nullopt;
}

std::optional<std::string> FakeHotKeys::unregister_key(const HotKey& key) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(registered_.begin(), registered_.end(), [&](const HotKey& r) { return same_keys(r, key); });
  if (it == registered_.end()) return std::string("not registered");
  registered_.erase(it);
  log_.push_back("unregister " + describe(key));
  return std::nullopt;
}

bool FakeHotKeys::is_registered(const HotKey& key) {
  std::lock_guard lock(mutex_);
  return std::any_of(registered_.begin(), registered_.end(), [&](const HotKey& r) { return same_keys(r, key); });
}

bool FakeHotKeys::send(const HotKey& key, KeyState state) {
  std::function<void(const HotKey&, KeyState)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(registered_.begin(), registered_.end(), [&](const HotKey& r) { return same_keys(r, key); });
    if (it == registered_.end()) return false;
    // Copied under the lock and called after it, so the handler can register or unregister keys
    // without waiting on a mutex its own thread holds.
    handler = handler_;
  }
  // With no handler the press goes nowhere but still answers true, since the result tells only
  // whether the key was registered.
  if (handler) handler(key, state);
  return true;
}

std::vector<HotKey> FakeHotKeys::registered() {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<std::string> FakeHotKeys::log() {
  std::lock_guard lock(mutex_);
  return log_;
}

FakeHotKeys& fake_hotkeys() { return *instance; }
void reset_hotkeys() { instance = std::make_unique<FakeHotKeys>(); }

}  // namespace testing

HotKeys& hotkeys() { return *testing::instance; }

}  // namespace dovrane::platform
