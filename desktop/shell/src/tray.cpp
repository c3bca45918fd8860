// The menu-bar item: built once by the setup hook, relabelled and retitled by the planner.
#include "tray.hpp"

#include <cstdio>
#include <cstdlib>

#include "dovrane/platform/tray.hpp"
#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::tray {

// Makes the entries first, then the item, and fills TrayState last. A failure on the way therefore
// leaves `built` empty, and `set_tray` and `set_tray_menu` answer with `no_item_text`.
std::optional<std::string> setup(Shell& shell) {
  TrayLabels labels;
  platform::TrayItemSpec spec;
  std::vector<TrayState::Entry> entries;
  for (auto item : all_items) {
    auto made = platform::make_tray_entry(std::string(item_id(item)), labels.of(item), true,
                                          item == TrayItem::timer, false);
    if (!made.value) return made.error;
    // The separator goes in just ahead of quit, so the menu has six rows while `entries` has five.
    if (item == TrayItem::quit) spec.menu.emplace_back(platform::TrayMenuSeparator{});
    spec.menu.emplace_back(made.value);
    // The menu and the state share the same entry object, which is how a later `set_text` or
    // `set_checked` reaches the menu.
    entries.push_back({item, made.value});
  }
  spec.id = std::string(item_id_text);
  spec.icon = {icon_width, icon_height, template_icon(), true};
  spec.tooltip = std::string(product_name);
  spec.menu_on_left_click = true;
  // The callback keeps a reference, so the shell must outlive the tray item.
  spec.on_menu_event = [&shell](const std::string& id) { on_menu_event(shell, id); };
  auto made = platform::make_tray_item(std::move(spec));
  if (!made.value) return made.error;

  auto& state = shell.state<TrayState>();
  std::lock_guard lock(state.mutex);
  state.built = TrayState::Built{made.value, std::move(entries)};
  return std::nullopt;
}

// `menu_choice` decides and this function carries out. The action runs before the event is sent,
// an unknown id does nothing, and quit has no report, so it only requests the exit.
void on_menu_event(Shell& shell, std::string_view id) {
  auto choice = menu_choice(id);
  if (!choice) return;
  switch (choice->action) {
    case MenuAction::show_planner: windows::show_planner_window(shell); break;
    case MenuAction::toggle_timer: windows::toggle_floating_timer_window(shell); break;
    case MenuAction::show_capture: windows::show_quick_capture_window(shell); break;
    case MenuAction::exit: shell.app().request_exit(0); break;
  }
  if (choice->report) (void)shell.emit_to(main_label, menu_event, Json(*choice->report));
}

std::optional<std::string> set_tray(Shell& shell, std::string_view title, std::string_view tooltip) {
  auto& state = shell.state<TrayState>();
  // Held through both the title and the tooltip, so concurrent calls cannot mix one caller's title
  // with another's tooltip.
  std::lock_guard lock(state.mutex);
  if (!state.built) return std::string(no_item_text);
  auto& item = *state.built->item;
  auto clipped = clip_title(title);
  // A title that cannot be set ends the call with the tooltip untouched.
  if (auto error = item.set_title(clipped)) return error;
  if (trace_enabled(std::getenv(std::string(trace_variable).c_str()))) {
    // The title is read back from the item after setting it, so the trace shows what was asked for
    // beside what the item reports.
    auto line = trace_line(clipped, item.shown_title());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  auto tip = clip_title(tooltip);
  // An empty tooltip falls back to the product name, whereas an empty title is passed on as it is.
  if (tip.empty()) tip = std::string(product_name);
  return item.set_tooltip(tip);
}

std::optional<std::string> set_tray_menu(Shell& shell, const TrayLabels& labels) {
  auto& state = shell.state<TrayState>();
  std::lock_guard lock(state.mutex);
  if (!state.built) return std::string(no_item_text);
  // Stops at the first failure; entries already relabelled keep their new text.
  for (auto& [item, entry] : state.built->entries)
    if (auto error = entry->set_text(labels.of(item))) return error;
  return std::nullopt;
}

void set_timer_checked(Shell& shell, bool checked) {
  auto* state = shell.try_state<TrayState>();
  if (!state) return;
  // The pointer is copied under the lock and used after it is released, so `set_checked` runs
  // without the mutex held while the copy keeps the entry alive.
  std::shared_ptr<platform::TrayMenuEntry> timer;
  {
    std::lock_guard lock(state->mutex);
    if (!state->built) return;
    for (auto& entry : state->built->entries)
      if (entry.entry->checkable()) {
        timer = entry.entry;
        break;
      }
  }
  if (timer) (void)timer->set_checked(checked);
}

}  // namespace dovrane::tray

namespace dovrane {

void install_tray(Shell& shell) {
  // The state has to be managed before the setup step runs, because `setup` stores its result
  // there.
  shell.manage<TrayState>();
  shell.handle("set_tray", [](Shell& s, const Call& call) {
    return Outcome::from(tray::set_tray(s, call.string("title"), call.string("tooltip")));
  });
  shell.handle("set_tray_menu", [](Shell& s, const Call& call) {
    auto read = tray::parse_labels(call.value("labels"));
    if (!read.labels) return call.bad_argument("labels", read.error);
    return Outcome::from(tray::set_tray_menu(s, *read.labels));
  });
  shell.add_setup_step("tray", tray::setup);
  shell.links().set_timer_checked = tray::set_timer_checked;
}

}  // namespace dovrane
