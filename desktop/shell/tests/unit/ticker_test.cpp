#include <gtest/gtest.h>

#include "ticker.hpp"

using namespace dovrane;

namespace {

TEST(TickerSleep, WakesFiveMillisecondsAfterTheNextSecond) {
  constexpr std::int64_t noon = 1767268800000;  // 2026-01-01 12:00:00 UTC
  struct Case {
    std::int64_t now;
    std::int64_t sleep;
  };
  const Case cases[] = {
      {noon + 3, 1002}, {noon + 400, 605}, {noon, 1005}, {noon + 5, 1000}, {noon + 6, 999},
      {noon + 999, 6},  {0, 1005},         {-1, 1005},   {-123456, 1005},
  };
  for (const auto& c : cases) EXPECT_EQ(ticker::sleep_ms(c.now), c.sleep) << c.now;
  static_assert(ticker::sleep_ms(noon + 3) == 1002);
}

}  // namespace
