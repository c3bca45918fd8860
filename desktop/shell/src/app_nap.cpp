// The work session's activity hold. There is no App Nap here; holding it is recorded, and the work
// tick reads it to ask for tight timer slack while the session runs.
#include "app_nap.hpp"

#include <atomic>

#include "lib.hpp"

namespace dovrane::app_nap {

namespace {

std::mutex held_mutex;
std::optional<Activity> held_activity;
std::atomic<bool> held_flag{false};

}  // namespace

void set_work_activity(bool on) {
  std::lock_guard lock(held_mutex);
  if (on && !held_activity) {
    held_activity = Activity{};
    held_flag = true;
  } else if (!on && held_activity) {
    held_activity.reset();
    held_flag = false;
  }
}

bool held() { return held_flag.load(); }

}  // namespace dovrane::app_nap


namespace dovrane {

void install_app_nap(Shell& shell) {
  shell.handle("set_work_activity", [](Shell&, const Call& call) {
    app_nap::set_work_activity(call.boolean("on"));
    return Outcome();
  });
}

}  // namespace dovrane
