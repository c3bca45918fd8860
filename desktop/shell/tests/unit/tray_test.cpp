#include <gtest/gtest.h>

#include "tray.hpp"

using namespace dovrane;
using nlohmann::ordered_json;

namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ClipTitle, JoinsWordsAndCutsAtSixtyScalars) {
  struct Case {
    std::string in, out;
  };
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
  EXPECT_EQ(tray::trace_line("Write", std::string("Write")),
            "dovrane tray title: sent \"Write\", menu bar shows Some(\"Write\")\n");
  EXPECT_EQ(tray::trace_line("", std::nullopt), "dovrane tray title: sent \"\", menu bar shows None\n");
}

TEST(TraceLine, OnlyForExactlyOne) {
  EXPECT_TRUE(tray::trace_enabled("1"));
  for (const char* value : {"", "0", "11", "true", " 1", "1 ", "yes"}) EXPECT_FALSE(tray::trace_enabled(value)) << value;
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
  for (const char* other : {"", "Open", "separator", "dovrane"}) EXPECT_FALSE(tray::menu_choice(other)) << other;
}

TEST(TrayIcon, BlackArchOpenAtTheBottomWithAGap) {
  auto icon = tray::template_icon();
  ASSERT_EQ(icon.size(), 5760u);
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 40 + x) * 4 + 3)]; };
  int first_row = -1, last_row = -1;
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i], 0);
    EXPECT_EQ(icon[i + 1], 0);
    EXPECT_EQ(icon[i + 2], 0);
  }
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
  EXPECT_EQ(alpha(11, 12), 255);  // its mirror on the left is drawn
}

}  // namespace
