/*
 * Checks the desktop side of a browser sign-in, from validating the page link and launching an
 * opener program to receiving the token. The listener tests start with begin, which yields a port
 * and a state, then post a callback over loopback and collect the token from the flow with take. A
 * SignInFlow holds two separately locked parts, pending for the token and cancel for stopping the
 * listener, and the tests poison them one at a time. Listener events arrive on other threads, so
 * Ends gathers them under a mutex and the tests wait on it before asserting.
 */
#include "signin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "signin_fixture.hpp"

namespace dovrane {
namespace {

using namespace std::chrono_literals;
using namespace signin_fixture;

// Matching is on the whole host: in the table below, a listed name with a trailing dot or a
// further suffix is refused.
const std::vector<std::string> kHosts = {"dovrane.app", "dovrane-planner.web.app", "dovrane-planner.firebaseapp.com"};

TEST(NewState, SixtyFourLowerHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    signin::Text state = signin::new_state();
    ASSERT_TRUE(state.ok()) << state.error;
    ASSERT_EQ(state.value.size(), 64u);
    EXPECT_EQ(state.value.find_first_not_of("0123456789abcdef"), std::string::npos) << state.value;
    // The set collapses duplicates, so a final size below 20 means a state was repeated.
    seen.insert(state.value);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Hex, PadsEachByteToTwoDigits) {
  // The explicit length is needed because the data starts with a NUL byte; built from the bare
  // literal, the view would be empty. Byte 0x0f must give "0f", not "f".
  EXPECT_EQ(signin::hex(std::string_view("\x00\x0f\x10\xff", 4)), "000f10ff");
}

// The expected texts show the order of the checks: parse the URL, then match scheme, user info and
// host, then the path. Accepted links come back in normalised form, so the host is lower-cased,
// port 443 is dropped and "/x/../desktop-sign-in" becomes "/desktop-sign-in". The path itself is
// compared exactly: case, a trailing slash or "%2D" in place of "-" makes it a different page.
TEST(SignInPage, Table) {
  using signin::not_sign_in_page_text, signin::not_url_text, signin::not_web_app_text;
  struct Case {
    std::string_view url;
    std::string_view result;  // the written URL, or the error text
    // Selects whether result is compared with the returned value or with the error.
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
  // With no hosts given, even a well-formed link is refused, so there is no built-in host to fall
  // back on.
  EXPECT_EQ(signin::sign_in_page("https://dovrane.app/desktop-sign-in", std::vector<std::string>{}).error, not_web_app_text);
}

// A build for the local emulators also allows the local web planner on its loopback port; a
// production build (no local port) keeps only the https hosts and refuses every http link.
TEST(SignInPage, LocalWebPlannerOnlyInEmulatorBuilds) {
  using signin::not_sign_in_page_text, signin::not_web_app_text;
  // A local port of 0 means that no loopback page is allowed.
  const signin::SignInHosts prod{{"dovrane.app"}, 0};
  const signin::SignInHosts emulator{{"dovrane.app"}, 5000};
  struct Case {
    std::string_view url;
    std::string_view in_prod;      // the written URL, or the error text
    std::string_view in_emulator;
  } cases[] = {
      {"http://127.0.0.1:5000/desktop-sign-in?port=4321", not_web_app_text, "http://127.0.0.1:5000/desktop-sign-in?port=4321"},
      {"HTTP://127.0.0.1:5000/desktop-sign-in", not_web_app_text, "http://127.0.0.1:5000/desktop-sign-in"},
      {"http://127.0.0.1:5001/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://127.0.0.1/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://localhost:5000/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://127.0.0.2:5000/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"https://127.0.0.1:5000/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://user@127.0.0.1:5000/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://dovrane.app/desktop-sign-in", not_web_app_text, not_web_app_text},
      {"http://127.0.0.1:5000/desktop-sign-in/", not_web_app_text, not_sign_in_page_text},
      {"https://dovrane.app/desktop-sign-in", "https://dovrane.app/desktop-sign-in", "https://dovrane.app/desktop-sign-in"},
  };
  for (const auto& c : cases) {
    // Both builds run on the same row. The link ending in "/desktop-sign-in/" shows why two
    // results are needed: production stops at the host check, while the emulator build passes it
    // and fails on the path.
    for (const auto& [hosts, expected] : {std::pair{prod, c.in_prod}, std::pair{emulator, c.in_emulator}}) {
      signin::Text page = signin::sign_in_page(c.url, hosts);
      EXPECT_EQ(page.ok() ? page.value : page.error, expected) << c.url << " with local port " << hosts.local_port;
    }
  }
}

// The wrong states are one digit short, different in the last digit, one digit long, and empty.
// None of them may use up the token, because the right state must still get it afterwards; that
// successful take then empties the slot.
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

// There is one slot, not a map by state: keeping "two" discards "one" even though their states
// differ.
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

// Plain equality would match the empty state kept here, so take has to refuse it explicitly.
TEST(SignInFlow, EmptyPendingStateNeverMatches) {
  SignInFlow flow;
  flow.keep("", "tok");
  EXPECT_EQ(flow.take(""), std::nullopt);
}

// Throws while the guarded value is held. The exception must reach the caller, and the lock then
// counts as poisoned, so later calls to with on it report failure.
void poison(auto& guarded) {
  EXPECT_THROW(guarded.with([](auto&) { throw std::runtime_error("holder failed"); }), std::runtime_error);
}

TEST(SignInFlow, PoisonedPendingLockChangesNothingAndGivesNoToken) {
  SignInFlow flow;
  const std::string state(64, 'd');
  flow.keep(state, "tok");
  poison(flow.pending);
  EXPECT_EQ(flow.take(state), std::nullopt);
  // On a poisoned lock, keep and forget must return quietly; an exception from either would fail
  // the test.
  flow.keep(state, "other");
  flow.forget();
  EXPECT_FALSE(flow.pending.with([](auto&) {}));
  // The cancel lock is separate and still usable.
  EXPECT_TRUE(flow.cancel.with([](auto&) {}));
}

// Records the events of the listener threads.
struct Ends {
  // Guards events, which listener threads append to while the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;

  // The callbacks capture this, so the Ends object must outlive any listener that can still call
  // them. The state is put in the event text so that a test can tell which sign-in reported.
  signin::SignInEnds make() {
    return {[this](const std::string& state) { add("ready " + state); },
            [this](const std::string& state) { add("expired " + state); }};
  }
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  // The count is tested under the lock before sleeping, so an event that arrived earlier is not
  // missed. Returns false if fewer than n events exist when the limit runs out.
  bool wait_for_count(std::size_t n, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return events.size() >= n; });
  }
  // Returns a copy, so callers can compare it after the lock is released.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
};

TEST(Begin, CallbackKeepsTheTokenAndReportsReady) {
  SignInFlow flow;
  Ends ends;
  signin::Begin b = signin::begin(flow, 120s, ends.make());
  ASSERT_TRUE(b.error.empty()) << b.error;
  EXPECT_GE(b.port, 1024);
  EXPECT_EQ(b.state.size(), 64u);
  // A callback with the wrong state is refused without ending the listener: the correct one sent
  // next to the same port still succeeds.
  EXPECT_EQ(post_callback(b.port, std::string(64, '0'), "tok", "&lang=en"), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(flow.take(b.state), std::nullopt);
  EXPECT_EQ(post_callback(b.port, b.state, "the-token", "&lang=en"), "HTTP/1.1 200 OK");
  // The event comes from the listener thread and may trail the HTTP reply, so wait before reading
  // the list.
  ASSERT_TRUE(ends.wait_for_count(1));
  EXPECT_EQ(ends.seen(), std::vector<std::string>{"ready " + b.state});
  EXPECT_TRUE(closes_within(b.port, 20s));
  EXPECT_EQ(flow.take(b.state), "the-token");
  EXPECT_EQ(flow.take(b.state), std::nullopt);
}

TEST(Begin, SecondBeginEndsTheFirstSilently) {
  SignInFlow flow;
  Ends ends;
  signin::Begin first = signin::begin(flow, 120s, ends.make());
  ASSERT_TRUE(first.error.empty()) << first.error;
  signin::Begin second = signin::begin(flow, 120s, ends.make());
  ASSERT_TRUE(second.error.empty()) << second.error;
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.state, second.state);
  EXPECT_TRUE(closes_within(first.port, 20s));
  EXPECT_EQ(post_callback(second.port, second.state, "t2", "&lang=en"), "HTTP/1.1 200 OK");
  ASSERT_TRUE(ends.wait_for_count(1));
  // Comparing the whole list also proves that the replaced listener reported neither ready nor
  // expired.
  EXPECT_EQ(ends.seen(), std::vector<std::string>{"ready " + second.state});
}

TEST(Begin, DropsAnEarlierTokenThatWasNotTaken) {
  SignInFlow flow;
  Ends ends;
  signin::Begin first = signin::begin(flow, 120s, ends.make());
  ASSERT_EQ(post_callback(first.port, first.state, "old", "&lang=en"), "HTTP/1.1 200 OK");
  // Lets the first sign-in finish before the second begins, so the empty take below shows a
  // dropped token rather than a callback still in progress.
  ASSERT_TRUE(ends.wait_for_count(1));
  signin::Begin second = signin::begin(flow, 120s, ends.make());
  EXPECT_EQ(flow.take(first.state), std::nullopt);
  // Ends the second listener, which would otherwise wait out its 120s limit.
  EXPECT_TRUE(signin::cancel(flow).empty());
  EXPECT_TRUE(closes_within(second.port, 20s));
}

TEST(Begin, NoCallbackWithinTheLimitReportsExpired) {
  SignInFlow flow;
  Ends ends;
  signin::Begin b = signin::begin(flow, 300ms, ends.make());
  ASSERT_TRUE(b.error.empty()) << b.error;
  ASSERT_TRUE(ends.wait_for_count(1));
  EXPECT_EQ(ends.seen(), std::vector<std::string>{"expired " + b.state});
  EXPECT_TRUE(closes_within(b.port, 20s));
}

TEST(Cancel, StopsTheListenerWithoutAnEventAndDropsAnUntakenToken) {
  SignInFlow flow;
  Ends ends;
  signin::Begin b = signin::begin(flow, 120s, ends.make());
  EXPECT_TRUE(signin::cancel(flow).empty());
  EXPECT_TRUE(closes_within(b.port, 20s));
  // The absence of an event cannot be waited for, so this pause gives a stray one time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(ends.seen().empty());

  // Puts a token in the flow after its listener has gone; cancel must still drop it with no
  // listener left to stop.
  flow.keep(b.state, "late");
  EXPECT_TRUE(signin::cancel(flow).empty());
  EXPECT_EQ(flow.take(b.state), std::nullopt);
  SignInFlow fresh;
  EXPECT_TRUE(signin::cancel(fresh).empty()) << "nothing to cancel is fine";
}

TEST(Cancel, PoisonedCancelLockIsUnavailableForBeginAndCancel) {
  SignInFlow flow;
  flow.keep(std::string(64, 'e'), "tok");
  poison(flow.cancel);
  EXPECT_EQ(signin::cancel(flow), signin::unavailable_text);
  // The pending lock is still healthy here, so an empty take means that cancel cleared the token
  // before failing on its own lock.
  EXPECT_EQ(flow.take(std::string(64, 'e')), std::nullopt) << "the token is forgotten first";
  Ends ends;
  signin::Begin b = signin::begin(flow, 120s, ends.make());
  EXPECT_EQ(b.error, signin::unavailable_text);
}

// The process id and clock ticks keep parallel runs and repeated calls apart. Callers remove the
// directory themselves.
std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() /
             ("signin-test-" + std::to_string(::getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison.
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
    // The inner scope closes the stream before the launch, which flushes the script; Linux also
    // refuses to execute a file that is still open for writing.
    std::ofstream script(launcher);
    // The script writes the argument count and the arguments to a side file, then renames it, so
    // the polling loop never sees a half-written record.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (dir / "partial").string() << "'\nmv '"
           << (dir / "partial").string() << "' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  // Spaces, quotes, "$(...)" and backticks would be split or run if a shell handled the URL. The
  // record must show a count of 1 and the text unchanged.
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

// Accepted values run from 1 to 300000 milliseconds inclusive. Anything else falls back to the
// default rather than being clamped, so "300001" gives wait_limit, and "12x" is rejected whole
// instead of being read as 12.
TEST(SettingsFromBuild, WaitOverrideTable) {
  struct Case {
    const char* wait_ms;
    signin::Clock::duration limit;
  } cases[] = {
      {nullptr, signin::wait_limit}, {"1500", 1500ms}, {"1", 1ms},
      {"300000", 300000ms},          {"0", signin::wait_limit}, {"300001", signin::wait_limit},
      {"-5", signin::wait_limit},    {"12x", signin::wait_limit},
  };
  // A null pointer must not be streamed as a C string, hence the substitute text in the failure
  // message.
  for (const auto& c : cases)
    EXPECT_EQ(signin::settings_from_build(c.wait_ms).limit, c.limit) << (c.wait_ms ? c.wait_ms : "null");
}

TEST(SettingsFromBuild, EnvironmentKnobOnlyOutsideReleaseBuilds) {
  ::setenv("DOVRANE_SIGN_IN_WAIT_MS", "1500", 1);
  // Read between setting and unsetting the variable, so that later tests in this process do not
  // inherit it.
  auto limit = signin::settings_from_build().limit;
  ::unsetenv("DOVRANE_SIGN_IN_WAIT_MS");
#ifdef DOVRANE_RELEASE_BUILD
  EXPECT_EQ(limit, signin::wait_limit);
#else
  EXPECT_EQ(limit, 1500ms);
#endif
}

TEST(OpenInBrowser, AnOpenerThatFailsAtOnceIsReported) {
  auto dir = temp_dir();
  auto refusing = dir / "refusing";
  auto staying = dir / "staying";
  {
    std::ofstream a(refusing);
    a << "#!/bin/sh\necho 'Running as root without --no-sandbox is not supported' >&2\nexit 1\n";
    std::ofstream b(staying);
    // Sleeps well past the 300ms given below, so the opener is still running when that time is up,
    // which counts as started. The other script exits with 1 at once, and that status appears in
    // the error text.
    b << "#!/bin/sh\nsleep 5\n";
  }
  std::filesystem::permissions(refusing, std::filesystem::perms::owner_all);
  std::filesystem::permissions(staying, std::filesystem::perms::owner_all);
  const std::string url = "http://127.0.0.1:5000/desktop-sign-in";
  EXPECT_EQ(signin::open_in_browser(refusing.string(), url), "the browser could not be started (exit status 1)");
  EXPECT_EQ(signin::open_in_browser(staying.string(), url, 300ms), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dovrane
