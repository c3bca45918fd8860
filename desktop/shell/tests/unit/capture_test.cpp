/*
 * Checks quick capture at two levels: the pure helpers that validate, cut and serialise ids, texts
 * and replies, and the installed commands run against a fake application. The module tests share a
 * fixture: a test sets which application is in front, opens the capture window, sends a command
 * under a window label, then reads the delivered events, the window state and the remembered
 * application. The front application must be set before opening, because opening is when it is
 * read. The tests of the poisoning mutex belong here because the remembered application sits
 * behind such a lock.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "capture.hpp"
#include "lib.hpp"
#include "testing.focus.hpp"
#include "testing.hpp"
#include "windows.hpp"

using namespace dovrane;
using nlohmann::ordered_json;
using platform::FrontApp;
using platform::testing::fake_focus;

namespace {

// Appends whole pieces, so a multi-byte UTF-8 character can be the piece and `times` then counts
// characters, not bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The alphabet has 26 + 26 + 10 + 2 = 64 characters, which is also the longest allowed length. One
// string therefore proves both rules, and one more "a" makes 65 and fails on length alone.
TEST(CaptureId, AllowsOnlyShortAsciiWords) {
  const std::string all64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  ASSERT_EQ(all64.size(), 64u);
  struct Case {
    std::string id;
    bool ok;
  };
  // The last case needs the explicit length 3: a plain literal would end at the NUL and test "a",
  // which is valid.
  const Case cases[] = {
      {all64, true},       {all64 + "a", false}, {"a", true},       {"", false},      {"a.b", false},
      {"caf\xC3\xA9", false}, {"a b", false},   {"a\tb", false},   {"-_-", true},    {"A1", true},
      {"a+b", false},      {"a/b", false},       {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(capture::is_capture_id(c.id), c.ok) << c.id;
}

TEST(CaptureText, RefusesBadIdsAndBlankTexts) {
  // Blank covers Unicode white space too: U+3000, U+00A0, U+2028, U+2003 and U+0085 are here in
  // UTF-8, so a byte-wise ASCII check would let them through.
  const char* blanks[] = {"", " ", " \t\r\n ", "\xE3\x80\x80", "\xC2\xA0\xE2\x80\xA8 \xE2\x80\x83", "\xC2\x85\x0B\x0C"};
  for (const char* text : blanks) EXPECT_EQ(capture::capture_text("id", text), std::nullopt) << text;
  EXPECT_EQ(capture::capture_text("bad id", "milk"), std::nullopt);
  EXPECT_EQ(capture::capture_text("", "milk"), std::nullopt);
  // A zero-width space is not white space, so the text is not blank.
  EXPECT_NE(capture::capture_text("id", "\xE2\x80\x8B"), std::nullopt);
}

TEST(CaptureText, ForwardsTheTextUntrimmedAndCut) {
  auto spaced = capture::capture_text("id-1", "  buy milk \n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, (capture::CaptureText{"id-1", "  buy milk \n"}));

  auto long_text = capture::capture_text("x", repeat("a", 1500));
  ASSERT_TRUE(long_text);
  EXPECT_EQ(long_text->text, repeat("a", 1000));

  // Emoji and Hangul count one each, whatever their UTF-8 or UTF-16 length.
  auto emoji = capture::capture_text("x", repeat("\xF0\x9F\x98\x80", 999) + "\xEA\xB0\x80" + "tail");
  // 999 emoji and one Hangul syllable make exactly 1000 characters, so "tail" is what gets cut.
  // The kept text is 999 * 4 + 3 = 3999 bytes or 999 * 2 + 1 = 1999 UTF-16 units, so a limit
  // counted in either would cut much earlier.
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->text, repeat("\xF0\x9F\x98\x80", 999) + "\xEA\xB0\x80");

  // The limit is inclusive: 1000 characters in 2000 bytes come back whole.
  auto exact = capture::capture_text("x", repeat("\xC3\xA9", 1000));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->text, repeat("\xC3\xA9", 1000));
}

// Success drops whatever reason came with it. A failure keeps one of three exact, case-sensitive
// words, and anything else, a missing reason included, becomes "unavailable".
TEST(CaptureReply, NormalisesTheReason) {
  using R = std::optional<std::string>;
  struct Case {
    bool ok;
    R reason;
    R expected;
  };
  const Case cases[] = {
      {true, "noList", std::nullopt}, {true, std::nullopt, std::nullopt}, {false, "noList", "noList"},
      {false, "empty", "empty"},      {false, "unavailable", "unavailable"}, {false, "nolist", "unavailable"},
      {false, "NoList", "unavailable"}, {false, "EMPTY", "unavailable"}, {false, "saveFailed", "unavailable"},
      {false, "", "unavailable"},     {false, std::nullopt, "unavailable"},
  };
  for (const auto& c : cases) {
    auto r = capture::reply("abc", c.ok, c.reason);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->reason, c.expected) << c.reason.value_or("(null)");
  }
  // Replies obey the same id rule as texts, whether they report success or failure.
  EXPECT_EQ(capture::reply("a.b", true, std::nullopt), std::nullopt);
  EXPECT_EQ(capture::reply(repeat("a", 65), false, "empty"), std::nullopt);
}

// Comparing the dumped text pins the key order and also that a missing reason is written as null,
// not left out.
TEST(CapturePayloads, KeepKeyOrder) {
  EXPECT_EQ(capture::to_json(capture::CaptureText{"a", "b"}).dump(), R"({"id":"a","text":"b"})");
  EXPECT_EQ(capture::to_json(capture::CaptureReply{"a", true, std::nullopt}).dump(), R"({"id":"a","ok":true,"reason":null})");
  EXPECT_EQ(capture::to_json(capture::CaptureReply{"a", false, "noList"}).dump(),
            R"({"id":"a","ok":false,"reason":"noList"})");
}

TEST(PoisonMutex, AHolderLeavingByAnExceptionPoisonsIt) {
  PoisonMutex<int> m;
  // The guard is a temporary that is released at the end of this statement, so the later lock()
  // does not deadlock.
  EXPECT_FALSE(m.lock().poisoned());
  try {
    // Declared inside the try, so the guard is destroyed during unwinding, which is what poisons
    // the mutex.
    auto held = m.lock();
    *held = 5;
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  auto held = m.lock();
  // Poisoning neither blocks later holders nor rolls anything back: the 5 written before the throw
  // is still readable.
  EXPECT_TRUE(held.poisoned());
  EXPECT_EQ(*held, 5);
}

TEST(PoisonMutex, AnExceptionCaughtInsideDoesNotPoison) {
  PoisonMutex<int> m;
  {
    // Declared outside the try, so the guard outlives the exception and is released in normal
    // flow. What counts is how the holder leaves, not whether something was thrown while it held
    // the lock.
    auto held = m.lock();
    try {
      throw 1;
    } catch (int) {
    }
  }
  EXPECT_FALSE(m.lock().poisoned());
}

class CaptureModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake focus lives outside the fixture object, so a fresh fixture does not clear it; it is
    // reset before and after each test.
    platform::testing::reset_focus();
    install_windows(shell_);
    install_capture(shell_);
    auto made = test_.create_window(platform::WindowDescription{.label = "main", .visible = true});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(made));
  }
  void TearDown() override { platform::testing::reset_focus(); }

  // Runs a command as the window `label` sends it and waits for the answer, running main-thread
  // posts meanwhile.
  std::string call(const std::string& label, const std::string& command, ordered_json args) {
    // Shared, because the answer may arrive after dispatch has returned, and the call and this
    // function both need the reply.
    auto reply = std::make_shared<platform::testing::TestReply>();
    // True means that a command took the call, not that it succeeded: refusals also come back
    // through the reply.
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, Call{command, label, std::move(args), reply}));
    EXPECT_TRUE(test_.wait_until([&] { return reply->answered(); }));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : test_.delivered()) out.push_back(d.label + " " + d.event + " " + d.payload);
    return out;
  }
  std::shared_ptr<platform::testing::TestWindow> capture_window() { return test_.test_window("capture"); }
  // Copies the value out while the temporary guard still holds the lock. It does not ask whether
  // the lock is poisoned, so the old value stays readable in the test of that case.
  std::optional<FrontApp> remembered() { return *shell_.state<CaptureState>().front.lock(); }
  void open_from(std::optional<FrontApp> front) {
    fake_focus().front = front;
    windows::show_quick_capture_window(shell_);
  }

  const FrontApp other{4242, 0x1200007};
  // Declared first because test_ and shell_ refer to it; members are destroyed in reverse, so the
  // shell goes before its application.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(CaptureModule, SubmitForwardsToThePlannerOnly) {
  EXPECT_EQ(call("capture", "capture_submit", {{"id", "c-1"}, {"text", "  buy milk "}}), "ok null");
  EXPECT_EQ(events(), (std::vector<std::string>{R"(main capture-text {"id":"c-1","text":"  buy milk "})"}));
}

TEST_F(CaptureModule, SubmitRefusals) {
  // A blank text and a bad id share the answer "empty". The last call is valid in both, so its
  // label alone causes the refusal.
  EXPECT_EQ(call("capture", "capture_submit", {{"id", "c-1"}, {"text", " \t\n"}}), "error empty");
  EXPECT_EQ(call("capture", "capture_submit", {{"id", "c.1"}, {"text", "milk"}}), "error empty");
  EXPECT_EQ(call("capture", "capture_submit", {{"id", repeat("a", 65)}, {"text", "milk"}}), "error empty");
  EXPECT_EQ(call("main", "capture_submit", {{"id", "c-1"}, {"text", "milk"}}), "error not the capture window");
  EXPECT_TRUE(events().empty());
}

TEST_F(CaptureModule, SubmitWithoutThePlannerIsTheShellsError) {
  auto reply = std::make_shared<platform::testing::TestReply>();
  // The fixture already has a "main" window, so this case needs a second application without one.
  std::unique_ptr<platform::Application> bare = platform::create_application({});
  Shell shell{*bare};
  install_windows(shell);
  install_capture(shell);
  ASSERT_TRUE(shell.dispatcher().dispatch(shell, Call{"capture_submit", "capture", {{"id", "a"}, {"text", "b"}}, reply}));
  ASSERT_TRUE(platform::testing::test_app(*bare).wait_until([&] { return reply->answered(); }));
  EXPECT_FALSE(reply->ok());
  EXPECT_FALSE(reply->value().empty());
}

TEST_F(CaptureModule, OpeningRemembersTheFrontApplication) {
  open_from(other);
  EXPECT_EQ(remembered(), other);
  ASSERT_TRUE(capture_window());
  EXPECT_TRUE(capture_window()->visible);
  EXPECT_TRUE(capture_window()->focused);
}

TEST_F(CaptureModule, ASecondPressWhileShownKeepsTheFirstApplication) {
  open_from(other);
  // The window is still visible, so this opening must not overwrite the application the user came
  // from.
  open_from(FrontApp{777, 0x99});
  EXPECT_EQ(remembered(), other);
  // Hidden again, the next opening remembers anew.
  capture_window()->visible = false;
  open_from(FrontApp{777, 0x99});
  EXPECT_EQ(remembered(), (FrontApp{777, 0x99}));
}

TEST_F(CaptureModule, UnreadableVisibilityCountsAsHidden) {
  open_from(other);
  capture_window()->visibility_unreadable = true;
  // The window is in fact still visible, so the failed read alone explains why 777 replaces 4242.
  open_from(FrontApp{777, 0x99});
  EXPECT_EQ(remembered(), (FrontApp{777, 0x99}));
}

TEST_F(CaptureModule, ThisProcessOrNothingInFrontIsNotRemembered) {
  open_from(other);
  capture_window()->visible = false;
  // The test's own pid stands for the program itself being in front. The earlier entry is cleared,
  // not kept, so a later give-back cannot jump to an outdated application.
  open_from(FrontApp{static_cast<std::int32_t>(getpid()), 0x55});
  EXPECT_EQ(remembered(), std::nullopt);
  capture_window()->visible = false;
  open_from(std::nullopt);
  EXPECT_EQ(remembered(), std::nullopt);
  // The give-back then activates nothing.
  EXPECT_EQ(call("capture", "hide_quick_capture", {{"giveBack", true}}), "ok null");
  EXPECT_TRUE(fake_focus().asked.empty());
}

TEST_F(CaptureModule, SuccessHidesAndGivesBackBeforeTheResult) {
  fake_focus().alive = {other};
  open_from(other);
  // Starts at 99 so that the 0 expected below proves both that the callback ran and that no event
  // had been sent by then.
  std::size_t delivered_at_activation = 99;
  fake_focus().on_activate = [&](const FrontApp&) { delivered_at_activation = test_.delivered().size(); };
  EXPECT_EQ(call("main", "capture_result", {{"id", "c-1"}, {"ok", true}, {"reason", "noList"}}), "ok null");
  EXPECT_EQ(fake_focus().activated, (std::vector<FrontApp>{other}));
  EXPECT_EQ(delivered_at_activation, 0u);
  EXPECT_FALSE(capture_window()->visible);
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_EQ(events(), (std::vector<std::string>{R"(capture capture-result {"id":"c-1","ok":true,"reason":null})"}));
}

TEST_F(CaptureModule, AFailedReplyKeepsTheWindowOpen) {
  open_from(other);
  struct Case {
    ordered_json reason;
    const char* sent;
  };
  const Case cases[] = {{"empty", "empty"}, {"noList", "noList"}, {"NoList", "unavailable"}, {nullptr, "unavailable"},
                        {"disk full", "unavailable"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("main", "capture_result", {{"id", "c-2"}, {"ok", false}, {"reason", c.reason}}), "ok null");
    // Delivered events pile up over the loop, so the newest one belongs to this case.
    auto last = events().back();
    EXPECT_EQ(last, std::string(R"(capture capture-result {"id":"c-2","ok":false,"reason":")") + c.sent + "\"}");
  }
  EXPECT_TRUE(capture_window()->visible);
  EXPECT_EQ(remembered(), other);
  EXPECT_TRUE(fake_focus().asked.empty());
}

TEST_F(CaptureModule, ResultRefusals) {
  open_from(other);
  // This result reports success, yet the id is checked before anything is hidden, so the window
  // and the remembered application stay as they were.
  EXPECT_EQ(call("main", "capture_result", {{"id", "c 2"}, {"ok", true}, {"reason", nullptr}}), "error bad id");
  EXPECT_EQ(call("main", "capture_result", {{"id", ""}, {"ok", false}, {"reason", "empty"}}), "error bad id");
  EXPECT_EQ(call("capture", "capture_result", {{"id", "c2"}, {"ok", true}, {"reason", nullptr}}),
            "error not the planner window");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(capture_window()->visible);
  EXPECT_EQ(remembered(), other);
}

TEST_F(CaptureModule, AFailedHideSendsNothingAndKeepsTheApplication) {
  fake_focus().alive = {other};
  open_from(other);
  // The fake's hide fails with this text, which becomes the command's error. Hiding comes first,
  // so neither the event nor the give-back happens, and the application stays remembered for
  // another try.
  capture_window()->fail["hide"] = "window is gone";
  EXPECT_EQ(call("main", "capture_result", {{"id", "c-1"}, {"ok", true}, {"reason", nullptr}}), "error window is gone");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(remembered(), other);
  EXPECT_TRUE(fake_focus().asked.empty());
}

TEST_F(CaptureModule, HideWithoutGiveBackForgetsTheApplication) {
  fake_focus().alive = {other};
  open_from(other);
  // The application is alive, so it is giveBack being false that prevents the activation; it is
  // forgotten all the same.
  EXPECT_EQ(call("capture", "hide_quick_capture", {{"giveBack", false}}), "ok null");
  EXPECT_FALSE(capture_window()->visible);
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_TRUE(fake_focus().asked.empty());
  EXPECT_EQ(call("main", "hide_quick_capture", {{"giveBack", true}}), "error not the capture window");
}

TEST_F(CaptureModule, AQuitApplicationIsSkippedSilently) {
  open_from(other);  // not alive: it quit meanwhile
  EXPECT_EQ(call("capture", "hide_quick_capture", {{"giveBack", true}}), "ok null");
  // `asked` records the attempt and `activated` the success; the command answers ok even when the
  // two differ.
  EXPECT_EQ(fake_focus().asked, (std::vector<FrontApp>{other}));
  EXPECT_TRUE(fake_focus().activated.empty());
}

TEST_F(CaptureModule, TheCloseRuleHidesWithGiveBack) {
  fake_focus().alive = {other};
  open_from(other);
  // Blocking keeps the platform from closing the window; the handler hides it instead and gives
  // focus back, as hide_quick_capture does with giveBack true.
  EXPECT_EQ(windows::on_window_event(shell_, *capture_window(), platform::CloseRequested{}), platform::Policy::block);
  EXPECT_FALSE(capture_window()->visible);
  EXPECT_EQ(fake_focus().activated, (std::vector<FrontApp>{other}));
}

TEST_F(CaptureModule, APoisonedLockRemembersNothingAndGivesNothingBack) {
  fake_focus().alive = {other};
  open_from(other);
  try {
    // Held just so that the exception leaves through the guard and poisons the lock.
    auto held = shell_.state<CaptureState>().front.lock();
    throw std::runtime_error("a task failed inside");
  } catch (const std::runtime_error&) {
  }
  capture_window()->visible = false;
  open_from(FrontApp{777, 0x99});
  // Opening skips the write on a poisoned lock, so 4242 remains although 777 was in front.
  EXPECT_EQ(remembered(), other);
  EXPECT_EQ(call("capture", "hide_quick_capture", {{"giveBack", true}}), "ok null");
  EXPECT_FALSE(capture_window()->visible);
  EXPECT_TRUE(fake_focus().asked.empty());
}

TEST_F(CaptureModule, ShowQuickCaptureOpensTheWindowFromTheMainThread) {
  fake_focus().front = other;
  EXPECT_EQ(call("main", "show_quick_capture", ordered_json::object()), "ok null");
  // The command may answer before the posted work has run, so the window can still be absent here;
  // hence the null check and the wait.
  ASSERT_TRUE(test_.wait_until([&] { return capture_window() && capture_window()->visible; }));
  EXPECT_EQ(remembered(), other);
  test_.refuse_posts = true;
  EXPECT_EQ(call("main", "show_quick_capture", ordered_json::object()), "error event loop is not running");
}

}  // namespace
