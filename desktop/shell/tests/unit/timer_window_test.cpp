/*
 * Covers how the floating timer's corner is parsed, printed, placed on the monitors, stored and
 * used by the shell. The first tests call pure functions on text and rectangles. StoredFile then
 * works on a real temporary folder, and TimerModule drives the commands and window events of a
 * shell on the test application. The stored text ties them together: a move writes the corner in
 * logical points, and the next build of the window reads it, checks it against the monitors and
 * falls back to a default place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "lib.hpp"
#include "testing.hpp"
#include "testing.tray.hpp"
#include "timer_window.hpp"
#include "tray.hpp"
#include "windows.hpp"

using namespace dovrane;
using timer_window::Point;
using timer_window::Rect;
using timer_window::Screen;
using nlohmann::ordered_json;

namespace {

TEST(StoredCorner, ReadsTwoFiniteNumbers) {
  struct Case {
    std::string text;
    std::optional<Point> corner;
  };
  // Any run of Unicode white space separates the two numbers, U+3000 included, but a comma does
  // not. A number needs at least one digit and a complete exponent. 1e400 overflows a double, so
  // it is refused just as "inf" is, and a stray byte after the second number spoils the whole
  // text.
  const Case cases[] = {
      {"100 200", Point{100, 200}},
      {"100 200\n", Point{100, 200}},
      {"  37.5\t\t-12  ", Point{37.5, -12}},
      {"+1.5 2.", Point{1.5, 2}},
      {".5 -.25", Point{0.5, -0.25}},
      {"1e2 2E-1", Point{100, 0.2}},
      {"100\u3000200", Point{100, 200}},
      {"", std::nullopt},
      {"100", std::nullopt},
      {"100 200 300", std::nullopt},
      {"100 NaN", std::nullopt},
      {"inf 2", std::nullopt},
      {"1e400 2", std::nullopt},
      {"100 two", std::nullopt},
      {"100,5 2", std::nullopt},
      {"0x10 2", std::nullopt},
      {"1e 2", std::nullopt},
      {". 2", std::nullopt},
      {"+ 2", std::nullopt},
      {"--1 2", std::nullopt},
      {"1 2\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(timer_window::parse_corner(c.text), c.corner) << c.text;
}

TEST(StoredCorner, WritesShortestPlainDecimals) {
  struct Case {
    double value;
    const char* text;
  };
  // Very large and very small values are still written without an exponent, and whole numbers
  // without a decimal point. One third gets 16 digits, the fewest that read back as the same
  // double.
  const Case cases[] = {
      {512.0, "512"}, {37.5, "37.5"}, {0.0, "0"}, {-12.25, "-12.25"}, {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(timer_window::format_number(c.value), c.text) << c.value;
  EXPECT_EQ(timer_window::format_corner({200, 50}), "200 50");
  // The comparison is exact on purpose: a corner must not drift by even one bit when it is written
  // and read again.
  for (double v : {0.1, 1.0 / 3.0, 123456.789, -0.000123, 1e21}) {
    auto back = timer_window::parse_corner(timer_window::format_corner({v, v}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, v);
  }
}

// Builds a monitor in physical pixels. A work width of 0 means no work area was given, and then a
// 25-point strip is taken off the top; at scale 2 that is 50 pixels off both the top and the
// height.
Screen screen(double x, double y, double w, double h, double scale = 1, Rect work = {}) {
  if (work.width == 0) work = {x, y + 25 * scale, w, h - 25 * scale};
  return Screen{{x, y, w, h}, work, scale};
}

TEST(Placement, RememberedPlaceMustShowSixtyByForty) {
  auto main_screen = screen(0, 0, 1920, 1080);
  std::vector<Screen> one = {main_screen};
  std::vector<Screen> two = {main_screen, screen(1920, 0, 1280, 1024)};
  // The default place is the top right of the work area, 16 points in from its edges, for a window
  // 260 wide: x = 1920 - 260 - 16 = 1644 and y = 25 + 16 = 41.
  Point fallback{1920 - 260 - 16, 25 + 16};
  struct Case {
    const char* name;
    std::optional<Point> remembered;
    std::vector<Screen> screens;
    Point expected;
  };
  // The limits are inclusive. At x = 1860 exactly 60 points show and the place is kept, while 1861
  // shows 59 and loses it. On the left the window's width counts: -200 + 260 leaves 60, -201
  // leaves 59. At 1900 the first screen shows only 20 points, but the second shows 240, and one
  // sufficient screen is enough.
  const Case cases[] = {
      {"inside", Point{100, 200}, one, {100, 200}},
      {"sixty inside the right edge", Point{1920 - 60, 500}, one, {1860, 500}},
      {"fifty-nine inside", Point{1920 - 59, 500}, one, fallback},
      {"fifty inside", Point{1920 - 50, 500}, one, fallback},
      {"forty above the bottom", Point{500, 1080 - 40}, one, {500, 1040}},
      {"thirty-nine above the bottom", Point{500, 1080 - 39}, one, fallback},
      {"left of the screen", Point{-200, 10}, one, {-200, 10}},
      {"too far left", Point{-201, 10}, one, fallback},
      {"on a monitor now gone", Point{2500, 300}, one, fallback},
      {"on the second monitor", Point{2500, 300}, two, {2500, 300}},
      {"across both", Point{1900, 300}, two, {1900, 300}},
      {"nothing remembered", std::nullopt, two, fallback},
  };
  for (const auto& c : cases) {
    auto placed = timer_window::place(c.remembered, c.screens, main_screen);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_EQ(*placed, c.expected) << c.name;
  }
}

TEST(Placement, ScalesFramesAndWorkAreas) {
  // A 2x monitor of 3840 x 2160 pixels is 1920 x 1080 points.
  auto retina = screen(0, 0, 3840, 2160, 2, Rect{0, 50, 3840, 2110});
  EXPECT_EQ(timer_window::place(Point{1860, 1040}, {retina}, retina), (Point{1860, 1040}));
  // One point past both limits gives the default, which is in points as well: the 50-pixel strip
  // becomes 25, so y is 25 + 16 = 41.
  EXPECT_EQ(timer_window::place(Point{1861, 1041}, {retina}, retina), (Point{1920 - 276, 25 + 16}));
  // The default place follows the work area, not the frame.
  auto docked = screen(0, 0, 1920, 1080, 1, Rect{64, 30, 1856 - 100, 1050});
  // The work area ends at 64 + 1756 = 1820, so x is 1820 - 276 = 1544, and y is 30 + 16 = 46.
  EXPECT_EQ(timer_window::place(std::nullopt, {docked}, docked), (Point{64 + 1756 - 276, 46}));
}

// The primary monitor is needed only for the default place. A remembered corner that still shows
// is kept without one; a corner that is off screen then has nowhere to go.
TEST(Placement, NoPrimaryMeansNoPlace) {
  EXPECT_EQ(timer_window::place(Point{5000, 5000}, {screen(0, 0, 800, 600)}, std::nullopt), std::nullopt);
  EXPECT_EQ(timer_window::place(Point{10, 10}, {screen(0, 0, 800, 600)}, std::nullopt), (Point{10, 10}));
}

// Gives each test its own temporary folder, with helpers that reach the stored file directly
// instead of through load and store.
class StoredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be a writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/dovrane-timer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // One test takes away the folder's write permission. Unless it is given back, remove_all
    // cannot delete what is inside.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  void write(const std::string& text) {
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(dir_ / "timer-window.txt", std::ios::binary) << text;
  }
  std::string read() {
    std::ifstream in(dir_ / "timer-window.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(StoredFile, LoadsWhatIsThere) {
  // A missing file and an unreadable one give the same answer, no corner, so a caller need not
  // tell them apart.
  EXPECT_EQ(timer_window::load(dir_), std::nullopt);
  write("100 200\n");
  EXPECT_EQ(timer_window::load(dir_), (Point{100, 200}));
  write("100");
  EXPECT_EQ(timer_window::load(dir_), std::nullopt);
  write("100 200 300");
  EXPECT_EQ(timer_window::load(dir_), std::nullopt);
  write("100 NaN");
  EXPECT_EQ(timer_window::load(dir_), std::nullopt);
  // The length is passed because the text starts with NUL bytes, which would otherwise end it at
  // once.
  write(std::string("\0\0\x01garbage", 10));
  EXPECT_EQ(timer_window::load(dir_), std::nullopt);
}

TEST_F(StoredFile, StoresWholeFilesOnly) {
  auto nested = dir_ / "a" / "b";
  // The folders a and b do not exist yet; store makes the whole path before it writes.
  ASSERT_EQ(timer_window::store(nested, {200, 50}), std::nullopt);
  std::ifstream in(nested / "timer-window.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "200 50");

  ASSERT_EQ(timer_window::store(dir_, {37.5, 512}), std::nullopt);
  EXPECT_EQ(read(), "37.5 512");
  // The new text is shorter than the old one, so leftover characters would show up here if the old
  // contents were not fully replaced.
  ASSERT_EQ(timer_window::store(dir_, {-1, 2}), std::nullopt);
  EXPECT_EQ(read(), "-1 2");
  // Nothing but the file itself is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 2u);  // the file and the nested folder
}

TEST_F(StoredFile, ReportsAFolderItCannotWrite) {
  // A plain file where the folder should be stops even root.
  write("100 200");
  auto blocked = dir_ / "timer-window.txt" / "config";
  auto error = timer_window::store(blocked, {1, 2});
  ASSERT_TRUE(error);
  EXPECT_EQ(timer_window::keep_failed_line(*error), "dovrane: could not keep the timer's place: Not a directory\n");
  // Root ignores permission bits, so this half runs only for ordinary users. The file itself stays
  // writable and only the folder refuses new entries, yet store fails, and the old corner
  // survives.
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto denied = timer_window::store(dir_, {1, 2});
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, "Permission denied");
    EXPECT_EQ(read(), "100 200");
  }
}

// Runs the timer module inside a shell with the tray installed, because toggling the timer also
// sets the mark in the tray menu.
class TimerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dovrane-timer-module-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    test_.config_root = root_;
    platform::testing::reset_tray();
    install_tray(shell_);
    install_timer_window(shell_);
    // The events these tests look at are addressed to "main", so that window must exist before a
    // command runs.
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        test_.create_window(platform::WindowDescription{.label = "main", .visible = false})));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::filesystem::path file() { return app_->config_dir() / "timer-window.txt"; }
  void write(const std::string& text) {
    // The config folder may not exist before the first write, and an ofstream does not create
    // folders.
    std::filesystem::create_directories(app_->config_dir());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs a command as the given window and folds the outcome into one string, "ok <json>" or
  // "error <text>". The answer may come after dispatch returns, hence the wait.
  std::string call(const std::string& command, const std::string& caller, ordered_json args) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    Call call{command, caller, std::move(args), reply};
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, call));
    EXPECT_TRUE(test_.wait_until([&] { return reply->answered(); }));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }
  // Flattens the deliveries to "label event payload", so comparing the whole list also checks
  // their order and that nothing extra was sent.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : test_.delivered()) out.push_back(d.label + " " + d.event + " " + d.payload);
    return out;
  }

  std::filesystem::path root_;
  // The order of these members matters: test_ and shell_ refer to the application, so it is built
  // before them and destroyed after them.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(TimerModule, OpensWhereItWasLeftWhileThatIsOnScreen) {
  test_.monitor_list = {platform::Monitor{"left", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1},
                        platform::Monitor{"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 2}};
  test_.primary_index = 0;
  EXPECT_EQ(timer_window::initial_position(shell_), (Point{1920 - 276, 46}));
  write("100 200\n");
  EXPECT_EQ(timer_window::initial_position(shell_), (Point{100, 200}));
  // The 2x monitor spans 960 to 2240 points.
  write("2170 300");
  // 2240 - 2170 leaves 70 points on the right monitor, enough to stay. 2190 leaves only 50, so the
  // next check falls back to the primary monitor. The file is read again on each call.
  EXPECT_EQ(timer_window::initial_position(shell_), (Point{2170, 300}));
  write("2190 300");
  EXPECT_EQ(timer_window::initial_position(shell_), (Point{1920 - 276, 46}));
  write("garbage");
  EXPECT_EQ(timer_window::initial_position(shell_), (Point{1920 - 276, 46}));
  test_.primary_index.reset();
  EXPECT_EQ(timer_window::initial_position(shell_), std::nullopt);
}

TEST_F(TimerModule, TheTimerWindowIsBuiltAtThatPlace) {
  // The file is written after the module was installed and is still obeyed, so the place is read
  // when the toggle builds the window.
  write("300 400");
  EXPECT_EQ(call("toggle_floating_timer", "main", {{"visible", true}}), "ok null");
  auto timer = test_.test_window("timer");
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->description().position, (platform::Point{300, 400}));
  EXPECT_TRUE(timer->visible);
}

TEST_F(TimerModule, MovesAreKeptInLogicalPoints) {
  EXPECT_EQ(call("toggle_floating_timer", "main", {{"visible", true}}), "ok null");
  // Moves arrive in physical pixels and are divided by the window's scale: 400 and 100 become 200
  // and 50, and below 75 and -3 become 37.5 and -1.5.
  test_.test_window("timer")->scale = 2;
  shell_.on_window_event(*test_.test_window("timer"), platform::Moved{400, 100});
  EXPECT_EQ(read(), "200 50");
  shell_.on_window_event(*test_.test_window("timer"), platform::Moved{75, -3});
  EXPECT_EQ(read(), "37.5 -1.5");
  // Only the timer's moves count.
  shell_.on_window_event(*test_.test_window("main"), platform::Moved{10, 10});
  EXPECT_EQ(read(), "37.5 -1.5");
}

TEST_F(TimerModule, AFolderThatCannotBeWrittenIsReported) {
  EXPECT_EQ(call("toggle_floating_timer", "main", {{"visible", true}}), "ok null");
  std::ofstream(root_ / "blocker") << "x";
  // The root now points at a plain file, so the store fails. The move handler has no caller to
  // answer, so the failure goes to stderr as one line.
  test_.config_root = root_ / "blocker";
  ::testing::internal::CaptureStderr();
  shell_.on_window_event(*test_.test_window("timer"), platform::Moved{10, 20});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dovrane: could not keep the timer's place: Not a directory\n");
}

TEST_F(TimerModule, ToggleShowsAndHidesWithTheMenuMark) {
  // The tray item is made during setup, so it can be fetched only after this.
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  auto& tray_item = *platform::testing::last_tray_item();
  EXPECT_EQ(call("toggle_floating_timer", "timer", {{"visible", true}}), "ok null");
  EXPECT_TRUE(test_.test_window("timer")->visible);
  // Showing the timer must not take the focus from the window in use.
  EXPECT_FALSE(test_.test_window("timer")->focused);
  EXPECT_TRUE(tray_item.entry("timer").checked);
  EXPECT_EQ(call("toggle_floating_timer", "main", {{"visible", false}}), "ok null");
  EXPECT_FALSE(test_.test_window("timer")->visible);
  EXPECT_FALSE(tray_item.entry("timer").checked);
  EXPECT_EQ(events(), (std::vector<std::string>{"main timer-visible true", "main timer-visible false"}));
  // A refused show is passed back as the command's error and leaves the menu mark off.
  test_.test_window("timer")->fail["show"] = "window refused";
  EXPECT_EQ(call("toggle_floating_timer", "main", {{"visible", true}}), "error window refused");
  EXPECT_FALSE(tray_item.entry("timer").checked);
}

TEST_F(TimerModule, TimerPressesAreRelayed) {
  auto press = ordered_json::parse(R"({"action":"start","taskID":"A1","day":"2026-03-01"})");
  EXPECT_EQ(call("timer_action", "timer", {{"press", press}}), "ok null");
  EXPECT_EQ(events(), (std::vector<std::string>{R"(main timer-action {"action":"start","taskID":"A1","day":"2026-03-01"})"}));
  // A press may also be an array of action, task and day. Three plain strings in braces become a
  // JSON array, and the relay turns them into the same object form as above.
  EXPECT_EQ(call("timer_action", "timer", {{"press", {"pauseResume", "B2", "2026-03-02"}}}), "ok null");
  EXPECT_EQ(events().back(), R"(main timer-action {"action":"pauseResume","taskID":"B2","day":"2026-03-02"})");
}

TEST_F(TimerModule, BadPressesAndCallersSendNothing) {
  EXPECT_EQ(call("timer_action", "timer", {{"press", ordered_json::parse(R"({"action":"start","taskID":"A\u0001","day":"d"})")}}),
            "error not a timer press");
  EXPECT_EQ(call("timer_action", "timer", {{"press", ordered_json::parse(R"({"action":"Start","taskID":"A","day":"d"})")}}),
            "error not a timer press");
  // Only the timer window may send presses; the same command from "main" gets a different error.
  EXPECT_EQ(call("timer_action", "main", {{"press", ordered_json::parse(R"({"action":"start","taskID":"A","day":"d"})")}}),
            "error not the timer window");
  EXPECT_TRUE(events().empty());
}

}  // namespace
