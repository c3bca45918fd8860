// The floating timer's place, and the timer's two commands.
#include "timer_window.hpp"

#include <cmath>
#include <cstdio>

#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::timer_window {

namespace {

Screen screen_of(const platform::Monitor& monitor) {
  auto rect = [](const platform::Rect& r) { return Rect{r.x, r.y, r.width, r.height}; };
  return Screen{rect(monitor.frame), rect(monitor.work_area), monitor.scale};
}

// Guards every division by a scale in this module: zero, negative, infinite and NaN factors all
// fail.
bool usable_scale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

// Gathers the inputs for `place`, which divides by each scale without checking it, so monitors
// with an unusable scale are dropped here, the primary included. Without a config directory
// nothing counts as remembered and the primary's corner decides.
std::optional<Point> initial_position(Shell& shell) {
  auto& app = shell.app();
  std::vector<Screen> screens;
  for (const auto& monitor : app.monitors())
    if (usable_scale(monitor.scale)) screens.push_back(screen_of(monitor));
  std::optional<Point> remembered;
  auto dir = app.config_dir();
  if (!dir.empty()) remembered = load(dir);
  std::optional<Screen> primary;
  if (auto monitor = app.primary_monitor(); monitor && usable_scale(monitor->scale)) primary = screen_of(*monitor);
  return place(remembered, screens, primary);
}

// Each early return leaves the stored corner as it was. The position arrives in pixels and is
// divided by the window's scale, so x = 300 at scale 2 is stored as 150, the unit `place` expects
// back from `load`.
void remember(Shell& shell, std::string_view label, int x, int y) {
  if (label != timer_label) return;
  auto window = shell.window(label);
  if (!window) return;
  double scale = window->scale_factor();
  if (!usable_scale(scale)) return;
  auto dir = shell.app().config_dir();
  if (dir.empty()) return;
  // The caller gets no result from a move, so a failed store is reported on stderr alone.
  if (auto error = store(dir, Point{x / scale, y / scale})) {
    auto line = keep_failed_line(*error);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

// The caller is checked before the press is read, so another window gets `not_timer_text` whatever
// it sent.
std::optional<std::string> timer_action(Shell& shell, std::string_view caller, const nlohmann::ordered_json& press) {
  if (caller != timer_label) return std::string(not_timer_text);
  auto read = windows::read_timer_press(press);
  auto* valid = std::get_if<TimerPress>(&read);
  // A press must both parse and pass `is_timer_press`. What is sent on is rebuilt from the parsed
  // value, not the caller's raw JSON.
  if (!valid || !windows::is_timer_press(*valid)) return std::string(not_press_text);
  return shell.emit_to(main_label, "timer-action", windows::to_json(*valid));
}

std::optional<std::string> toggle_floating_timer(Shell& shell, bool visible) {
  return windows::set_timer_visible(shell, visible);
}

}  // namespace dovrane::timer_window

namespace dovrane {

void install_timer_window(Shell& shell) {
  shell.handle("timer_action", [](Shell& s, const Call& call) {
    return Outcome::from(timer_window::timer_action(s, call.caller, call.value("press")));
  });
  shell.handle("toggle_floating_timer", [](Shell& s, const Call& call) {
    return Outcome::from(timer_window::toggle_floating_timer(s, call.boolean("visible")));
  });
  // This link needs a wrapper because it returns the platform's point type instead of the local
  // `Point`; `remember` already fits its link and is assigned directly.
  shell.links().timer_initial_position = [](Shell& s) -> std::optional<platform::Point> {
    auto corner = timer_window::initial_position(s);
    if (!corner) return std::nullopt;
    return platform::Point{corner->x, corner->y};
  };
  shell.links().timer_moved = timer_window::remember;
}

}  // namespace dovrane
