// The work tick: one detached thread, "work-tick", that sends "work-tick" to the planner 5 ms after
// every wall-clock second.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

class Shell;

namespace ticker {

inline constexpr std::string_view thread_name = "work-tick";
inline constexpr std::string_view event_name = "work-tick";

// Milliseconds to sleep from the wall clock `now_ms` (since 1970) so the wake-up falls 5 ms after the
// next second; 1005 when the clock reads before 1970.
constexpr std::int64_t sleep_ms(std::int64_t now_ms) { return now_ms < 0 ? 1005 : 1005 - now_ms % 1000; }

// One round of the thread: sleep from the clock's reading, then send the tick.
struct Round {
  std::function<std::int64_t()> now_ms;
  std::function<void(std::int64_t ms)> sleep;
  std::function<void()> send;
};
void run_round(const Round& round);

// Starts the thread; the error text when it cannot be created.
std::optional<std::string> start(Shell& shell);

}  // namespace ticker

void install_ticker(Shell& shell);

}  // namespace dovrane
