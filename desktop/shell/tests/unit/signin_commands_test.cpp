/*
 * Drives the four sign-in commands through the dispatcher, from begin_sign_in to the handing out
 * of the token, with a real loopback listener and a shell script in place of the browser. A test
 * calls start(), begins a sign-in to learn its port and state, and posts a callback to that port
 * as a browser would. It then watches the events and log of the test application before it asks
 * for the token. Replies and events arrive asynchronously, so the tests wait with generous limits
 * instead of expecting them at once.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "signin.hpp"
#include "signin_fixture.hpp"
#include "testing.hpp"

namespace dovrane {
namespace {

using namespace std::chrono_literals;
using namespace signin_fixture;
using platform::testing::TestApplication;
using platform::testing::TestReply;

// start() is separate from SetUp so that a test can choose the time limit of its sign-in.
class SignInCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the clock reading keep runs that go on at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("signin-commands-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    launcher_ = dir_ / "browser";
    std::ofstream script(launcher_);
    // The script writes the argument count and then each argument on its own line. It writes to
    // "partial" and renames it to "argv", so a test that sees "argv" finds it complete.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (dir_ / "partial").string() << "'\nmv '"
           << (dir_ / "partial").string() << "' '" << (dir_ / "argv").string() << "'\n";
    // Closed before use: the text must be flushed, and Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    // A file made by ofstream has no execute permission.
    std::filesystem::permissions(launcher_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    // Ends a sign-in that is still waiting, so its listener does not run on to its limit. shell_
    // is null when a test never called start().
    if (shell_) call("main", "cancel_sign_in")->wait();
    std::filesystem::remove_all(dir_);
  }

  // Builds the shell and the "main" window that the sign-in events are addressed to, then installs
  // sign-in with the two allowed hosts, the script as browser and the given limit.
  void start(signin::Clock::duration limit = 120s) {
    shell_ = std::make_unique<Shell>(app_);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        app_.create_window(platform::WindowDescription{.label = "main", .visible = false})));
    install_signin(*shell_, signin::Settings{{"dovrane.app", "dovrane.web.app"}, launcher_.string(), limit});
  }

  // Returns without waiting, so the reply may still be open; pass it to answer() to get its text.
  std::shared_ptr<TestReply> call(const std::string& label, const std::string& command, Json args = Json::object()) {
    auto reply = std::make_shared<TestReply>();
    EXPECT_TRUE(shell_->dispatcher().dispatch(*shell_, Call{command, label, std::move(args), reply})) << command;
    return reply;
  }
  // Waits for the answer: the JSON text of a result, or "error: " and the text.
  std::string answer(const std::shared_ptr<TestReply>& reply) {
    // A lost reply turns into a readable mismatch after 30 seconds instead of a hang.
    if (!app_.wait_until([&] { return reply->answered(); }, 30s)) return "<no answer>";
    return reply->ok() ? reply->value() : "error: " + reply->value();
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : app_.delivered()) out.push_back(d.label + " " + d.event + " " + d.payload);
    return out;
  }
  Json begin() {
    std::string text = answer(call("main", "begin_sign_in"));
    // With exceptions off, bad JSON gives a discarded value, so the next check fails and prints
    // the text.
    Json value = Json::parse(text, nullptr, false);
    EXPECT_TRUE(value.is_object()) << text;
    return value;
  }

  // Declared before shell_, which refers to it, and so destroyed after it.
  TestApplication app_;
  std::unique_ptr<Shell> shell_;
  std::filesystem::path dir_, launcher_;
};

TEST_F(SignInCommands, RegistersTheFlowAndTheFourCommands) {
  start();
  EXPECT_NE(shell_->try_state<SignInFlow>(), nullptr);
  for (auto name : {"begin_sign_in", "open_sign_in_page", "take_sign_in_token", "cancel_sign_in"})
    EXPECT_TRUE(shell_->dispatcher().handles(name)) << name;
}

TEST_F(SignInCommands, CallbackThenReadyThenPlannerThenTokenOnce) {
  start();
  Json begun = begin();
  ASSERT_EQ(begun.size(), 2u);
  EXPECT_EQ(begun.begin().key(), "port");
  const std::string state = begun["state"];
  const auto port = begun["port"].get<std::uint16_t>();
  EXPECT_EQ(state.size(), 64u);
  // The state is right, but no callback has come yet.
  EXPECT_EQ(answer(call("main", "take_sign_in_token", {{"state", state}})), "error: no token for this sign-in");

  EXPECT_EQ(post_callback(port, state, "custom.token-1_x"), "HTTP/1.1 200 OK");
  // The event is checked straight after this wait, so it has to be delivered before the window is
  // shown.
  ASSERT_TRUE(app_.wait_until([&] {
    auto log = app_.log();
    return std::find(log.begin(), log.end(), "show main") != log.end();
  }, 30s));
  EXPECT_EQ(events(), std::vector<std::string>{"main sign-in-ready {\"state\":\"" + state + "\"}"});

  // These refusals and the wrong states below must not use up the token, since the right request
  // still gets it afterwards.
  for (auto label : {"capture", "timer"})
    EXPECT_EQ(answer(call(label, "take_sign_in_token", {{"state", state}})), "error: not the planner window");
  EXPECT_EQ(answer(call("main", "take_sign_in_token", {{"state", state.substr(0, 63)}})),
            "error: no token for this sign-in");
  std::string other = state;
  // Picks a character sure to differ, whatever the random state holds at that place.
  other[10] = other[10] == 'a' ? 'b' : 'a';
  EXPECT_EQ(answer(call("main", "take_sign_in_token", {{"state", other}})), "error: no token for this sign-in");
  // The answer is JSON text, hence the quotes. Taking the token removes it, so the same request
  // fails next.
  EXPECT_EQ(answer(call("main", "take_sign_in_token", {{"state", state}})), "\"custom.token-1_x\"");
  EXPECT_EQ(answer(call("main", "take_sign_in_token", {{"state", state}})), "error: no token for this sign-in");
}

TEST_F(SignInCommands, MissingStateIsAnArgumentErrorNotTheGuard) {
  start();
  std::string text = answer(call("capture", "take_sign_in_token"));
  // The capture window would be refused anyway, so an error about "state" shows that the arguments
  // are read before the window is checked.
  EXPECT_NE(text, "error: not the planner window");
  EXPECT_NE(text.find("state"), std::string::npos) << text;
}

TEST_F(SignInCommands, SecondBeginEndsTheFirstWithoutAnEvent) {
  start();
  Json first = begin();
  Json second = begin();
  EXPECT_NE(first["port"], second["port"]);
  EXPECT_NE(first["state"], second["state"]);
  // The first listener may take a moment to notice its end, so the port is polled.
  EXPECT_TRUE(closes_within(first["port"].get<std::uint16_t>(), 20s));
  EXPECT_EQ(post_callback(second["port"].get<std::uint16_t>(), second["state"], "t2"), "HTTP/1.1 200 OK");
  ASSERT_TRUE(app_.wait_until([&] { return !app_.delivered().empty(); }, 30s));
  // One event in all: the replaced sign-in reports neither success nor expiry.
  EXPECT_EQ(events(), std::vector<std::string>{"main sign-in-ready {\"state\":\"" + second["state"].get<std::string>() + "\"}"});
}

TEST_F(SignInCommands, ExpiryReachesMain) {
  start(400ms);
  Json begun = begin();
  ASSERT_TRUE(app_.wait_until([&] { return !app_.delivered().empty(); }, 30s));
  EXPECT_EQ(events(), std::vector<std::string>{"main sign-in-expired {\"state\":\"" + begun["state"].get<std::string>() + "\"}"});
}

TEST_F(SignInCommands, CancelClosesThePortSilently) {
  start();
  Json begun = begin();
  EXPECT_EQ(answer(call("main", "cancel_sign_in")), "null");
  EXPECT_TRUE(closes_within(begun["port"].get<std::uint16_t>(), 20s));
  // Gives a stray event time to be queued; drain() then delivers it, so the empty list means
  // something.
  std::this_thread::sleep_for(100ms);
  app_.drain();
  EXPECT_TRUE(events().empty());
}

TEST_F(SignInCommands, OpenStartsTheBrowserWithTheWrittenUrl) {
  start();
  EXPECT_EQ(answer(call("main", "open_sign_in_page",
                        {{"url", "HTTPS://Dovrane.app:443/desktop-sign-in?port=4000&state=ab&provider=apple"}})),
            "null");
  auto record = dir_ / "argv";
  auto until = std::chrono::steady_clock::now() + 30s;
  // The script runs as its own process and may finish after the command has answered.
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  // The browser gets the normalised address: scheme and host in lower case and the default port
  // 443 dropped. The leading 1 shows that it came as a single argument, with "&" left alone.
  EXPECT_EQ(text.str(), "1\nhttps://dovrane.app/desktop-sign-in?port=4000&state=ab&provider=apple\n");
}

TEST_F(SignInCommands, OpenRefusalsAndStartFailure) {
  start();
  struct Case {
    std::string url, error;
  } cases[] = {
      {"not a link", "not a URL"},
      {"http://dovrane.app/desktop-sign-in", "only the Dovrane web app may be opened"},
      {"https://elsewhere.example/desktop-sign-in", "only the Dovrane web app may be opened"},
      {"https://me@dovrane.app/desktop-sign-in", "only the Dovrane web app may be opened"},
      {"https://dovrane.app/desktop-sign-in/", "only the sign-in page may be opened"},
  };
  // The last case has an allowed host and fails on its trailing slash alone, so the path must
  // match exactly. A user name before the host is refused even when the host is right.
  for (auto& c : cases) EXPECT_EQ(answer(call("main", "open_sign_in_page", {{"url", c.url}})), "error: " + c.error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "argv"));
  // With the script gone, an acceptable address gets past the checks and fails at the start of the
  // browser, whose system error text becomes the reply.
  std::filesystem::remove(launcher_);
  EXPECT_EQ(answer(call("main", "open_sign_in_page", {{"url", "https://dovrane.web.app/desktop-sign-in"}})),
            "error: No such file or directory");
}

}  // namespace
}  // namespace dovrane
