/*
 * Tests the menu bar item, from its text helpers up to its behaviour in a running shell. The plain
 * tests cover title clipping, the trace line, label parsing, menu ids and the icon's pixels. The
 * TrayModule tests install the tray and timer modules, and setup then builds a fake item that
 * records what it is given and can be told to fail. Commands go in through the dispatcher and menu
 * choices through the fake item; results are read from the item, the windows and the events sent
 * to "main".
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib.hpp"
#include "testing.hpp"
#include "testing.tray.hpp"
#include "timer_window.hpp"
#include "tray.hpp"
#include "windows.hpp"

using namespace dovrane;
using nlohmann::ordered_json;
using platform::testing::FakeTrayItem;

namespace {

// Appends the piece whole, so a multi-byte character counts once per repetition, which is how the
// cases below count.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ClipTitle, JoinsWordsAndCutsAtSixtyScalars) {
  struct Case {
    std::string in, out;
  };
  // The limit counts Unicode scalars, not bytes: 60 of them pass unchanged, and 61 become 59 plus
  // an ellipsis, 60 again. White space is trimmed and joined before counting, so 60 letters with
  // padding are not cut. In the last case 19 times "ab " is 57 scalars, and "ab" makes 59.
  const Case cases[] = {
      {"  Write   the\nreport \t", "Write the report"},
      {"", ""},
      {" \t\n\u3000\u00a0", ""},
      {"a\u2003b\u2028c\u0085d", "a b c d"},
      {"\u200bzero\u200bwidth", "\u200bzero\u200bwidth"},  // U+200B is not White_Space
      {repeat("x", 60), repeat("x", 60)},
      {repeat("x", 61), repeat("x", 59) + "…"},
      {repeat("가", 60), repeat("가", 60)},
      {repeat("가", 61), repeat("가", 59) + "…"},
      {repeat("😀", 61), repeat("😀", 59) + "…"},
      {"  " + repeat("y", 60) + "   ", repeat("y", 60)},
      {repeat("ab ", 30), repeat("ab ", 19) + "ab…"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::clip_title(c.in), c.out) << c.in;
}

TEST(TraceLine, QuotesLikeADebugString) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Focus 12:30", R"("Focus 12:30")"},
      {"", R"("")"},
      {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"nb\u00a0sp", R"("nb\u{a0}sp")"},
      {"zw\u200bj", R"("zw\u{200b}j")"},
      {"e\u0301", R"("e\u{301}")"},
      {"계획 — 😀 …", R"("계획 — 😀 …")"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::quoted(c.in), c.out) << c.in;
}

TEST(TraceLine, SaysWhatTheMenuBarShows) {
  // The second argument is the title read back from the menu bar; no value means it could not be
  // read, and the line then says None.
  EXPECT_EQ(tray::trace_line("Write", std::string("Write")),
            "dovrane tray title: sent \"Write\", menu bar shows Some(\"Write\")\n");
  EXPECT_EQ(tray::trace_line("", std::nullopt), "dovrane tray title: sent \"\", menu bar shows None\n");
}

TEST(TraceLine, OnlyForExactlyOne) {
  EXPECT_TRUE(tray::trace_enabled("1"));
  for (const char* value : {"", "0", "11", "true", " 1", "1 ", "yes"}) EXPECT_FALSE(tray::trace_enabled(value)) << value;
  // A null pointer is what getenv returns for an unset variable, so it must count as off.
  EXPECT_FALSE(tray::trace_enabled(nullptr));
}

TEST(TrayLabels, DefaultsAreKorean) {
  tray::TrayLabels labels;
  EXPECT_EQ(labels.of(tray::TrayItem::open), "계획 열기");
  EXPECT_EQ(labels.of(tray::TrayItem::timer), "떠 있는 타이머 보이기");
  EXPECT_EQ(labels.of(tray::TrayItem::capture), "빠른 입력");
  EXPECT_EQ(labels.of(tray::TrayItem::settings), "설정");
  EXPECT_EQ(labels.of(tray::TrayItem::quit), "Dovrane 끝내기");
}

TEST(TrayLabels, ReadsObjectsAndArraysOfFive) {
  // The keys are deliberately out of order, since an object is read by name. An array is read by
  // position: open, timer, capture, settings, quit.
  auto object = ordered_json::parse(
      R"({"quit":"Quit","open":"Open","timer":"Timer","capture":"Capture","settings":"Settings"})");
  auto read = tray::parse_labels(object);
  ASSERT_TRUE(read.labels) << read.error;
  EXPECT_EQ(read.labels->open, "Open");
  EXPECT_EQ(read.labels->quit, "Quit");
  EXPECT_EQ(read.labels->settings, "Settings");

  auto array = tray::parse_labels(ordered_json::parse(R"(["O","T","C","S","Q"])"));
  ASSERT_TRUE(array.labels) << array.error;
  EXPECT_EQ(array.labels->timer, "T");
  EXPECT_EQ(array.labels->capture, "C");
}

TEST(TrayLabels, RejectsOtherShapes) {
  // All five labels must be there as strings, with exact key names and nothing more. A missing or
  // extra entry, a null, a number or "Open" with a capital refuses the whole set.
  const char* bad[] = {
      R"({"open":"O","timer":"T","capture":"C","settings":"S"})",
      R"({"open":"O","timer":"T","capture":"C","settings":"S","quit":"Q","extra":"E"})",
      R"({"open":"O","timer":"T","capture":"C","settings":"S","quit":1})",
      R"({"open":"O","timer":"T","capture":"C","settings":"S","quit":null})",
      R"({"Open":"O","timer":"T","capture":"C","settings":"S","quit":"Q"})",
      R"(["O","T","C","S"])",
      R"(["O","T","C","S","Q","X"])",
      R"(["O","T","C","S",5])",
      R"("labels")",
      R"(null)",
      R"(5)",
  };
  for (const char* text : bad) {
    auto read = tray::parse_labels(ordered_json::parse(text));
    EXPECT_FALSE(read.labels) << text;
    EXPECT_FALSE(read.error.empty()) << text;
  }
}

TEST(TrayMenu, ChoicesActFirstAndQuitSendsNothing) {
  struct Case {
    std::string id;
    tray::MenuAction action;
    std::optional<std::string> report;
  };
  // "open" and "settings" both show the planner and differ only in the id reported afterwards.
  // Quit has no report, as the program is ending.
  const Case cases[] = {
      {"open", tray::MenuAction::show_planner, "open"},
      {"timer", tray::MenuAction::toggle_timer, "timer"},
      {"capture", tray::MenuAction::show_capture, "capture"},
      {"settings", tray::MenuAction::show_planner, "settings"},
      {"quit", tray::MenuAction::exit, std::nullopt},
  };
  for (const auto& c : cases) {
    auto choice = tray::menu_choice(c.id);
    ASSERT_TRUE(choice) << c.id;
    EXPECT_EQ(choice->action, c.action) << c.id;
    EXPECT_EQ(choice->report, c.report) << c.id;
  }
  // Ids are matched exactly, and an unknown one yields no choice at all rather than a default
  // action.
  for (const char* other : {"", "Open", "separator", "dovrane"}) EXPECT_FALSE(tray::menu_choice(other)) << other;
}

TEST(TrayIcon, BlackArchOpenAtTheBottomWithAGap) {
  auto icon = tray::template_icon();
  // 40 x 36 pixels with 4 bytes each make 5760.
  ASSERT_EQ(icon.size(), 5760u);
  // Pixels lie row by row and alpha is the fourth byte: for (20, 8) the index is (8 * 40 + 20) * 4
  // + 3 = 1363.
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 40 + x) * 4 + 3)]; };
  int first_row = -1, last_row = -1;
  // The colour bytes stay 0 throughout, so the shape is carried by alpha alone.
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i], 0);
    EXPECT_EQ(icon[i + 1], 0);
    EXPECT_EQ(icon[i + 2], 0);
  }
  // Rows are visited from the top down, so the first hit fixes the upper edge and the latest hit
  // the lower one.
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x)
      if (alpha(x, y) != 0) {
        if (first_row < 0) first_row = y;
        last_row = y;
      }
  EXPECT_EQ(first_row, 6);
  EXPECT_EQ(last_row, 29);
  EXPECT_EQ(alpha(20, 8), 255);   // the crown
  EXPECT_EQ(alpha(8, 28), 255);   // left leg
  EXPECT_EQ(alpha(31, 28), 255);  // right leg
  EXPECT_EQ(alpha(20, 28), 0);    // open at the bottom
  EXPECT_EQ(alpha(20, 20), 0);    // hollow inside
  EXPECT_EQ(alpha(28, 12), 0);    // the gap on the upper right shoulder
  // Columns mirror as x to 39 - x, so 28 pairs with 11. One is empty and the other drawn, which
  // makes the gap one-sided.
  EXPECT_EQ(alpha(11, 12), 255);  // its mirror on the left is drawn
}

// Prepares a shell with both modules installed but leaves setup to the tests, so they can also
// look at the time before the item exists.
class TrayModule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::reset_tray();
    ::unsetenv("DOVRANE_TRAY_LOG");
    // The process id in the name keeps test runs at the same time out of each other's folder.
    test_.config_root = std::filesystem::temp_directory_path() / ("dovrane-tray-test-" + std::to_string(::getpid()));
    install_tray(shell_);
    install_timer_window(shell_);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        test_.create_window(platform::WindowDescription{.label = "main", .visible = false})));
  }
  void TearDown() override {
    ::unsetenv("DOVRANE_TRAY_LOG");
    std::error_code ignored;
    std::filesystem::remove_all(test_.config_root, ignored);
  }

  // Runs the shell's setup, which builds the item, and returns it. Call it once per test, after
  // arranging any failure the setup should meet. It throws when there is no item because an
  // expectation alone could not supply a reference to return.
  FakeTrayItem& item() {
    EXPECT_EQ(shell_.run_setup(), std::nullopt);
    auto* made = platform::testing::last_tray_item();
    if (!made) throw std::logic_error("no tray item");
    return *made;
  }

  // A command as the dispatcher runs it for "main"; answers "ok <json>" or "error <text>".
  std::string call(const std::string& command, ordered_json args) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    Call call{command, "main", std::move(args), reply};
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, call));
    EXPECT_TRUE(test_.wait_until([&] { return reply->answered(); }));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }

  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : test_.delivered()) out.push_back(d.label + " " + d.event + " " + d.payload);
    return out;
  }

  // The application comes first because the two members below refer to it and must be gone before
  // it is.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(TrayModule, BuildsTheItemWithItsMenu) {
  auto& built = item();
  EXPECT_EQ(built.spec.id, "dovrane");
  EXPECT_EQ(built.spec.tooltip, "Dovrane");
  EXPECT_EQ(built.title, "");
  EXPECT_TRUE(built.spec.menu_on_left_click);
  EXPECT_EQ(built.spec.icon.width, 40);
  EXPECT_EQ(built.spec.icon.height, 36);
  EXPECT_EQ(built.spec.icon.rgba, tray::template_icon());
  EXPECT_TRUE(built.spec.icon.template_image);
  std::vector<std::string> menu;
  for (auto& part : built.spec.menu) {
    if (std::holds_alternative<platform::TrayMenuSeparator>(part)) {
      menu.push_back("---");
      continue;
    }
    // The cast holds because the menu entries here come from the fake tray. "[ ]" marks an entry
    // that can be checked, whatever its present state.
    auto& entry = static_cast<platform::testing::FakeTrayEntry&>(*std::get<0>(part));
    menu.push_back(entry.id() + (entry.checkable() ? "[ ]" : "") + " " + entry.text + (entry.enabled ? "" : " (off)"));
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"open 계획 열기", "timer[ ] 떠 있는 타이머 보이기", "capture 빠른 입력",
                                            "settings 설정", "---", "quit Dovrane 끝내기"}));
}

TEST_F(TrayModule, AFailedItemStopsTheStart) {
  platform::testing::fail_next_tray_item("no status notifier");
  // The item's own error text becomes the result of setup, and later commands behave as if there
  // were no item.
  EXPECT_EQ(shell_.run_setup(), std::optional<std::string>("no status notifier"));
  EXPECT_EQ(call("set_tray", {{"title", "x"}, {"tooltip", "y"}}), "error no menu bar item");
}

TEST_F(TrayModule, CommandsBeforeTheItemExists) {
  EXPECT_EQ(call("set_tray", {{"title", "x"}, {"tooltip", "y"}}), "error no menu bar item");
  // Five strings are a valid set of labels, so the error here is about the missing item and not
  // about the argument.
  EXPECT_EQ(call("set_tray_menu", {{"labels", {"a", "b", "c", "d", "e"}}}), "error no menu bar item");
  tray::set_timer_checked(shell_, true);  // nothing to tick, and no failure
}

TEST_F(TrayModule, SetTrayClipsTitleAndTooltip) {
  auto& built = item();
  // Title and tooltip are clipped alike but treat an empty result differently: an empty title
  // stays empty, while an empty tooltip falls back to "Dovrane".
  EXPECT_EQ(call("set_tray", {{"title", "  Write   the\nreport "}, {"tooltip", ""}}), "ok null");
  EXPECT_EQ(built.title, "Write the report");
  EXPECT_EQ(built.tooltip, "Dovrane");
  EXPECT_EQ(call("set_tray", {{"title", "   "}, {"tooltip", std::string(61, 't')}}), "ok null");
  EXPECT_EQ(built.title, "");
  EXPECT_EQ(built.tooltip, std::string(59, 't') + "…");
  EXPECT_EQ(call("set_tray", {{"title", std::string(60, 'x')}, {"tooltip", " \t "}}), "ok null");
  EXPECT_EQ(built.title, std::string(60, 'x'));
  EXPECT_EQ(built.tooltip, "Dovrane");
}

TEST_F(TrayModule, SetTrayFailuresAreTheShellsText) {
  auto& built = item();
  // The title is set first. If it fails the tooltip is not tried; if the tooltip fails the new
  // title stays, with no way back to the old one.
  built.fail_title = "title refused";
  EXPECT_EQ(call("set_tray", {{"title", "a"}, {"tooltip", "tip"}}), "error title refused");
  EXPECT_EQ(built.tooltip, "Dovrane");  // not touched
  built.fail_title.reset();
  built.fail_tooltip = "tooltip refused";
  EXPECT_EQ(call("set_tray", {{"title", "a"}, {"tooltip", "tip"}}), "error tooltip refused");
  EXPECT_EQ(built.title, "a");
}

TEST_F(TrayModule, SetTrayArgumentsMustBeStrings) {
  item();
  // A search backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the wording of the error open.
  EXPECT_EQ(call("set_tray", {{"title", 5}, {"tooltip", "y"}}).rfind("error ", 0), 0u);
  EXPECT_EQ(call("set_tray", {{"title", "x"}}).rfind("error ", 0), 0u);
  // The arguments are read before the item is touched, so no title reached it.
  EXPECT_TRUE(platform::testing::last_tray_item()->titles.empty());
}

TEST_F(TrayModule, TraceLineOnlyForOne) {
  auto& built = item();
  struct Case {
    const char* value;
    bool traced;
  };
  // The same shell runs with several values, which works because the variable is looked up for
  // each command and not once at the start.
  for (const Case& c : {Case{"1", true}, Case{"11", false}, Case{"true", false}, Case{"", false}}) {
    ::setenv("DOVRANE_TRAY_LOG", c.value, 1);
    ::testing::internal::CaptureStderr();
    // The trace quotes the title after clipping, so the outer blanks are already gone from the
    // expected line.
    EXPECT_EQ(call("set_tray", {{"title", " Focus  \"report\" "}, {"tooltip", ""}}), "ok null");
    auto written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, c.traced ? "dovrane tray title: sent \"Focus \\\"report\\\"\", menu bar shows "
                                  "Some(\"Focus \\\"report\\\"\")\n"
                                : "")
        << c.value;
  }
  ::setenv("DOVRANE_TRAY_LOG", "1", 1);
  // The title can still be set but no longer read back, which gives None even though the command
  // succeeds.
  built.readable = false;
  ::testing::internal::CaptureStderr();
  call("set_tray", {{"title", ""}, {"tooltip", ""}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dovrane tray title: sent \"\", menu bar shows None\n");
  // A failed title writes nothing.
  built.fail_title = "no";
  ::testing::internal::CaptureStderr();
  call("set_tray", {{"title", "x"}, {"tooltip", ""}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TrayModule, RelabelsTheMenu) {
  auto& built = item();
  auto labels = ordered_json::parse(R"({"open":"Open","timer":"Show timer","capture":"Capture","settings":"Settings","quit":"Quit"})");
  EXPECT_EQ(call("set_tray_menu", {{"labels", labels}}), "ok null");
  // The entries are renamed in place; the item and its menu are not rebuilt.
  EXPECT_EQ(built.entry("open").text, "Open");
  EXPECT_EQ(built.entry("timer").text, "Show timer");
  EXPECT_EQ(built.entry("quit").text, "Quit");
  EXPECT_EQ(call("set_tray_menu", {{"labels", {"O", "T", "C", "S", "Q"}}}), "ok null");
  EXPECT_EQ(built.entry("settings").text, "S");
}

TEST_F(TrayModule, BadLabelsChangeNothing) {
  auto& built = item();
  auto sixth = ordered_json::parse(R"({"open":"O","timer":"T","capture":"C","settings":"S","quit":"Q","help":"H"})");
  auto no_quit = ordered_json::parse(R"({"open":"O","timer":"T","capture":"C","settings":"S"})");
  // Labels are parsed completely before the first entry is renamed, so a bad set leaves the old
  // texts alone. The error has to name the argument, "labels".
  for (auto& labels : {sixth, no_quit, ordered_json::parse(R"(["O","T","C","S"])")}) {
    auto answer = call("set_tray_menu", {{"labels", labels}});
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
    EXPECT_NE(answer.find("labels"), std::string::npos) << answer;
  }
  EXPECT_EQ(built.entry("open").text, "계획 열기");
  EXPECT_EQ(built.entry("quit").text, "Dovrane 끝내기");
}

TEST_F(TrayModule, RepeatedLabelKeysAreRefusedUnread) {
  auto& built = item();
  shell_.configure(build_config(), nullptr);
  auto reply = std::make_shared<platform::testing::TestReply>();
  // This goes in as raw text because a parsed JSON object can no longer show that "open" came
  // twice. The repeat is refused outright; neither "O" nor "again" reaches the menu.
  shell_.receive("main",
                 R"({"cmd":"set_tray_menu","args":{"labels":{"open":"O","timer":"T","capture":"C",)"
                 R"("settings":"S","quit":"Q","open":"again"}}})",
                 reply);
  ASSERT_TRUE(test_.wait_until([&] { return reply->answered(); }));
  EXPECT_FALSE(reply->ok());
  EXPECT_NE(reply->value().find("repeated"), std::string::npos) << reply->value();
  EXPECT_EQ(built.entry("open").text, "계획 열기");
  EXPECT_EQ(built.entry("quit").text, "Dovrane 끝내기");
}

TEST_F(TrayModule, RelabelStopsAtTheFirstFailure) {
  auto& built = item();
  // Entries are renamed in menu order. Open and timer are done before capture fails, and they keep
  // their new text; quit is never reached.
  built.entry("capture").fail_text = "label refused";
  EXPECT_EQ(call("set_tray_menu", {{"labels", {"O", "T", "C", "S", "Q"}}}), "error label refused");
  EXPECT_EQ(built.entry("open").text, "O");
  EXPECT_EQ(built.entry("timer").text, "T");
  EXPECT_EQ(built.entry("capture").text, "빠른 입력");
  EXPECT_EQ(built.entry("quit").text, "Dovrane 끝내기");
}

TEST_F(TrayModule, MenuChoicesActThenReport) {
  auto& built = item();
  built.choose("settings");
  // The window was created hidden, so its being visible now comes from the menu choice.
  EXPECT_TRUE(test_.test_window("main")->visible);
  EXPECT_EQ(events(), (std::vector<std::string>{"main tray-menu \"settings\""}));

  built.choose("timer");
  // Each timer choice sends two events, first the new visibility and then the report, so the count
  // goes from 1 to 3 and later to 5.
  ASSERT_TRUE(test_.wait_until([&] { return events().size() == 3; }));
  EXPECT_TRUE(test_.test_window("timer")->visible);
  EXPECT_TRUE(built.entry("timer").checked);
  EXPECT_EQ(events()[1], "main timer-visible true");
  EXPECT_EQ(events()[2], "main tray-menu \"timer\"");

  built.choose("timer");
  ASSERT_TRUE(test_.wait_until([&] { return events().size() == 5; }));
  EXPECT_FALSE(test_.test_window("timer")->visible);
  EXPECT_FALSE(built.entry("timer").checked);

  built.choose("open");
  // An id the menu does not know adds no event: "open" brings the count to 6 and it stays there.
  built.choose("nothing");
  EXPECT_EQ(events().back(), "main tray-menu \"open\"");
  EXPECT_EQ(events().size(), 6u);
}

TEST_F(TrayModule, QuitExitsWithZeroAndSendsNothing) {
  auto& built = item();
  // The test application's run returns at once instead of looping until exit, so the choice can
  // follow it.
  test_.run();
  built.choose("quit");
  EXPECT_EQ(test_.exit_status(), std::optional<int>(0));
  EXPECT_TRUE(events().empty());
}

TEST_F(TrayModule, TheCheckMarkChangesWithoutTheLock) {
  auto& built = item();
  auto& timer = built.entry("timer");
  auto& state = shell_.state<TrayState>();
  bool lock_free = false;
  // The callback fires while the mark is being set and tries the state's lock. If it were held
  // across that call, code reached from the entry that needs it would hang.
  timer.on_checked = [&] {
    lock_free = state.mutex.try_lock();
    // The lock must be given back at once, or the next call that needs it would block.
    if (lock_free) state.mutex.unlock();
  };
  tray::set_timer_checked(shell_, true);
  EXPECT_TRUE(lock_free);
  EXPECT_TRUE(timer.checked);
  // A failure to set the mark is swallowed: the call returns nothing and the old mark stays.
  timer.fail_checked = "refused";
  tray::set_timer_checked(shell_, false);  // dropped
  EXPECT_TRUE(timer.checked);
}

}  // namespace
