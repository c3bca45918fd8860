/*
 * Switches the process-wide work activity on and off, directly and through the shell's
 * set_work_activity command, and reads held() after each step. That state outlives a single test,
 * so the first test begins by releasing it. Repeated calls do not add up: two "on" calls are
 * undone by one "off".
 */
#include <gtest/gtest.h>

#include "app_nap.hpp"
#include "lib.hpp"
#include "testing.hpp"

using namespace dovrane;

namespace {

TEST(AppNap, HoldsOneActivityWithoutNesting) {
  app_nap::set_work_activity(false);
  EXPECT_FALSE(app_nap::held());
  app_nap::set_work_activity(true);
  EXPECT_TRUE(app_nap::held());
  app_nap::set_work_activity(true);
  EXPECT_TRUE(app_nap::held());
  app_nap::set_work_activity(false);
  EXPECT_FALSE(app_nap::held());
  app_nap::set_work_activity(false);
  EXPECT_FALSE(app_nap::held());
}

TEST(AppNap, TheActivityIsUserInitiatedAndSaysWhy) {
  app_nap::Activity activity;
  EXPECT_EQ(activity.options, 0x00EFFFFFu);
  EXPECT_EQ(activity.reason, "Dovrane keeps the menu bar timer and work alerts on time");
}

TEST(AppNap, TheCommandNeverFails) {
  auto app = platform::create_application({});
  Shell shell(*app);
  install_app_nap(shell);
  auto call = [&](nlohmann::ordered_json args) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    EXPECT_TRUE(shell.dispatcher().dispatch(shell, Call{"set_work_activity", "main", std::move(args), reply}));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  };
  EXPECT_EQ(call({{"on", true}}), "ok null");
  EXPECT_TRUE(app_nap::held());
  EXPECT_EQ(call({{"on", false}}), "ok null");
  EXPECT_FALSE(app_nap::held());
  // rfind with position 0 is a prefix check, so the message text stays open. A string in place of
  // a boolean is refused and starts no activity.
  EXPECT_EQ(call({{"on", "yes"}}).rfind("error ", 0), 0u);
  EXPECT_FALSE(app_nap::held());
}

}  // namespace
