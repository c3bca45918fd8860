// The activity hold kept while the planner's work session runs. Linux has no App Nap: the hold is
// state, and while it is held the work tick asks for tight timer slack.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace dovrane {

class Shell;

namespace app_nap {

// A user-initiated activity that still allows idle system sleep.
inline constexpr std::uint64_t activity_options = 0x00EFFFFF;
inline constexpr std::string_view activity_reason = "Dovrane keeps the menu bar timer and work alerts on time";

struct Activity {
  std::uint64_t options = activity_options;
  std::string_view reason = activity_reason;
};

// Holds or releases the one activity; calls do not nest or count. Never fails.
void set_work_activity(bool on);
bool held();

}  // namespace app_nap

void install_app_nap(Shell& shell);

}  // namespace dovrane
