#include <gtest/gtest.h>

#include "windows.hpp"

using namespace dovrane;

TEST(TimerPress, TextRule) {
  EXPECT_TRUE(windows::is_press_text("a"));
  EXPECT_FALSE(windows::is_press_text(""));
}
