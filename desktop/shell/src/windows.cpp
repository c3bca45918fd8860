/*
 * Creates, shows and hides the shell's labelled windows, validates timer presses and decides where
 * page navigations may go. The timer and capture windows are built hidden from their specs on
 * first use and looked up by label afterwards. Close requests for the three known labels are
 * answered by hiding and blocking, so a later show finds the same window again. Other modules take
 * part through the optional callbacks in shell.links(), which are tested before they are called.
 * Failures travel back as strings, and callers with nobody to tell drop them.
 */
#include "windows.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <iostream>
#include <thread>

#include "dovrane/platform/application.hpp"
#include "lib.hpp"
#include "signin.hpp"

namespace dovrane::windows {

namespace {

constexpr std::array<std::string_view, 8> press_actions = {"start",  "finish",    "extend5",     "dismiss",
                                                           "complete", "addMinute", "pauseResume", "completeExpired"};
// Counted in scalar values, not bytes, so 128 four-byte characters (512 bytes) still fit.
constexpr std::size_t press_text_limit = 128;

// Decodes one UTF-8 scalar value; false on a malformed sequence.
bool next_scalar(std::string_view s, std::size_t& i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
  // continuation byte or anything from 0xF8 up gives 0 and is refused.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  char32_t v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (int k = 1; k < len; ++k) {
    if ((byte(i + k) >> 6) != 0x2) return false;
    // Each continuation byte adds six bits: C3 A9 starts as 3, then becomes 3 * 64 + 0x29 = 0xE9.
    v = (v << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, this is the smallest value that needs that many bytes. It rejects overlong
  // forms: C0 AF decodes to 0x2F, which is below 0x80. Surrogates and values above 0x10FFFF are
  // refused too.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  // The position and the output change only on success.
  i += len;
  out = v;
  return true;
}

}  // namespace

bool is_press_text(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    if (!next_scalar(text, i, c)) return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (++count > press_text_limit) return false;
  }
  return count >= 1;
}

bool is_timer_press(const TimerPress& press) {
  if (std::find(press_actions.begin(), press_actions.end(), press.action) == press_actions.end()) return false;
  return is_press_text(press.taskID) && is_press_text(press.day);
}

// Checks only the shape of the value; whether the action is known and the texts are acceptable is
// for is_timer_press to decide.
std::variant<TimerPress, std::string> read_timer_press(const nlohmann::ordered_json& value) {
  // This order has to match the fields of TimerPress, because parts is handed over by position
  // below. The array form uses the same order.
  static constexpr std::array<std::string_view, 3> keys = {"action", "taskID", "day"};
  std::array<std::string, 3> parts;
  if (value.is_object()) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      auto it = value.find(std::string(keys[k]));
      if (it == value.end()) return "missing field `" + std::string(keys[k]) + "`";
      if (!it->is_string()) return "invalid type for field `" + std::string(keys[k]) + "`, expected a string";
      parts[k] = it->get<std::string>();
    }
  } else if (value.is_array()) {
    if (value.size() != 3) return "invalid length " + std::to_string(value.size()) + ", expected a sequence of 3 strings";
    for (std::size_t k = 0; k < 3; ++k) {
      if (!value[k].is_string()) return "invalid type for element " + std::to_string(k) + ", expected a string";
      parts[k] = value[k].get<std::string>();
    }
  } else {
    return "invalid type, expected a timer press";
  }
  return TimerPress{parts[0], parts[1], parts[2]};
}

nlohmann::ordered_json to_json(const TimerPress& press) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["action"] = press.action;
  out["taskID"] = press.taskID;
  out["day"] = press.day;
  return out;
}

platform::WindowDescription describe(const WindowSpec& spec) {
  platform::WindowDescription d;
  d.label = std::string(spec.label);
  d.url = "index.html?window=" + std::string(spec.label);
  d.title = std::string(spec.title);
  d.inner_size = {spec.width, spec.height};
  d.resizable = false;
  d.visible = false;
  d.decorations = spec.decorations;
  d.always_on_top = spec.always_on_top;
  d.all_workspaces = spec.all_workspaces;
  // The timer floats over other work, so it should not take the focus when it appears, and a click
  // on it while it is unfocused should still reach its page.
  if (spec.label == timer_label) {
    d.focused = false;
    d.accept_first_mouse = true;
  }
  if (spec.label == capture_label) {
    d.center = true;
    d.hold_keys_until_ready = true;
  }
  return d;
}

WindowResult get_or_create(Shell& shell, const WindowSpec& spec) {
  // An existing window is returned as it is; the spec is not applied to it again.
  if (auto existing = shell.window(spec.label)) return existing;
  platform::WindowDescription d = describe(spec);
  // The position is set before creation, so the window does not first appear elsewhere and jump.
  // When the callback has no place to offer, the description keeps its default.
  if (spec.label == timer_label && shell.links().timer_initial_position) {
    if (auto place = shell.links().timer_initial_position(shell)) d.position = *place;
  }
  auto made = shell.app().create_window(d);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto window = std::get<std::shared_ptr<platform::Window>>(made);
  if (spec.join_full_screen_spaces) {
    // The native window is only touched on the main thread; a failure changes nothing else.
    std::weak_ptr<platform::Window> weak = window;
    // The task holds only a weak reference, so it does not keep the window alive and does nothing
    // if the window is gone by the time it runs.
    shell.post([weak] {
      if (auto w = weak.lock()) w->add_collection_behavior(full_screen_collection_bits);
    });
  }
  return window;
}

