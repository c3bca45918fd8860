#include <gtest/gtest.h>

#include "lib.hpp"

using namespace dovrane;

TEST(Texts, Refusal) { EXPECT_EQ(texts::not_allowed("set_tray"), "Command set_tray not allowed by ACL"); }
