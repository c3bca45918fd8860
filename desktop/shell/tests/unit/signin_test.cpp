#include "signin.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace dovrane {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kHosts = {"dovrane.app", "dovrane-planner.web.app", "dovrane-planner.firebaseapp.com"};

TEST(NewState, SixtyFourLowerHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    signin::Text state = signin::new_state();
    ASSERT_TRUE(state.ok()) << state.error;
    ASSERT_EQ(state.value.size(), 64u);
    EXPECT_EQ(state.value.find_first_not_of("0123456789abcdef"), std::string::npos) << state.value;
    seen.insert(state.value);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Hex, PadsEachByteToTwoDigits) {
  EXPECT_EQ(signin::hex(std::string_view("\x00\x0f\x10\xff", 4)), "000f10ff");
}

TEST(SignInPage, Table) {
  using signin::not_sign_in_page_text, signin::not_url_text, signin::not_web_app_text;
  struct Case {
    std::string_view url;
    std::string_view result;  // the written URL, or the error text
    bool ok;
  } cases[] = {
      {"https://dovrane.app/desktop-sign-in?port=4321&state=ab&provider=google",
       "https://dovrane.app/desktop-sign-in?port=4321&state=ab&provider=google", true},
      {"https://dovrane-planner.web.app/desktop-sign-in", "https://dovrane-planner.web.app/desktop-sign-in", true},
      {"https://dovrane-planner.firebaseapp.com/desktop-sign-in#x",
       "https://dovrane-planner.firebaseapp.com/desktop-sign-in#x", true},
      {"HTTPS://Dovrane.APP/desktop-sign-in?a=1", "https://dovrane.app/desktop-sign-in?a=1", true},
      {"https://dovrane.app:443/desktop-sign-in", "https://dovrane.app/desktop-sign-in", true},
      {"https://dovrane.app:8443/desktop-sign-in", "https://dovrane.app:8443/desktop-sign-in", true},
      {"https://dovrane.app/x/../desktop-sign-in", "https://dovrane.app/desktop-sign-in", true},
      {"  https://dovrane.app/desktop-\tsign-in\n", "https://dovrane.app/desktop-sign-in", true},
      {"https://@dovrane.app/desktop-sign-in", "https://dovrane.app/desktop-sign-in", true},
      {"http://dovrane.app/desktop-sign-in", not_web_app_text, false},
      {"https://evil.example/desktop-sign-in", not_web_app_text, false},
      {"https://dovrane.app.evil.example/desktop-sign-in", not_web_app_text, false},
      {"https://dovrane.app./desktop-sign-in", not_web_app_text, false},
      {"https://user@dovrane.app/desktop-sign-in", not_web_app_text, false},
      {"https://user:pw@dovrane.app/desktop-sign-in", not_web_app_text, false},
      {"https://:pw@dovrane.app/desktop-sign-in", not_web_app_text, false},
      {"file:///desktop-sign-in", not_web_app_text, false},
      {"javascript:alert(1)", not_web_app_text, false},
      {"mailto:someone@dovrane.app", not_web_app_text, false},
      {"https://dovrane.app/desktop-sign-in/", not_sign_in_page_text, false},
      {"https://dovrane.app/", not_sign_in_page_text, false},
      {"https://dovrane.app", not_sign_in_page_text, false},
      {"https://dovrane.app/desktop-sign-in2", not_sign_in_page_text, false},
      {"https://dovrane.app/Desktop-Sign-In", not_sign_in_page_text, false},
      {"https://dovrane.app/desktop%2Dsign-in", not_sign_in_page_text, false},
      {"/desktop-sign-in", not_url_text, false},
      {"dovrane.app/desktop-sign-in", not_url_text, false},
      {"", not_url_text, false},
      {"https://dovrane.app:99999/desktop-sign-in", not_url_text, false},
      {"https://dovrane.app/desktop sign-in", not_url_text, false},
  };
  for (const auto& c : cases) {
    signin::Text page = signin::sign_in_page(c.url, kHosts);
    EXPECT_EQ(page.ok(), c.ok) << c.url;
    EXPECT_EQ(c.ok ? page.value : page.error, c.result) << c.url;
  }
  EXPECT_EQ(signin::sign_in_page("https://dovrane.app/desktop-sign-in", {}).error, not_web_app_text);
}

TEST(SignInFlow, TokenIsHandedOutOnceForTheRightState) {
  SignInFlow flow;
  const std::string state(64, 'a');
  EXPECT_EQ(flow.take(state), std::nullopt);
  flow.keep(state, "tok");
  EXPECT_EQ(flow.take(state.substr(0, 63)), std::nullopt);
  EXPECT_EQ(flow.take(state.substr(0, 63) + "b"), std::nullopt);
  EXPECT_EQ(flow.take(state + "a"), std::nullopt);
  EXPECT_EQ(flow.take(""), std::nullopt);
  EXPECT_EQ(flow.take(state), "tok");
  EXPECT_EQ(flow.take(state), std::nullopt);
}

TEST(SignInFlow, KeepReplacesAndForgetDrops) {
  SignInFlow flow;
  flow.keep(std::string(64, 'a'), "one");
  flow.keep(std::string(64, 'b'), "two");
  EXPECT_EQ(flow.take(std::string(64, 'a')), std::nullopt);
  EXPECT_EQ(flow.take(std::string(64, 'b')), "two");
  flow.keep(std::string(64, 'c'), "three");
  flow.forget();
  EXPECT_EQ(flow.take(std::string(64, 'c')), std::nullopt);
}

TEST(SignInFlow, EmptyPendingStateNeverMatches) {
  SignInFlow flow;
  flow.keep("", "tok");
  EXPECT_EQ(flow.take(""), std::nullopt);
}

void poison(auto& guarded) {
  EXPECT_THROW(guarded.with([](auto&) { throw std::runtime_error("holder failed"); }), std::runtime_error);
}

TEST(SignInFlow, PoisonedPendingLockChangesNothingAndGivesNoToken) {
  SignInFlow flow;
  const std::string state(64, 'd');
  flow.keep(state, "tok");
  poison(flow.pending);
  EXPECT_EQ(flow.take(state), std::nullopt);
  flow.keep(state, "other");
  flow.forget();
  EXPECT_FALSE(flow.pending.with([](auto&) {}));
  // The cancel lock is separate and still usable.
  EXPECT_TRUE(flow.cancel.with([](auto&) {}));
}

std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() /
             ("signin-test-" + std::to_string(::getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  return dir;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OpenInBrowser, StartsTheProgramWithTheUrlAsItsOneArgument) {
  auto dir = temp_dir();
  auto record = dir / "argv";
  auto launcher = dir / "launcher";
  {
    std::ofstream script(launcher);
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (dir / "partial").string() << "'\nmv '"
           << (dir / "partial").string() << "' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  const std::string url = "https://dovrane.app/desktop-sign-in?port=1&state=$(touch x);`id` 'q' \"w\"";
  EXPECT_EQ(signin::open_in_browser(launcher.string(), url), "");
  auto until = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read_file(record), "1\n" + url + "\n");
  std::filesystem::remove_all(dir);
}

TEST(OpenInBrowser, MissingProgramGivesTheSystemText) {
  EXPECT_EQ(signin::open_in_browser("/nonexistent/dovrane-browser", "https://dovrane.app/desktop-sign-in"),
            "No such file or directory");
}

}  // namespace
}  // namespace dovrane
