// The frontmost application and its re-activation (EWMH `_NET_ACTIVE_WINDOW` and `_NET_WM_PID` on
// Linux, re-activated by a client message to the window manager).
#pragma once

#include <cstdint>
#include <optional>

namespace dovrane::platform {

// An application in front: its process and the window that made it frontmost. The window is
// kept so that a process id reused by another program is never activated.
struct FrontApp {
  std::int32_t pid = 0;
  std::uint64_t window = 0;
  bool operator==(const FrontApp&) const = default;
};

class Focus {
 public:
  virtual ~Focus() = default;
  // main-thread. None when nothing is active or the active window names no process.
  virtual std::optional<FrontApp> front_app() = 0;
  // main-thread. Activates the window when it still exists and still belongs to the same process;
  // false when it is gone (nothing is done then).
  virtual bool activate(const FrontApp& app) = 0;
};

// thread-safe: the process's focus service (each backend defines it).
Focus& focus();

}  // namespace dovrane::platform
