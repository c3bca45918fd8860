/*
 * Builds tray entries and items that store what is set on them, and keeps the newest item within a
 * test's reach. Entries travel inside the item's spec, where `entry` finds them again by id.
 * `last_item` shares ownership, so an item lives at least until another is made or `reset_tray`
 * runs.
 */
#include "testing.tray.hpp"

#include <memory>
#include <stdexcept>

namespace dovrane::platform {

namespace testing {
namespace {
std::shared_ptr<FakeTrayItem> last_item;
std::optional<std::string> next_item_error;
}  // namespace

std::optional<std::string> FakeTrayEntry::set_text(const std::string& value) {
  if (fail_text) {
    auto error = std::move(fail_text);
    // Moving the text out leaves the optional engaged, so without the reset later calls would fail
    // too.
    fail_text.reset();
    return error;
  }
  text = value;
  return std::nullopt;
}

std::optional<std::string> FakeTrayEntry::set_checked(bool value) {
  ++checked_calls;
  // Runs before the failure check and the change, so the callback sees the old `checked` and can
  // still set `fail_checked` for this call.
  if (on_checked) on_checked();
  if (fail_checked) return fail_checked;
  checked = value;
  return std::nullopt;
}

std::optional<std::string> FakeTrayItem::set_title(const std::string& value) {
  if (fail_title) return fail_title;
  title = value;
  titles.push_back(value);
  return std::nullopt;
}

std::optional<std::string> FakeTrayItem::set_tooltip(const std::string& value) {
  if (fail_tooltip) return fail_tooltip;
  tooltip = value;
  return std::nullopt;
}

FakeTrayEntry& FakeTrayItem::entry(const std::string& id) {
  for (auto& part : spec.menu)
    if (auto* entry = std::get_if<std::shared_ptr<TrayMenuEntry>>(&part))
      if ((*entry)->id() == id) return static_cast<FakeTrayEntry&>(**entry);
  throw std::out_of_range("no menu entry " + id);
}

FakeTrayItem* last_tray_item() { return last_item.get(); }
void fail_next_tray_item(std::string error) { next_item_error = std::move(error); }
void reset_tray() {
  last_item.reset();
  next_item_error.reset();
}

}  // namespace testing

Made<TrayMenuEntry> make_tray_entry(const std::string& id, const std::string& text, bool enabled, bool checkable,
                                    bool checked) {
  return {std::make_shared<testing::FakeTrayEntry>(id, text, enabled, checkable, checked), {}};
}

Made<TrayItem> make_tray_item(TrayItemSpec spec) {
  // A planned failure is used up here and leaves `last_item` on the item made before.
  if (testing::next_item_error) {
    auto error = std::move(*testing::next_item_error);
    testing::next_item_error.reset();
    return {nullptr, error};
  }
  testing::last_item = std::make_shared<testing::FakeTrayItem>(std::move(spec));
  return {testing::last_item, {}};
}

}  // namespace dovrane::platform
