/*
 * Drives the functions of the windows namespace and compares what they return with what they leave
 * behind: window state, the application's log, the events delivered to a label and the calls made
 * through the shell's links. Window tests usually start from a Fixture, which brings up a shell on
 * a TestApplication and puts recorders in three links; a few build the pair by hand because they
 * need a barer shell. The press, description and URL routing rules are checked as plain functions
 * with no shell. Work queued for the main thread shows its effect after drain(), so tests that
 * depend on it drain first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib.hpp"
#include "testing.hpp"
#include "windows.hpp"

using namespace dovrane;
using platform::testing::TestApplication;

namespace {

// The shell is built on app, so app must stay declared before it. The recorders capture this, so a
// Fixture must not be copied or moved once built.
struct Fixture {
  TestApplication app;
  Shell shell{app};
  std::vector<std::string> calls;  // what the links were asked, in order
  // The recorders go in after start() and before run(), so anything start() asks of the links is
  // not in calls. Tests compare calls with whole lists and so rely on it being empty when the
  // constructor returns.
  Fixture() {
    shell.configure(build_config(), nullptr);
    shell.start();
    shell.links().set_timer_checked = [this](Shell&, bool on) { calls.push_back(on ? "checked" : "unchecked"); };
    // Notes whether capture was already showing when the link was asked. If a change showed the
    // window first, the entry would read "remember (capture shown)" and the exact comparison in
    // the quick capture test would fail. The window is tested first because it may not be built
    // yet.
    shell.links().remember_front_app = [this](Shell& s) {
      calls.push_back(s.window("capture") && *s.window("capture")->is_visible() ? "remember (capture shown)" : "remember");
    };
    // Unlike the other two recorders this one also does the work, so that tests can check the
    // window is hidden afterwards. It dereferences the window without a check, so capture must
    // have been built before a test triggers it.
    shell.links().hide_capture = [this](Shell& s, bool give_back) -> std::optional<std::string> {
      calls.push_back(give_back ? "hide capture, give back" : "hide capture");
      return s.window("capture")->hide();
    };
    app.run();
  }
  // Keeps delivery order, with event and payload joined by a space, as in "timer-visible true".
  // Deliveries to other labels are left out.
  std::vector<std::string> events(std::string_view label) {
    std::vector<std::string> out;
    for (auto& d : app.delivered())
      if (d.label == label) out.push_back(d.event + " " + d.payload);
    return out;
  }
};

// n counts units, not bytes: 128 copies of a three-byte character make a string of 384 bytes.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

// Accepted text is valid UTF-8 of 1 to 128 Unicode scalar values without control characters. The
// emoji rows pin the unit of length: 128 of them take 512 bytes or 256 UTF-16 units, so counting
// either of those would wrongly refuse the row.
TEST(TimerPress, TextRule) {
  struct Case {
    // A std::string rather than a C string, since the row with an embedded NUL would otherwise be
    // cut to "a" and be accepted.
    std::string text;
    bool ok;
  } cases[] = {
      {"a", true},
      {"", false},
      {repeat("x", 128), true},
      {repeat("x", 129), false},
      {repeat("가", 128), true},          // three bytes each, counted once
      {repeat("😀", 128), true},          // four bytes, one scalar value
      {repeat("😀", 129), false},
      {"task\tid", false},
      {std::string("a\0b", 3), false},
      {"a\x1f", false},
      {"a\x7f", false},
      {"a\u0085b", false},               // C1 control
      {"a\u009fb", false},
      {"a\u00a0b", true},                // first character after the C1 range
      {"2025-01-31", true},
      {"\xff\xfe", false},               // not UTF-8
      {"\xed\xa0\x80", false},           // a surrogate
      {"\xc0\xaf", false},               // overlong
  };
  for (auto& c : cases) EXPECT_EQ(windows::is_press_text(c.text), c.ok) << c.text;
}

TEST(TimerPress, ActionsAndOrder) {
  for (auto action : {"start", "finish", "extend5", "dismiss", "complete", "addMinute", "pauseResume", "completeExpired"})
    EXPECT_TRUE(windows::is_timer_press({action, "T", "2025-01-01"})) << action;
  // Action names match exactly: a capital, a trailing space or a mere prefix such as "extend" is
  // refused.
  for (auto action : {"Start", "start ", "", "extend", "pause"})
    EXPECT_FALSE(windows::is_timer_press({action, "T", "2025-01-01"})) << action;
  EXPECT_FALSE(windows::is_timer_press({"start", "T", ""}));
  EXPECT_FALSE(windows::is_timer_press({"start", "", "2025-01-01"}));
  // The task ID follows the same scalar count as the text rule, so 512 bytes of emoji still pass.
  EXPECT_TRUE(windows::is_timer_press({"start", repeat("😀", 128), "d"}));
}

TEST(TimerPress, ObjectAndArrayForms) {
  using nlohmann::ordered_json;
  // Keys may come in any order and unknown ones are ignored, here "extra".
  auto object = windows::read_timer_press(ordered_json::parse(R"({"day":"D","extra":1,"taskID":"T","action":"start"})"));
  ASSERT_TRUE(std::holds_alternative<TimerPress>(object));
  EXPECT_EQ(std::get<TimerPress>(object), (TimerPress{"start", "T", "D"}));
  // Comparing text works because ordered_json keeps insertion order. The input began with "day",
  // so this also shows that the output order is fixed by to_json and not taken over from the
  // input.
  EXPECT_EQ(windows::to_json(std::get<TimerPress>(object)).dump(), R"({"action":"start","taskID":"T","day":"D"})");
  auto array = windows::read_timer_press(ordered_json::parse(R"(["finish","T","D"])"));
  ASSERT_TRUE(std::holds_alternative<TimerPress>(array));
  EXPECT_EQ(std::get<TimerPress>(array), (TimerPress{"finish", "T", "D"}));
  // Shape errors are argument errors; a bad value still reads (the validity rule comes after).
  for (auto bad : {R"({"action":"start","taskID":"T"})", R"({"action":"start","taskID":1,"day":"D"})", R"(["a","b"])",
                   R"(["a","b","c","d"])", R"(["a",2,"c"])", R"("start")", "null"})
    EXPECT_TRUE(std::holds_alternative<std::string>(windows::read_timer_press(ordered_json::parse(bad)))) << bad;
  // Three strings are the right shape, so this reads as a TimerPress although is_timer_press would
  // refuse its action and both empty fields. Callers have to run both checks.
  EXPECT_TRUE(std::holds_alternative<TimerPress>(windows::read_timer_press(ordered_json::parse(R"(["Start","",""])"))));
}

TEST(Specs, Descriptions) {
  auto timer = windows::describe(timer_spec);
  EXPECT_EQ(timer.label, "timer");
  EXPECT_EQ(timer.url, "index.html?window=timer");
  EXPECT_EQ(timer.title, "Dovrane Timer");
  EXPECT_EQ(timer.inner_size, (platform::Size{260, 88}));
  // The flags are joined with "or" under EXPECT_FALSE, so a single true one fails the test.
  EXPECT_FALSE(timer.resizable || timer.visible || timer.decorations || timer.focused || timer.center ||
               timer.hold_keys_until_ready);
  EXPECT_TRUE(timer.always_on_top && timer.all_workspaces && timer.accept_first_mouse);
  auto capture = windows::describe(capture_spec);
  EXPECT_EQ(capture.url, "index.html?window=capture");
  EXPECT_EQ(capture.title, "Dovrane");
  EXPECT_EQ(capture.inner_size, (platform::Size{560, 120}));
  // Typed at once after the shortcut, keys wait for the capture page's field.
  EXPECT_TRUE(capture.center && capture.focused && capture.always_on_top && capture.all_workspaces &&
              capture.hold_keys_until_ready);
  EXPECT_FALSE(capture.resizable || capture.visible || capture.decorations || capture.accept_first_mouse);
}

TEST(GetOrCreate, BuildsOnceHiddenAndJoinsAllSpaces) {
  Fixture f;
  platform::Point place{40, 50};
  // Set before the first get_or_create, because the position is asked for while the window is
  // being built.
  f.shell.links().timer_initial_position = [&](Shell&) -> std::optional<platform::Point> { return place; };
  auto made = windows::get_or_create(f.shell, timer_spec);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(made));
  auto timer = f.app.test_window("timer");
  EXPECT_FALSE(timer->visible);
  EXPECT_EQ(timer->position, place);
  // No drain() comes before this check: called on the main thread, get_or_create has already
  // applied the collection change when it returns. The worker thread test shows the other case.
  EXPECT_EQ(timer->collection_behavior, 0x101u);
  auto again = windows::get_or_create(f.shell, timer_spec);
  // The same shared pointer comes back, and the creation order below confirms that no second timer
  // was built.
  EXPECT_EQ(std::get<std::shared_ptr<platform::Window>>(again), std::get<std::shared_ptr<platform::Window>>(made));
  EXPECT_EQ(f.app.created_order(), (std::vector<std::string>{"main", "timer"}));
}

TEST(GetOrCreate, NoPlaceMeansTheDefaultPlace) {
  Fixture f;
  f.shell.links().timer_initial_position = [](Shell&) -> std::optional<platform::Point> { return std::nullopt; };
  windows::get_or_create(f.shell, timer_spec);
  // With no position from the link, the description carries none at all, rather than a zero point
  // that would pin the window to a corner.
  EXPECT_FALSE(f.app.test_window("timer")->description().position);
}

TEST(GetOrCreate, ErrorsAndTheCollectionTaskFailSeparately) {
  Fixture f;
  // The failure applies to one creation only, so the later get_or_create in this test succeeds.
  f.app.fail_next_create = "cannot build";
  auto made = windows::get_or_create(f.shell, capture_spec);
  ASSERT_TRUE(std::holds_alternative<std::string>(made));
  EXPECT_EQ(std::get<std::string>(made), "cannot build");
  // A second label request while the first exists is the shell's refusal, reported to the caller.
  windows::get_or_create(f.shell, capture_spec);
  // Goes to the application directly, because get_or_create would find the existing window and
  // return it instead of meeting the refusal.
  auto duplicate = f.app.create_window(windows::describe(capture_spec));
  EXPECT_TRUE(std::holds_alternative<std::string>(duplicate));
}

TEST(GetOrCreate, FromAWorkerThreadTheCollectionChangeRunsOnTheMainThread) {
  Fixture f;
  std::thread t([&] { windows::get_or_create(f.shell, capture_spec); });
  // This thread is blocked until the worker ends, so get_or_create must queue the collection
  // change and return. If it waited for the main thread to run it, the test would hang here.
  t.join();
  auto capture = f.app.test_window("capture");
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->collection_behavior, 0u);  // queued for the main thread
  f.app.drain();
  EXPECT_EQ(capture->collection_behavior, 0x101u);
}

TEST(ShowAndFocus, OrderAndFirstError) {
  Fixture f;
  auto main = f.app.test_window("main");
  main->visible = false;
  main->minimized = true;
  // The log already holds entries from the fixture, so its length marks where this test's own
  // entries start.
  auto before = f.app.log().size();
  EXPECT_EQ(windows::show_and_focus(*main), std::nullopt);
  auto log = f.app.log();
  EXPECT_EQ(std::vector<std::string>(log.begin() + before, log.end()),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  main->visible = false;
  main->fail["show"] = "cannot show";
  EXPECT_EQ(windows::show_and_focus(*main), "cannot show");
  // The failed show is the last entry, which means focus was not attempted after the error.
  EXPECT_EQ(f.app.log().back(), "show main failed");
}

TEST(WindowEvents, CloseAndMoveRules) {
  Fixture f;
  std::vector<std::string> moves;
  f.shell.links().timer_moved = [&](Shell&, std::string_view label, int x, int y) {
    moves.push_back(std::string(label) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  windows::set_timer_visible(f.shell, true);
  windows::show_quick_capture_window(f.shell);
  f.app.drain();
  // Showing both windows has itself recorded link calls; clearing them lets the check below list
  // what the close requests caused.
  f.calls.clear();

  EXPECT_EQ(f.app.send_window_event("main", platform::CloseRequested{}), platform::Policy::block);
  EXPECT_FALSE(f.app.test_window("main")->visible);

  // Closing the timer has the same effects as set_timer_visible(false): the window is hidden, the
  // check is removed and the main window is told.
  EXPECT_EQ(f.app.send_window_event("timer", platform::CloseRequested{}), platform::Policy::block);
  EXPECT_FALSE(f.app.test_window("timer")->visible);
  EXPECT_EQ(f.events("main").back(), "timer-visible false");

  EXPECT_EQ(f.app.send_window_event("capture", platform::CloseRequested{}), platform::Policy::block);
  EXPECT_FALSE(f.app.test_window("capture")->visible);
  // Closing main adds nothing here. Closing capture goes through hide_capture with give_back true.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"unchecked", "hide capture, give back"}));

  // A label without a close rule of its own keeps the platform's normal behaviour, so its close is
  // allowed.
  f.app.create_window(platform::WindowDescription{.label = "other"});
  EXPECT_EQ(f.app.send_window_event("other", platform::CloseRequested{}), platform::Policy::allow);

  f.app.send_window_event("timer", platform::Moved{300, 20});
  // Sent to show that moves of other windows are not forwarded: only the timer's appears in moves.
  f.app.send_window_event("main", platform::Moved{1, 2});
  EXPECT_EQ(moves, std::vector<std::string>{"timer 300,20"});
  EXPECT_EQ(f.app.created_order().size(), 4u);  // nothing was destroyed
}

TEST(WindowEvents, MainHideErrorIsDropped) {
  Fixture f;
  f.app.test_window("main")->fail["hide"] = "no";
  // The close stays blocked even when hiding fails; letting it through would destroy the window
  // because of a failed hide.
  EXPECT_EQ(f.app.send_window_event("main", platform::CloseRequested{}), platform::Policy::block);
}

TEST(TimerVisibility, ShowWithoutFocusThenCheckThenEvent) {
  Fixture f;
  auto before = f.app.log().size();
  EXPECT_EQ(windows::set_timer_visible(f.shell, true), std::nullopt);
  auto timer = f.app.test_window("timer");
  EXPECT_TRUE(timer->visible);
  EXPECT_FALSE(timer->focused);
  auto log = f.app.log();
  std::vector<std::string> since(log.begin() + before, log.end());
  // The exact list also proves that no focus was requested, which would have appeared as another
  // entry.
  EXPECT_EQ(since, (std::vector<std::string>{"create timer", "collection timer", "show timer"}));
  EXPECT_EQ(f.calls, std::vector<std::string>{"checked"});
  EXPECT_EQ(f.events("main"), std::vector<std::string>{"timer-visible true"});

  EXPECT_EQ(windows::set_timer_visible(f.shell, false), std::nullopt);
  EXPECT_FALSE(timer->visible);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"checked", "unchecked"}));
  EXPECT_EQ(f.events("main").back(), "timer-visible false");
}

TEST(TimerVisibility, HidingANeverBuiltTimerStillReports) {
  Fixture f;
  EXPECT_EQ(windows::set_timer_visible(f.shell, false), std::nullopt);
  // Hiding looks the window up without building it, yet the check and the event still go out so
  // both agree with the hidden state.
  EXPECT_FALSE(f.app.test_window("timer"));
  EXPECT_EQ(f.calls, std::vector<std::string>{"unchecked"});
  EXPECT_EQ(f.events("main"), std::vector<std::string>{"timer-visible false"});
}

TEST(TimerVisibility, AWindowErrorStopsBeforeTheCheckAndTheEvent) {
  Fixture f;
  f.app.fail_next_create = "no timer";
  EXPECT_EQ(windows::set_timer_visible(f.shell, true), "no timer");
  // Builds the timer first, so that the next failure comes from show and not from creation.
  windows::get_or_create(f.shell, timer_spec);
  f.app.test_window("timer")->fail["show"] = "cannot show";
  EXPECT_EQ(windows::set_timer_visible(f.shell, true), "cannot show");
  // Covers both failures above: neither one reached the link or the main window.
  EXPECT_TRUE(f.calls.empty());
  EXPECT_TRUE(f.events("main").empty());
}

TEST(TimerVisibility, ASendErrorIsDropped) {
  TestApplication app;
  Shell shell(app);  // no "main" to receive the event
  EXPECT_EQ(windows::set_timer_visible(shell, true), std::nullopt);
}

TEST(Toggle, FlipsWhatTheWindowReports) {
  Fixture f;
  windows::toggle_floating_timer_window(f.shell);  // never built: counts as hidden
  auto timer = f.app.test_window("timer");
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->visible);
  windows::toggle_floating_timer_window(f.shell);
  EXPECT_FALSE(timer->visible);
  timer->visible = true;
  timer->visibility_unreadable = true;  // unreadable counts as hidden
  windows::toggle_floating_timer_window(f.shell);
  // The window was really visible, so a toggle that trusted that flag would have hidden it and
  // reported false. Reporting true shows that the unreadable state was taken as hidden.
  EXPECT_EQ(f.events("main").back(), "timer-visible true");
}

TEST(Planner, ShowPlannerWindowAndCommand) {
  Fixture f;
  install_windows(f.shell);
  auto main = f.app.test_window("main");
  main->visible = false;
  main->minimized = true;
  main->fail["focus"] = "ignored";
  windows::show_planner_window(f.shell);  // an error is dropped
  EXPECT_TRUE(main->visible);
  main->visible = false;
  auto reply = f.app.call("capture", R"({"cmd":"show_planner","args":{}})");
  // The answer may arrive later than the call, so the reply is read only once it has been
  // answered.
  ASSERT_TRUE(f.app.wait_until([&] { return reply->answered(); }));
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(reply->value(), "null");
  EXPECT_TRUE(main->visible && main->focused);
}

TEST(Planner, ShowPlannerNeverFailsWithoutAPlanner) {
  TestApplication app;
  Shell shell(app);
  shell.configure(build_config(), nullptr);
  shell.start();
  install_windows(shell);
  // Unlike the fixture, this test has not called app.run(). The command must still answer null
  // instead of an error.
  auto reply = app.call("timer", R"({"cmd":"show_planner","args":{}})");
  ASSERT_TRUE(app.wait_until([&] { return reply->answered(); }));
  EXPECT_EQ(reply->value(), "null");
}

TEST(QuickCapture, RemembersFirstThenShowsAndFocuses) {
  Fixture f;
  windows::show_quick_capture_window(f.shell);
  auto capture = f.app.test_window("capture");
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->visible && capture->focused);
  EXPECT_EQ(f.calls, std::vector<std::string>{"remember"});
  capture->visible = false;
  windows::show_quick_capture_window(f.shell);
  // The second show asks to remember again, so each opening records the application that is in
  // front at that time.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"remember", "remember"}));
  EXPECT_EQ(f.app.created_order(), (std::vector<std::string>{"main", "capture"}));
  f.app.fail_next_create = "x";
  EXPECT_NO_THROW(windows::show_quick_capture_window(f.shell));
}

// An own page needs the exact host "localhost" with no port; a prefix test would let
// "localhost.example.com" stay. The browser gets http and https in any letter case, but only with
// "//" and a non-empty host. Everything else is refused, including relative and empty URLs.
TEST(Navigation, OwnPagesStayWebPagesGoToTheBrowser) {
  using windows::Navigation;
  const struct {
    std::string_view url;
    Navigation route;
  } rows[] = {
      {"dovrane://localhost/index.html", Navigation::stay},
      {"dovrane://localhost/timer.html?x=1#y", Navigation::stay},
      {"dovrane://localhost/", Navigation::stay},
      {"dovrane://localhost.example.com/index.html", Navigation::refuse},  // a look-alike host
      {"dovrane://other/index.html", Navigation::refuse},
      {"dovrane://localhost:8080/index.html", Navigation::refuse},
      {"https://example.invalid/", Navigation::browser},
      {"HTTP://example.com/a?b=c", Navigation::browser},
      {"http://127.0.0.1:5000/desktop-sign-in", Navigation::browser},
      {"https:example.com", Navigation::refuse},
      {"https:///path", Navigation::refuse},
      {"https://", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"mailto:someone@example.com", Navigation::refuse},
      {"about:blank", Navigation::refuse},
      {"data:text/html,hi", Navigation::refuse},
      {"index.html", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& row : rows) EXPECT_EQ(windows::route_navigation(row.url), row.route) << row.url;
}

TEST(Navigation, InstalledWindowsBlockWhatIsNotTheirs) {
  TestApplication app;
  Shell shell{app};
  // The navigation rule comes from install_windows alone: this shell is neither configured nor
  // started. A page that may stay maps to allow and a refused one to block, checked here under
  // three labels.
  install_windows(shell);
  EXPECT_EQ(app.navigate("main", "dovrane://localhost/index.html"), platform::Policy::allow);
  EXPECT_EQ(app.navigate("capture", "file:///etc/passwd"), platform::Policy::block);
  EXPECT_EQ(app.navigate("timer", "javascript:void(0)"), platform::Policy::block);
}