std::optional<std::string> show_and_focus(platform::Window& window) {
  // A query that gives no answer is treated as not minimised, and the window is still shown and
  // focused.
  auto minimized = window.is_minimized();
  if (minimized && *minimized) {
    if (auto e = window.unminimize()) return e;
  }
  if (auto e = window.show()) return e;
  return window.focus();
}

platform::Policy on_window_event(Shell& shell, platform::Window& window, const platform::WindowEvent& event) {
  const std::string& label = window.label();
  if (auto* moved = std::get_if<platform::Moved>(&event)) {
    if (label == timer_label && shell.links().timer_moved) shell.links().timer_moved(shell, label, moved->x, moved->y);
    return platform::Policy::allow;
  }
  if (std::holds_alternative<platform::CloseRequested>(event)) {
    if (label == main_label) {
      (void)window.hide();
      return platform::Policy::block;
    }
    // Goes through set_timer_visible instead of hiding the window directly, so that the check mark
    // and the planner learn of the change.
    if (label == timer_label) {
      (void)set_timer_visible(shell, false);
      return platform::Policy::block;
    }
    if (label == capture_label) {
      if (shell.links().hide_capture) {
        (void)shell.links().hide_capture(shell, true);
      } else {
        (void)window.hide();
      }
      return platform::Policy::block;
    }
  }
  return platform::Policy::allow;
}

std::optional<std::string> set_timer_visible(Shell& shell, bool visible) {
  // Showing creates the window if needed, while hiding one that was never built creates nothing.
  // An error returns before the notices below, so they do not announce a change that failed.
  if (visible) {
    auto made = get_or_create(shell, timer_spec);
    if (auto* error = std::get_if<std::string>(&made)) return *error;
    if (auto e = std::get<std::shared_ptr<platform::Window>>(made)->show()) return e;
  } else if (auto timer = shell.window(timer_label)) {
    if (auto e = timer->hide()) return e;
  }
  if (shell.links().set_timer_checked) shell.links().set_timer_checked(shell, visible);
  (void)shell.emit_to(main_label, "timer-visible", visible);
  return std::nullopt;
}

void show_planner_window(Shell& shell) {
  if (auto planner = shell.window(main_label)) (void)show_and_focus(*planner);
}

void show_quick_capture_window(Shell& shell) {
  // This has to run before the window is focused, since focusing changes which application is in
  // front.
  if (shell.links().remember_front_app) shell.links().remember_front_app(shell);
  auto made = get_or_create(shell, capture_spec);
  if (auto* w = std::get_if<std::shared_ptr<platform::Window>>(&made)) (void)show_and_focus(**w);
}

void prepare_quick_capture_window(Shell& shell) {
  // Posted: a press that arrives first creates and shows it; this then finds it there.
  shell.post([&shell] { (void)get_or_create(shell, capture_spec); });
}

void toggle_floating_timer_window(Shell& shell) {
  bool visible = false;
  // Asks the window itself instead of keeping a flag. A missing window or a failed query counts as
  // hidden, so the toggle then shows the timer.
  if (auto timer = shell.window(timer_label)) visible = timer->is_visible().value_or(false);
  (void)set_timer_visible(shell, !visible);
}

Navigation route_navigation(std::string_view url) {
  if (url.substr(0, platform::app_origin.size()) == platform::app_origin) return Navigation::stay;
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return Navigation::refuse;
  std::string scheme(url.substr(0, colon));
  // Schemes are case-insensitive, so "HTTPS" must match too. The unsigned char parameter matters
  // because tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A web page needs a host: "https:foo" or "https:///x" is nothing a browser should be handed.
  const bool web = (scheme == "http" || scheme == "https") && url.substr(colon, 3) == "://" &&
                   url.size() > colon + 3 && url[colon + 3] != '/';
  return web ? Navigation::browser : Navigation::refuse;
}

}  // namespace dovrane::windows

namespace dovrane {

void install_windows(Shell& shell) {
  // The browser setting is read once, when the handler is installed, and kept in the lambda.
  shell.app().on_navigation([browser = signin::settings_from_build().browser](const std::string& label,
                                                                             const std::string& url) {
    switch (windows::route_navigation(url)) {
      case windows::Navigation::stay:
        return platform::Policy::allow;
      case windows::Navigation::browser:
        // The opener may take a while to report; the loop does not wait for it.
        std::thread([browser, label, url] {
          // The detached thread can outlive the handler's call, so it works on its own copies of
          // the strings, not on the references passed in.
          std::string failed = signin::open_in_browser(browser, url);
          if (!failed.empty()) std::cerr << "the link from " << label << " was not opened: " << failed << std::endl;
        }).detach();
        // The window stays on its page whether or not the browser opens.
        return platform::Policy::block;
      case windows::Navigation::refuse:
        break;
    }
    return platform::Policy::block;
  });
  shell.handle("show_planner", [](Shell& s, const Call&) -> Outcome {
    windows::show_planner_window(s);
    return nullptr;
  });
}

}  // namespace dovrane
