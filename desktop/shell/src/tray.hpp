// The menu-bar item: a template icon with an optional one-line title, a tooltip and a menu of five
// entries (open, the floating timer as a check item, capture, settings, quit).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dovrane {

class Shell;

namespace platform {
class TrayItem;
class TrayMenuEntry;
}  // namespace platform

namespace tray {

// Menu order; also the index into TrayLabels.
enum class TrayItem { open, timer, capture, settings, quit };
inline constexpr std::array<TrayItem, 5> all_items = {TrayItem::open, TrayItem::timer, TrayItem::capture,
                                                      TrayItem::settings, TrayItem::quit};

// The entry's menu id, and the word "tray-menu" carries.
std::string_view item_id(TrayItem item);
std::optional<TrayItem> item_from_id(std::string_view id);

struct TrayLabels {
  std::string open = "계획 열기";
  std::string timer = "떠 있는 타이머 보이기";
  std::string capture = "빠른 입력";
  std::string settings = "설정";
  std::string quit = "Dovrane 끝내기";

  const std::string& of(TrayItem item) const;
  std::string& of(TrayItem item);
  bool operator==(const TrayLabels&) const = default;
};

inline constexpr std::string_view item_id_text = "dovrane";
inline constexpr std::string_view product_name = "Dovrane";
inline constexpr std::string_view no_item_text = "no menu bar item";
inline constexpr std::string_view menu_event = "tray-menu";
inline constexpr std::string_view trace_variable = "DOVRANE_TRAY_LOG";
inline constexpr int icon_width = 40;
inline constexpr int icon_height = 36;
inline constexpr std::size_t title_limit = 60;

// Reads labels from an object of exactly the five keys (string values) or an array of five strings.
// Repeated keys are caught by the dispatcher's strict parse; here an object simply must have five
// known keys. Returns the error text on failure.
struct LabelsResult {
  std::optional<TrayLabels> labels;
  std::string error;
};
LabelsResult parse_labels(const nlohmann::ordered_json& value);

// Words of `text` (split at Unicode White_Space) joined by single spaces, cut to 59 scalar values
// and "…" when longer than 60.
std::string clip_title(std::string_view text);

// `text` as a double-quoted string with escapes (\" \\ \n \r \t \0, \u{..} for the unprintable).
std::string quoted(std::string_view text);

// The DOVRANE_TRAY_LOG line, with its line feed.
std::string trace_line(std::string_view sent, const std::optional<std::string>& shown);

// The trace is on only for exactly "1".
bool trace_enabled(const char* value);

// 40 x 36 RGBA, rows top to bottom: black everywhere, the alpha draws an arch open at the bottom with a
// gap in its upper right shoulder, in rows 6 to 29.
std::vector<std::uint8_t> template_icon();

// What a menu choice does before "tray-menu" is sent.
enum class MenuAction { show_planner, toggle_timer, show_capture, exit };
struct MenuChoice {
  MenuAction action;
  std::optional<std::string> report;  // the "tray-menu" payload; none for quit
};
std::optional<MenuChoice> menu_choice(std::string_view id);

}  // namespace tray

// Managed state: the item and its entries in menu order (the separator is not listed).
struct TrayState {
  struct Entry {
    tray::TrayItem item;
    std::shared_ptr<platform::TrayMenuEntry> entry;
  };
  struct Built {
    std::shared_ptr<platform::TrayItem> item;
    std::vector<Entry> entries;
  };
  std::mutex mutex;
  std::optional<Built> built;
};

namespace tray {

// Builds the item with the default labels and stores it in TrayState.
std::optional<std::string> setup(Shell& shell);
void on_menu_event(Shell& shell, std::string_view id);
std::optional<std::string> set_tray(Shell& shell, std::string_view title, std::string_view tooltip);
std::optional<std::string> set_tray_menu(Shell& shell, const TrayLabels& labels);
void set_timer_checked(Shell& shell, bool checked);

}  // namespace tray

void install_tray(Shell& shell);

}  // namespace dovrane
