/*
 * Answers focus calls from one replaceable in-memory object, moving `front` only to an application
 * listed in `alive`.
 */
#include "testing.focus.hpp"

#include <algorithm>
#include <memory>

namespace dovrane::platform {

namespace testing {

namespace {
std::unique_ptr<FakeFocus> instance = std::make_unique<FakeFocus>();
}  // namespace

std::optional<FrontApp> FakeFocus::front_app() {
  ++front_reads;
  return front;
}

bool FakeFocus::activate(const FrontApp& app) {
  asked.push_back(app);
  if (std::find(alive.begin(), alive.end(), app) == alive.end()) return false;
  activated.push_back(app);
  front = app;
  // Runs after `front` has moved, so the callback already finds the new application there.
  if (on_activate) on_activate(app);
  return true;
}

FakeFocus& fake_focus() { return *instance; }
void reset_focus() { instance = std::make_unique<FakeFocus>(); }

}  // namespace testing

Focus& focus() { return *testing::instance; }

}  // namespace dovrane::platform
