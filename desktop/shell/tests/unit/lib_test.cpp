/*
 * Exercises the shell's core against a test application: parsing, the command table, dispatch, the
 * permission gate, managed state, setup, run events and embedded assets. A window's message is
 * parsed, passed through the gate for its label, and then handed to the registered body, whose
 * outcome becomes the reply. Many tests count body runs to show that a refusal came early enough.
 * Async bodies run off the main thread, so tests wait for the reply before reading it. Tests that
 * need the gate use Fixture; others build a bare Shell and call its parts directly.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "calendar.hpp"
#include "capture.hpp"
#include "lib.hpp"
#include "shortcut.hpp"
#include "signin.hpp"
#include "testing.hpp"
#include "tray.hpp"
#include "updater.hpp"
#include "windows.hpp"

using namespace dovrane;
using platform::testing::TestApplication;

namespace {

// A configured and started shell on a test application. The application is declared first because
// the shell is built from it, and members are destroyed in reverse order, so the shell goes before
// the application it refers to.
struct Fixture {
  TestApplication app;
  Shell shell{app};
  Fixture() {
    // The null second argument means no asset table; the asset test configures the same shell
    // again with one.
    shell.configure(build_config(), nullptr);
    shell.start();
  }
  // Sends the JSON text a window would send, so the call passes through message parsing and the
  // permission gate. Tests that call dispatcher().dispatch themselves skip both.
  std::shared_ptr<platform::testing::TestReply> call(const std::string& label, const std::string& cmd, const Json& args) {
    return app.call(label, Json{{"cmd", cmd}, {"args", args}}.dump());
  }
  // Waits for the reply while running what async bodies post to the main thread.
  void wait(const std::shared_ptr<platform::testing::TestReply>& reply) {
    // ASSERT needs a void function and returns from this helper only; the calling test carries on
    // after a failed wait.
    ASSERT_TRUE(app.wait_until([&] { return reply->answered(); }));
  }
};

Json arg(std::string_view key, Json value) {
  Json o = Json::object();
  o[std::string(key)] = std::move(value);
  return o;
}

}  // namespace

// ---- texts and parsing ----

TEST(Texts, ShellTexts) {
  EXPECT_EQ(texts::not_allowed("set_tray"), "Command set_tray not allowed by ACL");
  EXPECT_EQ(texts::not_allowed("shell:emit_to"), "Command shell:emit_to not allowed by ACL");
  EXPECT_EQ(texts::not_found("show_plannerx"), "command show_plannerx not found");
  EXPECT_EQ(texts::bad_argument("take_sign_in_token", "state", "missing required key state"),
            "invalid args `state` for command `take_sign_in_token`: missing required key state");
}

TEST(Texts, NamesAreWholeAndOneLine) {
  using namespace std::string_literals;
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"show_planner\0x"s, "show_planner\\u0000x"},
      {"\0"s, "\\u0000"},
      {"a\tb\nc\x1f\x7f", "a\\u0009b\\u000ac\\u001f\\u007f"},
      {"back\\slash", "back\\\\slash"},
      {"달력 \"x\"", "달력 \"x\""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(texts::name(c.name), c.shown);
    EXPECT_EQ(texts::not_allowed(c.name), "Command " + c.shown + " not allowed by ACL");
    EXPECT_EQ(texts::not_found(c.name), "command " + c.shown + " not found");
    // The argument key is escaped by the same rule as the command name.
    EXPECT_EQ(texts::bad_argument(c.name, "k\0"s, "d"), "invalid args `k\\u0000` for command `" + c.shown + "`: d");
  }
}

TEST(SemVer, Parse) {
  // Three numeric parts are required, with no leading zero and no v prefix. A pre-release or build
  // mark must be followed by something, and "1.0.0-a..b" fails for its empty middle identifier.
  // "1.0.0-01" fails because a numeric pre-release identifier may not have a leading zero.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.0.0", true},     {"0.0.1", true},      {"10.20.30", true},  {"1.0.0-beta.1", true},
               {"1.0.0+build.7", true}, {"1.0.0-rc.1+abc", true}, {"1.0", false},  {"1.0.0.0", false},
               {"01.0.0", false},   {"1.0.0-", false},    {"1.0.0-01", false}, {"v1.0.0", false},
               {"", false},         {"1..0", false},      {"1.0.0+", false},   {"1.0.0-a..b", false}};
  for (auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
  auto v = parse_semver("2.11.3-beta.2+x");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 11u);
  EXPECT_EQ(v->patch, 3u);
  // The pre-release and build parts are stored without their leading - and + signs.
  EXPECT_EQ(v->pre, "beta.2");
  EXPECT_EQ(v->build, "x");
}

TEST(Message, ParsesCommandAndArguments) {
  std::string error;
  auto m = parse_message(R"({"id":3,"cmd":"set_tray","args":{"title":"a","tooltip":"b"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->cmd, "set_tray");
  EXPECT_EQ(m->args.dump(), R"({"title":"a","tooltip":"b"})");
  // A message without args yields an empty object rather than null, so argument reading can look
  // up keys in it directly.
  auto empty = parse_message(R"({"cmd":"list_calendars"})", error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->args.is_object() && empty->args.empty());
}

TEST(Message, RefusesWhatIsNotACall) {
  // Repeated keys are refused at the top level and inside nested arguments alike, since a plain
  // JSON parse would quietly keep one of the two values. The size case is one byte over the limit,
  // and the depth case opens 300 arrays.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"not json", ""},
      {"[1,2]", "invalid command message: no command name"},
      {R"({"cmd":5})", "invalid command message: no command name"},
      {R"({"cmd":"set_tray","args":[1]})", "invalid command message: arguments of set_tray are not an object"},
      {R"({"cmd":"set_tray","cmd":"x"})", "invalid command message: repeated key `cmd`"},
      {R"({"cmd":"timer_action","args":{"press":{"action":"start","action":"finish"}}})",
       "invalid command message: repeated key `action`"},
      {std::string(300, '[') + std::string(300, ']'), "invalid command message: nested too deeply"},
      {std::string(max_message_bytes + 1, ' '), "invalid command message: larger than 8388608 bytes"},
  };
  for (auto& c : cases) {
    std::string error;
    // The cut to 40 characters keeps a failure of the oversized case from printing megabytes.
    EXPECT_FALSE(parse_message(c.text, error)) << c.text.substr(0, 40);
    // An empty expected text means that just the common prefix is compared; the rest of that
    // message isn't pinned here.
    if (c.error.empty()) {
      EXPECT_EQ(error.rfind("invalid command message: ", 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(Arguments, KindsAndBounds) {
  // Integer kinds go by the JSON type as well as the range: 1.0 is refused for int32 although its
  // value is whole. 9223372036854775808 is one above the int64 maximum and is held as unsigned, so
  // it needs its own check against wrapping to a negative number. A timer press may be an object
  // with its three keys or an array of exactly three items in the order action, task, day.
  struct Case {
    Kind kind;
    Json value;
    bool ok;
  } cases[] = {
      {Kind::boolean, true, true},
      {Kind::boolean, 1, false},
      {Kind::boolean, nullptr, false},
      {Kind::string, "x", true},
      {Kind::string, nullptr, false},
      {Kind::string, 3, false},
      {Kind::int32, 2147483647, true},
      {Kind::int32, -2147483648LL, true},
      {Kind::int32, 2147483648LL, false},
      {Kind::int32, -2147483649LL, false},
      {Kind::int32, 1.0, false},
      {Kind::int32, "1", false},
      {Kind::int64, std::numeric_limits<std::int64_t>::max(), true},
      {Kind::int64, std::numeric_limits<std::int64_t>::min(), true},
      {Kind::int64, 9223372036854775808ULL, false},
      {Kind::int64, 0.5, false},
      {Kind::string_or_null, nullptr, true},
      {Kind::string_or_null, "x", true},
      {Kind::string_or_null, false, false},
      {Kind::strings_or_null, nullptr, true},
      {Kind::strings_or_null, Json::array({"a", "b"}), true},
      {Kind::strings_or_null, Json::array(), true},
      {Kind::strings_or_null, Json::array({"a", 1}), false},
      {Kind::strings_or_null, "a", false},
      {Kind::timer_press, Json{{"action", "start"}, {"taskID", "T"}, {"day", "2025-01-01"}}, true},
      {Kind::timer_press, Json::array({"start", "T", "2025-01-01"}), true},
      {Kind::timer_press, Json::array({"start", "T"}), false},
      {Kind::timer_press, Json{{"action", "start"}, {"taskID", "T"}}, false},
      {Kind::any, nullptr, true},
  };
  for (auto& c : cases) {
    Json out;
    Json args = arg("k", c.value);
    // read_argument returns an error text or nothing, so the negation means "accepted".
    EXPECT_EQ(!read_argument(args, {"k", c.kind}, out), c.ok) << c.value.dump() << " kind " << static_cast<int>(c.kind);
  }
  Json out;
  // A nullable kind accepts null but still needs the key: leaving it out is an error, not a null.
  EXPECT_EQ(*read_argument(Json::object(), {"k", Kind::string_or_null}, out), "missing required key k");
  EXPECT_EQ(*read_argument(arg("k", 2147483648LL), {"k", Kind::int32}, out),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(*read_argument(arg("k", "x"), {"k", Kind::boolean}, out), "invalid type: string \"x\", expected a boolean");
}

// Pins the size and make-up of the table. A change to the number of commands, sync modes or guards
// has to be matched here; the six guards are the six commands tried in
// GuardRefusesOtherCallersWithItsText.
TEST(CommandTable, TwentyFourCommands) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 24u);
  int sync = 0, guards = 0;
  for (auto& c : table) {
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 24u) << c.name;
    if (c.mode == Mode::sync) ++sync;
    if (!c.guard_label.empty()) ++guards;
  }
  EXPECT_EQ(sync, 6);
  EXPECT_EQ(guards, 6);
  Dispatcher d;
  ASSERT_TRUE(d.spec("events_between"));
  auto& keys = d.spec("events_between")->args;
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].key, "startMs");
  EXPECT_EQ(keys[2].kind, Kind::strings_or_null);
  // Lookup is by exact name: one letter short or one trailing blank finds nothing.
  EXPECT_FALSE(d.spec("show_planne"));
  EXPECT_FALSE(d.spec("show_planner "));
}

// ---- dispatcher ----

TEST(Dispatcher, RegistrationIsChecked) {
  // A body can be registered only for a name in the command table, and only once. Both mistakes
  // throw at registration, before a call could reach the wrong body.
  Dispatcher d;
  EXPECT_THROW(d.handle("no_such_command", [](Shell&, const Call&) { return Outcome(); }), FatalError);
  d.handle("show_planner", [](Shell&, const Call&) { return Outcome(); });
  EXPECT_THROW(d.handle("show_planner", [](Shell&, const Call&) { return Outcome(); }), FatalError);
}

TEST(Dispatcher, SyncBodyAnswersBeforeDispatchReturns) {
  Fixture f;
  std::thread::id ran;
  // A sync command runs inline on the calling thread, so its reply is complete when call returns
  // and no wait is needed. The bool becomes the JSON text "true".
  f.shell.handle("set_work_activity", [&](Shell&, const Call& call) -> Outcome {
    ran = std::this_thread::get_id();
    return call.boolean("on");
  });
  auto reply = f.call("main", "set_work_activity", arg("on", true));
  ASSERT_TRUE(reply->answered());
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(reply->value(), "true");
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(Dispatcher, AsyncBodyRunsOnTheRuntime) {
  Fixture f;
  // Atomic because the runtime's thread writes it while the test's thread reads it.
  std::atomic<std::thread::id> ran;
  f.shell.handle("list_calendars", [&](Shell&, const Call&) -> Outcome {
    ran = std::this_thread::get_id();
    return Json::array({1, 2});
  });
  auto reply = f.call("main", "list_calendars", Json::object());
  f.wait(reply);
  EXPECT_EQ(reply->value(), "[1,2]");
  EXPECT_NE(ran.load(), std::this_thread::get_id());
}

TEST(Dispatcher, ArgumentErrorComesBeforeGuardAndBody) {
  Fixture f;
  int bodies = 0;
  f.shell.handle("take_sign_in_token", [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return "token";
  });
  // An absent key and a number where a string is due both end in an error reply that names key and
  // command. The count of zero shows that neither call got as far as the body.
  auto missing = f.call("main", "take_sign_in_token", Json::object());
  f.wait(missing);
  EXPECT_FALSE(missing->ok());
  EXPECT_EQ(missing->value(), "invalid args `state` for command `take_sign_in_token`: missing required key state");
  auto wrong = f.call("main", "take_sign_in_token", arg("state", 12));
  f.wait(wrong);
  EXPECT_EQ(wrong->value(), "invalid args `state` for command `take_sign_in_token`: invalid type: integer `12`, expected a string");
  EXPECT_EQ(bodies, 0);
}

TEST(Dispatcher, GuardRefusesOtherCallersWithItsText) {
  // The permission table would refuse these first; a dispatcher called directly shows the guard.
  TestApplication app;
  Shell shell(app);
  int bodies = 0;
  auto count = [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return nullptr;
  };
  struct Case {
    const char* command;
    Json args;
    const char* caller;
    std::string_view text;
  } cases[] = {
      {"take_sign_in_token", arg("state", "s"), "timer", texts::not_planner},
      {"set_capture_shortcut", arg("shortcut", "Alt+Space"), "capture", texts::not_planner},
      {"capture_result", Json{{"id", "a"}, {"ok", true}, {"reason", nullptr}}, "capture", texts::not_planner},
      {"hide_quick_capture", arg("giveBack", true), "main", texts::not_capture},
      {"capture_submit", Json{{"id", "a"}, {"text", "t"}}, "main", texts::not_capture},
      {"timer_action", arg("press", Json::array({"start", "T", "D"})), "main", texts::not_timer},
  };
  // Registration refuses a second body for a command, so the cases must name different commands.
  for (auto& c : cases) shell.handle(c.command, count);
  for (auto& c : cases) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    ASSERT_TRUE(shell.dispatcher().dispatch(shell, Call{c.command, c.caller, c.args, reply}));
    ASSERT_TRUE(reply->wait());
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->value(), c.text) << c.command;
  }
  EXPECT_EQ(bodies, 0);
  // The same command with the same arguments succeeds from the label it belongs to, so the
  // refusals above came from the caller and not from the arguments.
  auto reply = std::make_shared<platform::testing::TestReply>();
  shell.dispatcher().dispatch(shell, Call{"timer_action", "timer", arg("press", Json::array({"start", "T", "D"})), reply});
  ASSERT_TRUE(reply->wait());
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(bodies, 1);
}

// The dispatcher turns the positional form into an object before the body sees it:
// ["extend5","T1","2025-03-01"] arrives with the keys action, taskID and day. Bodies therefore
// handle one shape.
TEST(Dispatcher, TimerPressArrivesAsAnObject) {
  Fixture f;
  std::string seen;
  f.shell.handle("timer_action", [&](Shell&, const Call& call) -> Outcome {
    seen = call.value("press").dump();
    return nullptr;
  });
  auto reply = f.call("timer", "timer_action", arg("press", Json::array({"extend5", "T1", "2025-03-01"})));
  f.wait(reply);
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(seen, R"({"action":"extend5","taskID":"T1","day":"2025-03-01"})");
}

// Covers three ways a body can end besides a plain value: an error text passed on unchanged, an
// answer put off, and an exception, which is caught and reported with the command's name in front.
TEST(Dispatcher, OutcomesReachTheReply) {
  Fixture f;
  std::shared_ptr<platform::Reply> kept;
  f.shell.handle("check_for_update", [](Shell&, const Call&) { return Outcome::error("update check failed: offline"); });
  f.shell.handle("install_update", [&](Shell&, const Call& call) {
    // With Outcome::later the dispatcher leaves the reply open. The body must keep a copy of the
    // reply so that someone can answer it afterwards.
    kept = call.reply;
    return Outcome::later();
  });
  f.shell.handle("begin_sign_in", [](Shell&, const Call&) -> Outcome { throw std::runtime_error("boom"); });
  auto error = f.call("main", "check_for_update", Json::object());
  f.wait(error);
  EXPECT_EQ(error->value(), "update check failed: offline");
  auto later = f.call("main", "install_update", Json::object());
  ASSERT_TRUE(f.app.wait_until([&] { return kept != nullptr; }));
  // The body has run by now, yet the reply is still open; it is answered by the resolve below,
  // which takes JSON text.
  EXPECT_FALSE(later->answered());
  kept->resolve("null");
  EXPECT_TRUE(later->answered());
  auto thrown = f.call("main", "begin_sign_in", Json::object());
  f.wait(thrown);
  EXPECT_FALSE(thrown->ok());
  EXPECT_EQ(thrown->value(), "command begin_sign_in failed: boom");
}

// Twelve tasks must be able to block at the same time. A runtime with fewer threads than that
// would leave the latch closed and the count at zero.
TEST(Dispatcher, BlockingTasksDoNotStarveEachOther) {
  TestApplication app;
  Shell shell(app);
  constexpr int n = 12;
  std::latch all(n);
  std::atomic<int> done{0};
  for (int i = 0; i < n; ++i)
    shell.spawn([&] {
      all.arrive_and_wait();  // each waits for every other: only runs if all run at once
      ++done;
    });
  // Polls for about 20 seconds at most (2000 times 10 ms), so this loop ends even if the latch
  // never opens.
  for (int i = 0; i < 2000 && done < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done.load(), n);
}

// ---- the permission gate and the shell's commands ----

TEST(Gate, RefusalComesBeforeAnyBody) {
  Fixture f;
  int bodies = 0;
  f.shell.handle("show_planner", [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return nullptr;
  });
  f.shell.handle("set_tray", [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return nullptr;
  });
  f.shell.handle("show_quick_capture", [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return nullptr;
  });
  // Permission depends on label and command together: show_planner is refused to main here and
  // granted to timer below. An unknown command gets the same text as one that isn't granted, so a
  // caller can't tell the two apart from the reply.
  struct Case {
    const char* label;
    const char* cmd;
    Json args;
  } refused[] = {
      {"main", "show_planner", Json::object()},
      {"timer", "set_tray", Json{{"title", "x"}, {"tooltip", "y"}}},
      {"main", "show_quick_capture", Json::object()},
      {"capture", "show_quick_capture", Json::object()},
      {"timer", "show_quick_capture", Json::object()},
      {"other", "set_tray", Json{{"title", "x"}, {"tooltip", "y"}}},
      {"main", "no_such_command", Json::object()},
      {"timer", "shell:emit_to", Json{{"label", "main"}, {"event", "x"}, {"payload", nullptr}}},
      {"capture", "shell:set_theme", Json{{"label", "main"}, {"theme", "dark"}}},
      {"main", "shell:start_dragging", Json::object()},
  };
  for (auto& c : refused) {
    auto reply = f.call(c.label, c.cmd, c.args);
    // A refusal is answered at once, without waiting for the runtime.
    ASSERT_TRUE(reply->answered()) << c.cmd;
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->value(), texts::not_allowed(c.cmd));
  }
  // Runs work still queued for the main thread, so that a body posted late would show up in the
  // count.
  f.app.drain();
  EXPECT_EQ(bodies, 0);
  // The counterpart to the refusals: the same registered body does run once the label is allowed.
  auto ok = f.call("timer", "show_planner", Json::object());
  f.wait(ok);
  EXPECT_TRUE(ok->ok());
  EXPECT_EQ(bodies, 1);
}

TEST(Gate, GrantedButUnhandledIsNotFound) {
  Fixture f;  // no module registered system_formats here
  // Passing the gate isn't enough: an allowed command without a body gets the "not found" text,
  // which differs from a refusal.
  auto reply = f.call("main", "system_formats", Json::object());
  ASSERT_TRUE(reply->answered());
  EXPECT_EQ(reply->value(), "command system_formats not found");
}

TEST(Gate, BadMessagesChangeNothing) {
  Fixture f;
  int bodies = 0;
  f.shell.handle("set_tray", [&](Shell&, const Call&) -> Outcome {
    ++bodies;
    return nullptr;
  });
  // Broken JSON, a repeated key inside args and an oversized text each fail in parsing. set_tray
  // has a body here so that a call slipping through would be counted.
  for (std::string text : {std::string("{"), std::string(R"({"cmd":"set_tray","args":{"title":"a","title":"b","tooltip":"c"}})"),
                           std::string(max_message_bytes + 10, 'x')}) {
    auto reply = f.app.call("main", text);
    ASSERT_TRUE(reply->answered());
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->value().rfind("invalid command message: ", 0), 0u) << reply->value();
  }
  EXPECT_EQ(bodies, 0);
}

TEST(ShellCommands, ListenEmitThemeDrag) {
  Fixture f;
  // Ready creates the main window and no other, which the later check on the absent timer depends
  // on.
  f.app.send_run_event(platform::Ready{});
  ASSERT_TRUE(f.app.test_window("main"));
  // Listener ids come from one counter shared by the windows: main gets 1 and capture gets 2.
  auto a = f.call("main", "shell:listen", Json{{"event", "timer-visible"}, {"target", nullptr}});
  auto b = f.call("capture", "shell:listen", Json{{"event", "capture-result"}, {"target", "capture"}});
  EXPECT_EQ(a->value(), "1");
  EXPECT_EQ(b->value(), "2");
  // Event names are checked; one with a blank and an exclamation mark is refused.
  EXPECT_EQ(f.call("main", "shell:listen", Json{{"event", "bad event!"}, {"target", nullptr}})->ok(), false);
  // target may be null but must be present, as with the other nullable arguments.
  EXPECT_EQ(f.call("main", "shell:listen", Json{{"event", "x"}})->value(),
            "invalid args `target` for command `shell:listen`: missing required key target");
  // Removing a listener that doesn't match is no error: id 1 was given to main for another event,
  // and timer still gets null.
  EXPECT_EQ(f.call("timer", "shell:unlisten", Json{{"event", "x"}, {"id", 1}})->value(), "null");

  auto sent = f.call("main", "shell:emit_to", Json{{"label", "main"}, {"event", "timer-state"}, {"payload", {{"kind", "idle"}}}});
  EXPECT_TRUE(sent->ok());
  auto absent = f.call("main", "shell:emit_to", Json{{"label", "timer"}, {"event", "timer-state"}, {"payload", 1}});
  EXPECT_TRUE(absent->ok());  // no timer yet: nothing to deliver
  auto delivered = f.app.delivered();
  // Two sends succeeded but just one was delivered, because the timer window didn't exist.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].label, "main");
  EXPECT_EQ(delivered[0].event, "timer-state");
  EXPECT_EQ(delivered[0].payload, R"({"kind":"idle"})");

  EXPECT_TRUE(f.call("main", "shell:set_theme", Json{{"label", "main"}, {"theme", "dark"}})->ok());
  EXPECT_EQ(f.app.test_window("main")->theme, platform::Theme::dark);
  // A null theme removes the override instead of setting a default value.
  EXPECT_TRUE(f.call("main", "shell:set_theme", Json{{"label", "main"}, {"theme", nullptr}})->ok());
  EXPECT_FALSE(f.app.test_window("main")->theme.has_value());
  EXPECT_EQ(f.call("main", "shell:set_theme", Json{{"label", "main"}, {"theme", "blue"}})->value(),
            "invalid args `theme` for command `shell:set_theme`: unknown variant `blue`, expected `light` or `dark`");

  // This brings the timer window into being; drain finishes the work queued for the main thread
  // before the window is dragged.
  windows::set_timer_visible(f.shell, true);
  f.app.drain();
  EXPECT_TRUE(f.call("timer", "shell:start_dragging", Json::object())->ok());
  EXPECT_EQ(f.app.test_window("timer")->drags, 1);
}

// ---- managed state and the setup hook ----

struct StateA {
  int value = 7;
};
struct StateB {};

// State is keyed by type, with one object each. state returns a reference to the stored object, so
// the 9 written through it is seen through try_state. For an unregistered type state throws, while
// try_state returns null.
TEST(State, OneObjectPerType) {
  TestApplication app;
  Shell shell(app);
  shell.manage<StateA>();
  shell.manage<StateB>();
  EXPECT_THROW(shell.manage<StateA>(), FatalError);
  EXPECT_EQ(shell.state<StateA>().value, 7);
  shell.state<StateA>().value = 9;
  EXPECT_EQ(shell.try_state<StateA>()->value, 9);
  EXPECT_THROW(shell.state<int>(), FatalError);
  EXPECT_EQ(shell.try_state<double>(), nullptr);
  // The refused second registration of StateA left no entry behind.
  ASSERT_EQ(shell.state_order().size(), 2u);
}

// The modules the executable installs register their state in this order at start-up.
TEST(State, StartUpRegistersTheManagedStatesInOrder) {
  TestApplication app;
  Shell shell(app);
  install_modules(shell);
  // typeid names differ between compilers, but both sides are built the same way, so the
  // comparison holds whatever the spelling.
  const std::vector<std::string> expected = {typeid(SignInFlow).name(),   typeid(CalendarState).name(),
                                             typeid(TrayState).name(),    typeid(CaptureState).name(),
                                             typeid(CaptureShortcut).name(), typeid(UpdateState).name()};
  EXPECT_EQ(shell.state_order(), expected);
}

TEST(Setup, StepsRunInTheFixedOrderAndStopAtTheFirstError) {
  TestApplication app;
  Shell shell(app);
  std::vector<std::string> ran;
  auto step = [&](std::string name, std::optional<std::string> error) {
    // name and error are captured by value because they are parameters of step and gone once it
    // returns; ran lives as long as the test and is captured by reference.
    return [&ran, name, error](Shell&) {
      ran.push_back(name);
      return error;
    };
  };
  // Steps are added out of order on purpose. They run as calendar, tray, notify, and the error
  // from notify stops the run before ticker, which was added first.
  shell.add_setup_step("ticker", step("ticker", std::nullopt));
  shell.add_setup_step("notify", step("notify", "no notification server"));
  shell.add_setup_step("calendar", step("calendar", std::nullopt));
  shell.add_setup_step("tray", step("tray", std::nullopt));
  // A second step under a used name is refused, and so is a name that has no place in the fixed
  // order.
  EXPECT_THROW(shell.add_setup_step("calendar", step("x", std::nullopt)), FatalError);
  EXPECT_THROW(shell.add_setup_step("updater", step("x", std::nullopt)), FatalError);
  EXPECT_EQ(shell.run_setup(), "no notification server");
  EXPECT_EQ(ran, (std::vector<std::string>{"calendar", "tray", "notify"}));
}

// ---- start-up and run events ----

TEST(Startup, ReadyCreatesMainThenRunsTheHook) {
  Fixture f;
  std::vector<std::string> seen;
  // Setup steps may rely on the main window: it is created before they run.
  f.shell.add_setup_step("tray", [&](Shell& s) -> std::optional<std::string> {
    seen.push_back(s.window("main") ? "main exists" : "no main");
    return std::nullopt;
  });
  EXPECT_EQ(f.app.run(), 0);
  EXPECT_EQ(seen, std::vector<std::string>{"main exists"});
  auto main = f.app.test_window("main");
  ASSERT_TRUE(main);
  const auto& d = main->description();
  EXPECT_EQ(d.url, "index.html");
  EXPECT_EQ(d.title, "Dovrane");
  EXPECT_EQ(d.inner_size, (platform::Size{1200, 800}));
  EXPECT_EQ(d.min_size, (platform::Size{720, 520}));
  EXPECT_TRUE(d.visible && d.resizable && d.decorations && d.focused);
  EXPECT_FALSE(d.background_throttling);
  EXPECT_FALSE(d.center);
  EXPECT_EQ(f.app.created_order(), std::vector<std::string>{"main"});
}

// The text from a failing step is kept unchanged in start_error, run returns 101, and later steps
// don't run: ticker comes after tray in the fixed order.
TEST(Startup, HookErrorStopsTheStart) {
  Fixture f;
  bool ticker = false;
  f.shell.add_setup_step("tray", [](Shell&) -> std::optional<std::string> { return "no menu bar item"; });
  f.shell.add_setup_step("ticker", [&](Shell&) -> std::optional<std::string> {
    ticker = true;
    return std::nullopt;
  });
  EXPECT_EQ(f.app.run(), 101);
  EXPECT_EQ(f.shell.start_error(), "no menu bar item");
  EXPECT_FALSE(ticker);
}

TEST(Startup, WindowBuildErrorStopsTheStart) {
  Fixture f;
  // Makes the creation of the main window fail. Unlike a step's error, this text gets a prefix
  // saying what was being built.
  f.app.fail_next_create = "no display";
  EXPECT_EQ(f.app.run(), 101);
  EXPECT_EQ(f.shell.start_error(), "error while building the Dovrane app: no display");
}

TEST(RunEvents, ExitIsHeldOnlyWhileTheGateSaysSo) {
  Fixture f;
  f.app.run();
  bool installing = true;
  int asked = 0;
  // The hook is asked anew at each exit request, so the answer can change while the app runs: the
  // first request is blocked and the loop goes on, the second ends it. The count of two shows one
  // question per request.
  f.shell.links().hold_exit = [&](Shell&) {
    ++asked;
    return installing;
  };
  EXPECT_EQ(f.app.send_run_event(platform::ExitRequested{0}), platform::Policy::block);
  EXPECT_TRUE(f.app.running());
  installing = false;
  EXPECT_EQ(f.app.send_run_event(platform::ExitRequested{0}), platform::Policy::allow);
  EXPECT_EQ(f.app.exit_status(), 0);
  EXPECT_EQ(asked, 2);
}

TEST(RunEvents, ExitWithoutAGateEndsAtOnce) {
  Fixture f;
  f.app.run();
  // With no hold_exit hook set, the request goes through with its own status.
  f.app.request_exit(0);
  EXPECT_EQ(f.app.exit_status(), 0);
}

TEST(RunEvents, ReopenAndSecondLaunchBringThePlannerForward) {
  for (int second = 0; second < 2; ++second) {
    Fixture f;
    f.app.run();
    auto main = f.app.test_window("main");
    // Hidden, minimized and unfocused at once, so that each of the three has to be undone. The
    // window must be reused: the list of created windows still holds just one main.
    main->visible = false;
    main->minimized = true;
    main->focused = false;
    if (second) {
      f.app.second_launch({"dovrane", "--anything"}, "/tmp");
    } else {
      f.app.send_run_event(platform::Reopen{});
    }
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
    EXPECT_TRUE(main->focused);
    EXPECT_EQ(f.app.created_order(), std::vector<std::string>{"main"});
  }
}

TEST(RunEvents, WithoutAPlannerNothingHappens) {
  Fixture f;  // never ran: no window
  // Neither event creates a planner window when there isn't one.
  f.app.send_run_event(platform::Reopen{});
  f.app.second_launch({}, "");
  EXPECT_TRUE(f.app.created_order().empty());
}

// ---- main-thread posting ----

TEST(MainThread, RunOnMainInlineOrQueuedAndLoopGone) {
  TestApplication app;
  Shell shell(app);
  int n = 0;
  EXPECT_EQ(shell.run_on_main([&] { ++n; }), std::nullopt);  // inline: no deadlock
  EXPECT_EQ(n, 1);
  // Preset to a text so that an empty result shows the worker really stored its success.
  std::optional<std::string> from_worker = "unset";
  std::thread t([&] { from_worker = shell.run_on_main([&] { ++n; }); });
  // The worker's function is queued for this thread, so it must be pumped here before the join.
  ASSERT_TRUE(app.wait_until([&] { return n == 2; }));
  t.join();
  EXPECT_EQ(from_worker, std::nullopt);
  // Acts as a main loop that has ended: the caller gets the error text and the function is
  // dropped, which is why n stays at 2.
  app.refuse_posts = true;
  std::thread u([&] { from_worker = shell.run_on_main([&] { ++n; }); });
  u.join();
  EXPECT_EQ(from_worker, std::string(platform::loop_gone_text));
  EXPECT_EQ(n, 2);
}

// ---- serving the embedded front end ----

namespace {
// size goes in as the capacity of the buffer and comes back as the number of bytes written, hence
// the resize at the end.
std::vector<unsigned char> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}
}  // namespace

TEST(Assets, ServedDecompressedWithThePolicy) {
  Fixture f;
  auto page = brotli("<!doctype html><title>Dovrane</title>");
  auto script = brotli("console.log(1)");
  std::vector<unsigned char> corrupt = {1, 2, 3, 4};
  // The entries hold bare pointers into the three vectors, which must therefore outlive the
  // fetches below.
  EmbeddedAsset files[] = {{"/index.html", "text/html", page.data(), page.size()},
                           {"/assets/index-1.js", "text/javascript", script.data(), script.size()},
                           {"/assets/bad.css", "text/css", corrupt.data(), corrupt.size()}};
  // The second member is the script hash, expected in the script-src of the HTML page but not in
  // the header sent with the script.
  AssetTable table{files, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
  f.shell.configure(build_config(), &table);
  auto index = f.app.fetch("/index.html");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!doctype html><title>Dovrane</title>");
  ASSERT_EQ(index.headers.size(), 1u);
  EXPECT_EQ(index.headers[0].first, "Content-Security-Policy");
  EXPECT_NE(index.headers[0].second.find(
                "script-src 'self' https://www.google.com/recaptcha/ https://www.gstatic.com/recaptcha/ "
                "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=';"),
            std::string::npos);
  // The root path serves the same page as /index.html.
  EXPECT_EQ(f.app.fetch("/").body, index.body);
  auto js = f.app.fetch("/assets/index-1.js");
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(js.mime, "text/javascript");
  EXPECT_EQ(js.headers[0].second.find("sha256"), std::string::npos);
  // Assets are stored compressed and unpacked to be served, so damaged data shows up as a 500
  // rather than as a broken body.
  EXPECT_EQ(f.app.fetch("/assets/bad.css").status, 500);
  EXPECT_EQ(f.app.fetch("/secret.txt").status, 404);
  // Paths are looked up as they stand: one with /../ isn't resolved to the page it would point to.
  EXPECT_EQ(f.app.fetch("/../index.html").status, 404);
}
