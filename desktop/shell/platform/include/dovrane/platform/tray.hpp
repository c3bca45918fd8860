// The menu-bar item (a StatusNotifierItem on Linux): icon, title, tooltip and a menu of plain and
// check entries whose choices come back by entry id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dovrane::platform {

// A raw RGBA bitmap, rows top to bottom; a template image is drawn by alpha alone and tinted by the host.
struct TrayIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool template_image = false;
};

class TrayMenuEntry {
 public:
  virtual ~TrayMenuEntry() = default;
  virtual const std::string& id() const = 0;
  virtual bool checkable() const = 0;
  // Thread-safe: runs on the main thread and waits for it.
  virtual std::optional<std::string> set_text(const std::string& text) = 0;
  // Thread-safe: runs on the main thread and waits for it. Changes the mark without a menu event.
  virtual std::optional<std::string> set_checked(bool checked) = 0;
};

struct TrayMenuSeparator {};
using TrayMenuPart = std::variant<std::shared_ptr<TrayMenuEntry>, TrayMenuSeparator>;

struct TrayItemSpec {
  std::string id;
  TrayIcon icon;
  std::string tooltip;
  std::vector<TrayMenuPart> menu;
  bool menu_on_left_click = true;
  // Called on the main thread with the chosen entry's id.
  std::function<void(const std::string& entry_id)> on_menu_event;
};

class TrayItem {
 public:
  virtual ~TrayItem() = default;
  // Main-thread. An empty title removes it, leaving the icon alone.
  virtual std::optional<std::string> set_title(const std::string& title) = 0;
  // Main-thread.
  virtual std::optional<std::string> set_tooltip(const std::string& tooltip) = 0;
  // Main-thread: the title the host is really given; none when called off the main thread.
  virtual std::optional<std::string> shown_title() const = 0;
};

template <class T>
struct Made {
  std::shared_ptr<T> value;
  std::string error;  // set when value is empty
};

// Main-thread. Each backend defines these.
Made<TrayMenuEntry> make_tray_entry(const std::string& id, const std::string& text, bool enabled, bool checkable,
                                    bool checked);
Made<TrayItem> make_tray_item(TrayItemSpec spec);

}  // namespace dovrane::platform
