// The three webview windows by label: "main" (the planner, built from the configuration), "timer"
// and "capture" (built on first use from their specs), their close and move rules, and the
// floating-timer press check. Every function here is thread-safe (window calls post to the loop).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "dovrane/platform/window.hpp"

namespace dovrane {

class Shell;

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view timer_label = "timer";
inline constexpr std::string_view capture_label = "capture";

struct WindowSpec {
  std::string_view label;
  std::string_view title;
  double width;
  double height;
  bool always_on_top;
  bool decorations;
  bool all_workspaces;
  bool join_full_screen_spaces;
};

inline constexpr WindowSpec timer_spec{"timer", "Dovrane Timer", 260, 88, true, false, true, true};
inline constexpr WindowSpec capture_spec{"capture", "Dovrane", 560, 120, true, false, true, true};

// Collection-behaviour bits ORed in for join_full_screen_spaces (can join all spaces, full-screen
// auxiliary).
inline constexpr std::uint64_t full_screen_collection_bits = 0x101;

struct TimerPress {
  std::string action;
  std::string taskID;
  std::string day;
  bool operator==(const TimerPress&) const = default;
};

namespace windows {

using WindowResult = std::variant<std::shared_ptr<platform::Window>, std::string>;

// The window description `get_or_create` builds for a spec (without the timer's position).
platform::WindowDescription describe(const WindowSpec& spec);

// The window with the WindowSpec's label, else a new hidden one built from that WindowSpec.
WindowResult get_or_create(Shell& shell, const WindowSpec& spec);
// Unminimise if minimised, show, focus; the first error stops it.
std::optional<std::string> show_and_focus(platform::Window& window);
// Close and move rules per label; the policy answers close requests.
platform::Policy on_window_event(Shell& shell, platform::Window& window, const platform::WindowEvent& event);
// Shows (never focusing) or hides "timer", then the menu check mark and "timer-visible" to "main".
std::optional<std::string> set_timer_visible(Shell& shell, bool visible);
void show_planner_window(Shell& shell);
void show_quick_capture_window(Shell& shell);
// Builds the capture window hidden, so that its page is loaded before the first shortcut press.
void prepare_quick_capture_window(Shell& shell);
void toggle_floating_timer_window(Shell& shell);

// Where a page a window's top frame is about to load goes: the app's own pages load, web pages
// open in the user's browser instead, anything else goes nowhere.
enum class Navigation { stay, browser, refuse };
Navigation route_navigation(std::string_view url);

// The text rule of taskID and day: 1 to 128 scalar values, none below U+0020 or in U+007F..U+009F.
bool is_press_text(std::string_view text);
bool is_timer_press(const TimerPress& press);

// Reads a press from an object with the three keys (others ignored; missing or non-string is an
// error) or an array of exactly three strings. The error detail on failure.
std::variant<TimerPress, std::string> read_timer_press(const nlohmann::ordered_json& value);
nlohmann::ordered_json to_json(const TimerPress& press);

}  // namespace windows

// Keeps every window on the app's own pages (web links go to the user's browser) and registers
// `show_planner` (and nothing else: the other commands belong to their modules).
void install_windows(Shell& shell);

}  // namespace dovrane
