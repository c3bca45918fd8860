/*
 * Checks the once-a-second ticker at three levels: the sleep arithmetic, one round with a fake
 * clock, and the running thread. The round test hands in the clock, the sleep and the send as
 * functions, so it finishes without waiting. The thread test goes through a real shell and
 * therefore takes real seconds, then looks up the thread's name under /proc.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib.hpp"
#include "testing.hpp"
#include "ticker.hpp"

using namespace dovrane;

namespace {

TEST(TickerSleep, WakesFiveMillisecondsAfterTheNextSecond) {
  constexpr std::int64_t noon = 1767268800000;  // 2026-01-01 12:00:00 UTC
  struct Case {
    std::int64_t now;
    std::int64_t sleep;
  };
  // The sleep is the rest of the current second plus 5 ms: at noon + 3 that is 997 + 5 = 1002, at
  // noon + 999 it is 1 + 5 = 6. Times before the epoch count as 0.
  const Case cases[] = {
      {noon + 3, 1002}, {noon + 400, 605}, {noon, 1005}, {noon + 5, 1000}, {noon + 6, 999},
      {noon + 999, 6},  {0, 1005},         {-1, 1005},   {-123456, 1005},
  };
  for (const auto& c : cases) EXPECT_EQ(ticker::sleep_ms(c.now), c.sleep) << c.now;
  static_assert(ticker::sleep_ms(noon + 3) == 1002);
}

TEST(TickerRound, SleepsFromTheClockThenSends) {
  std::vector<std::string> steps;
  ticker::Round round{[] { return std::int64_t{1767268800400}; },
                      [&](std::int64_t ms) { steps.push_back("sleep " + std::to_string(ms)); },
                      [&] { steps.push_back("send"); }};
  ticker::run_round(round);
  EXPECT_EQ(steps, (std::vector<std::string>{"sleep 605", "send"}));
}

TEST(TickerThread, TicksTheMainWindowOnceASecond) {
  // The thread runs for the process's life, so the shell it sends through must too.
  static auto* app = platform::create_application({}).release();
  static auto* shell = new Shell(*app);
  auto& test = platform::testing::test_app(*app);
  // Ticks before "main" exists are lost without harm.
  install_ticker(*shell);
  ASSERT_EQ(shell->run_setup(), std::nullopt);
  // One sleep lasts at most 1005 ms, so 1100 ms lets a tick fall due while no window can take it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
      test.create_window(platform::WindowDescription{.label = "main", .visible = false})));
  auto ticks = [&] {
    std::vector<std::int64_t> at;
    for (auto& d : test.delivered())
      if (d.event == "work-tick") at.push_back(0);
    return at.size();
  };
  ASSERT_TRUE(test.wait_until([&] { return ticks() >= 2; }, std::chrono::seconds(30)));
  for (auto& d : test.delivered()) {
    EXPECT_EQ(d.label, "main");
    EXPECT_EQ(d.event, "work-tick");
    EXPECT_EQ(d.payload, "null");
  }
  // Its name is the one the system shows.
  bool named = false;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    named = named || name == "work-tick";
  }
  EXPECT_TRUE(named);
}

}  // namespace
