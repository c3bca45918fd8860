// In-memory focus for unit tests: the application a test puts in front, the windows that still
// exist, and every activation asked for.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "dovrane/platform/focus.hpp"

namespace dovrane::platform::testing {

class FakeFocus final : public Focus {
 public:
  std::optional<FrontApp> front_app() override;
  bool activate(const FrontApp& app) override;

  std::optional<FrontApp> front;
  // Windows still open, with their process.
  std::vector<FrontApp> alive;
  // Activations done (of live windows only), and every one asked for.
  std::vector<FrontApp> activated;
  std::vector<FrontApp> asked;
  int front_reads = 0;
  // Called at every activation of a live window (to see what happened before it).
  std::function<void(const FrontApp&)> on_activate;
};

FakeFocus& fake_focus();
void reset_focus();

}  // namespace dovrane::platform::testing
