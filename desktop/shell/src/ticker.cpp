// The work tick's thread.
#include "ticker.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>

#include "app_nap.hpp"
#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::ticker {

void run_round(const Round& round) {
  // Reading the clock afresh each round keeps lateness from adding up: at 12,345 ms the sleep is
  // 1005 - 345 = 660 ms, and a late wake-up only shortens the next sleep.
  round.sleep(sleep_ms(round.now_ms()));
  round.send();
}

std::optional<std::string> start(Shell& shell) {
  Round round{
      [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
      },
      [](std::int64_t ms) {
        // While the work session holds its activity, ask the kernel for the tightest wake-up.
        ::prctl(PR_SET_TIMERSLACK, app_nap::held() ? 1UL : 0UL, 0UL, 0UL, 0UL);
        // Timer slack belongs to the calling thread, so it is set here, on the tick thread itself,
        // before each sleep; 0 restores that thread's default.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      },
      [&shell] { (void)shell.emit_to(main_label, event_name, nullptr); },
  };
  try {
    std::thread thread([round = std::move(round)] {
      ::pthread_setname_np(::pthread_self(), std::string(thread_name).c_str());
      for (;;) run_round(round);
    });
    // A std::thread destroyed while still joinable ends the process, so it is detached before
    // leaving scope. The loop has no exit, and `shell` is held by reference, so it must outlive
    // the thread.
    thread.detach();
  } catch (const std::system_error& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace dovrane::ticker

namespace dovrane {

void install_ticker(Shell& shell) { shell.add_setup_step("ticker", ticker::start); }

}  // namespace dovrane
