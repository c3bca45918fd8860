// Where the floating timer opens and where the user left it ("timer-window.txt", logical points).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dovrane {

class Shell;

namespace timer_window {

inline constexpr std::string_view file_name = "timer-window.txt";
inline constexpr double width = 260;
inline constexpr double height = 88;
inline constexpr double min_visible_x = 60;
inline constexpr double min_visible_y = 40;
inline constexpr double margin = 16;
inline constexpr std::string_view not_timer_text = "not the timer window";
inline constexpr std::string_view not_press_text = "not a timer press";

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A monitor as the system lists it: frame and work area in pixels, and its scale factor.
struct Screen {
  Rect frame;
  Rect work_area;
  double scale = 1;
};

// The stored corner: exactly two finite decimal numbers separated by white space.
std::optional<Point> parse_corner(std::string_view text);
// "x y", each the shortest decimal that reads back the same, without exponent or ".0".
std::string format_corner(Point corner);
std::string format_number(double value);

// The remembered corner if the timer there overlaps a monitor frame by 60 x 40 points, else the
// top-right corner of the primary work area (16 points in), else none.
std::optional<Point> place(const std::optional<Point>& remembered, const std::vector<Screen>& screens,
                           const std::optional<Screen>& primary);

std::optional<Point> load(const std::filesystem::path& dir);
// Writes the corner through a temporary file and a rename; the error text on failure.
std::optional<std::string> store(const std::filesystem::path& dir, Point corner);
// The stderr line for a failed store.
std::string keep_failed_line(std::string_view error);

// Used by the windows module when it builds and moves the "timer" window.
std::optional<Point> initial_position(Shell& shell);
void remember(Shell& shell, std::string_view label, int x, int y);

// Bodies of `timer_action` and `toggle_floating_timer`.
std::optional<std::string> timer_action(Shell& shell, std::string_view caller, const nlohmann::ordered_json& press);
std::optional<std::string> toggle_floating_timer(Shell& shell, bool visible);

}  // namespace timer_window

void install_timer_window(Shell& shell);

}  // namespace dovrane
