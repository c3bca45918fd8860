// In-memory menu-bar item for unit tests: records what was set and lets a test choose entries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dovrane/platform/tray.hpp"

namespace dovrane::platform::testing {

class FakeTrayEntry final : public TrayMenuEntry {
 public:
  FakeTrayEntry(std::string id, std::string text, bool enabled, bool checkable, bool checked)
      : id_(std::move(id)), text(std::move(text)), enabled(enabled), checkable_(checkable), checked(checked) {}
  const std::string& id() const override { return id_; }
  bool checkable() const override { return checkable_; }
  std::optional<std::string> set_text(const std::string& value) override;
  std::optional<std::string> set_checked(bool value) override;

  std::string id_;
  std::string text;
  bool enabled;
  bool checkable_;
  bool checked;
  std::optional<std::string> fail_text;     // the next set_text answers this error
  std::optional<std::string> fail_checked;  // every set_checked answers this error
  int checked_calls = 0;
  std::function<void()> on_checked;  // runs inside set_checked
};

class FakeTrayItem final : public TrayItem {
 public:
  explicit FakeTrayItem(TrayItemSpec spec) : spec(std::move(spec)), tooltip(this->spec.tooltip) {}
  std::optional<std::string> set_title(const std::string& value) override;
  std::optional<std::string> set_tooltip(const std::string& value) override;
  std::optional<std::string> shown_title() const override { return readable ? std::optional(title) : std::nullopt; }

  // Chooses a menu entry as the user would.
  void choose(const std::string& id) { spec.on_menu_event(id); }
  FakeTrayEntry& entry(const std::string& id);

  TrayItemSpec spec;
  std::string title;
  std::string tooltip;
  std::vector<std::string> titles;  // every title set, in order
  std::optional<std::string> fail_title;
  std::optional<std::string> fail_tooltip;
  bool readable = true;
};

// The last item made, or null.
FakeTrayItem* last_tray_item();
// The next make_tray_item answers this error.
void fail_next_tray_item(std::string error);
void reset_tray();

}  // namespace dovrane::platform::testing
