#include <gtest/gtest.h>

#include "lib.hpp"

using namespace dovrane;

TEST(Config, Identity) {
  Config c = build_config();
  EXPECT_EQ(c.product_name, "Dovrane");
}
