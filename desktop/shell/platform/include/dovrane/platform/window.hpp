// A top-level window holding one webview, known by its label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dovrane::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Everything a window is built from. Sizes and positions are logical points.
struct WindowDescription {
  std::string label;
  std::string url = "index.html";  // a path (and query) inside the embedded front end
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_size;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool focused = true;  // false: built so that it does not take the focus when it first appears
  bool center = false;
  std::optional<Point> position;  // outer top-left corner
  bool accept_first_mouse = false;
  bool background_throttling = true;  // false keeps timers at full rate while hidden
  // Keys typed before the page has focused a text field are held and then delivered to it in order,
  // so a window opened by a shortcut loses none of what the user typed at once.
  bool hold_keys_until_ready = false;
  bool operator==(const WindowDescription&) const = default;
};

// A window event; the handler answers close requests with a policy.
struct Moved {
  int x = 0;  // new outer position, physical pixels
  int y = 0;
};
struct CloseRequested {};
using WindowEvent = std::variant<Moved, CloseRequested>;

enum class Policy { allow, block };

enum class Theme { light, dark };

// Every method is thread-safe: off the main thread it posts to the loop and waits; on the main
// thread it runs inline. Errors are texts; none means success. After the loop has ended, calls
// answer the "event loop is not running" error.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;  // thread-safe

  virtual std::optional<std::string> show() = 0;        // thread-safe; does not take the focus
  virtual std::optional<std::string> hide() = 0;        // thread-safe
  virtual std::optional<std::string> focus() = 0;       // thread-safe
  virtual std::optional<std::string> unminimize() = 0;  // thread-safe
  // Whether shown / minimised; nullopt when it cannot be read.
  virtual std::optional<bool> is_visible() = 0;    // thread-safe
  virtual std::optional<bool> is_minimized() = 0;  // thread-safe
  virtual std::optional<std::string> set_outer_position(Point logical) = 0;  // thread-safe
  virtual std::optional<Point> outer_position() = 0;                        // thread-safe, logical
  virtual double scale_factor() = 0;                                        // thread-safe
  // ORs the system's collection-behaviour bits into the window (0x1 all spaces, 0x100 full-screen
  // auxiliary). False when the native window cannot be reached.
  virtual bool add_collection_behavior(std::uint64_t bits) = 0;  // thread-safe
  // The window's appearance; none follows the system.
  virtual std::optional<std::string> set_theme(std::optional<Theme> theme) = 0;  // thread-safe
  // Moves the window with the pointer from the button press that is in progress.
  virtual std::optional<std::string> start_dragging() = 0;  // thread-safe
};

}  // namespace dovrane::platform
