/*
 * Exercises the calendar code on three levels: the pure rules, the shell commands on an in-memory
 * store, and the reading of .ics folders with libical. The command tests steer one process-wide
 * fake store, send a call through the dispatcher, and compare the JSON answer and what the store
 * recorded. The folder tests write a temporary tree or build text in memory, read it for a time
 * window in epoch seconds, and compare starts and ends. Each fixture restores what it changed for
 * the whole process: the fake store in one, the TZ variable in the other.
 */
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "calendar.hpp"
#include "gtk.calendar_vdir.hpp"
#include "lib.hpp"
#include "testing.calendar.hpp"
#include "testing.hpp"

using namespace dovrane;
using nlohmann::ordered_json;
using platform::CalendarEventRecord;
using platform::CalendarRecord;
using platform::testing::fake_calendars;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t day_ms = 86'400'000;

// ---- pure rules ----

TEST(CalendarRules, PermissionWords) {
  EXPECT_EQ(calendar::permission_word(0), "notDetermined");
  EXPECT_EQ(calendar::permission_word(1), "restricted");
  EXPECT_EQ(calendar::permission_word(2), "denied");
  EXPECT_EQ(calendar::permission_word(3), "granted");
  EXPECT_EQ(calendar::permission_word(4), "denied");  // write-only
  EXPECT_EQ(calendar::permission_word(5), "denied");
  EXPECT_EQ(calendar::permission_word(-1), "denied");
}

// Each channel is clamped to 0..1, multiplied by 255 and rounded with halves going up: 0.1 gives
// 25.5 and so 1A, 0.3 gives 76.5 and so 4D. A colour that is absent or holds a NaN becomes the
// grey #8E8E93 as a whole, not channel by channel.
TEST(CalendarRules, Colours) {
  using C = std::optional<std::array<double, 3>>;
  struct Case {
    C srgb;
    const char* hex;
  };
  const Case cases[] = {
      {C{{1, 0, 0}}, "#FF0000"},
      {C{{0, 1, 0}}, "#00FF00"},
      {std::nullopt, "#8E8E93"},
      {C{{2.0, -1.0, 0.5}}, "#FF0080"},  // clamped; 127.5 rounds away from zero
      {C{{0.1, 0.2, 0.3}}, "#1A334D"},
      {C{{std::nan(""), 0, 0}}, "#8E8E93"},
      {C{{1.0 / 255 * 171, 1.0 / 255 * 205, 1.0 / 255 * 239}}, "#ABCDEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(calendar::color_hex(c.srgb), c.hex);
}

// Values beyond the 64-bit range stick to its ends, because casting such a double to an integer is
// undefined in C++. NaN has no nearest end and becomes 0.
TEST(CalendarRules, SecondsToMilliseconds) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(calendar::seconds_to_ms(1704067200.0), 1704067200000);
  EXPECT_EQ(calendar::seconds_to_ms(0.0625), 63);    // 62.5 rounds away from zero
  EXPECT_EQ(calendar::seconds_to_ms(-0.0625), -63);
  EXPECT_EQ(calendar::seconds_to_ms(0.0624), 62);
  EXPECT_EQ(calendar::seconds_to_ms(std::nan("")), 0);
  EXPECT_EQ(calendar::seconds_to_ms(1e300), max);
  EXPECT_EQ(calendar::seconds_to_ms(-1e300), min);
  EXPECT_EQ(calendar::seconds_to_ms(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(calendar::seconds_to_ms(-std::numeric_limits<double>::infinity()), min);
}

// The end must lie after the start by at most 1464 days, which is 126,489,600,000 ms, with that
// span itself still allowed.
TEST(CalendarRules, WindowLimits) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(calendar::window_ok(1000, 1000));
  EXPECT_FALSE(calendar::window_ok(1000, 999));
  EXPECT_TRUE(calendar::window_ok(0, 1));
  EXPECT_TRUE(calendar::window_ok(0, 1464 * day_ms));
  EXPECT_FALSE(calendar::window_ok(0, 1464 * day_ms + 1));
  EXPECT_FALSE(calendar::window_ok(min, max));  // would wrap around
  // The order has to be compared before the span is computed: in 64 bits, min minus max wraps
  // around to 1, which would pass for a window of one millisecond.
  EXPECT_FALSE(calendar::window_ok(max, min));
  EXPECT_TRUE(calendar::window_ok(max - 1464 * day_ms, max));
}

// The wanted ids act as a filter on the available list, so their own order does not matter. Ids
// match exactly, which is why "A" and "b " find nothing, and unknown ids are dropped without an
// error.
TEST(CalendarRules, ChooseCalendarsKeepsTheAvailableOrder) {
  std::vector<std::string> available{"a", "b", "c"};
  EXPECT_EQ(calendar::choose_calendars(available, {"c", "a"}), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(calendar::choose_calendars(available, {"gone", "b"}), (std::vector<std::string>{"b"}));
  EXPECT_EQ(calendar::choose_calendars(available, {}), (std::vector<std::string>{}));
  EXPECT_EQ(calendar::choose_calendars(available, {"A", "b "}), (std::vector<std::string>{}));
}

// A meeting id is the event id, or the calendar id when that is null or empty, then "@" and the
// start in milliseconds. The start keeps the occurrences of one series apart. Meetings sort by
// start, then by end, so 500 to 600 comes before 500 to 700. On an equal span "a" comes before
// "b", although the input has them the other way round.
TEST(CalendarRules, MeetingIdsAndOrder) {
  using calendar::RawEvent;
  std::vector<RawEvent> raw = {
      {"late", "cal", std::string("E1"), 2000, 3000, false},
      {"no id one", "cal", std::nullopt, 1000, 1500, false},
      {"no id two", "cal", std::string(""), 1000, 1500, false},
      {"same span b", "cal", std::string("b"), 500, 700, false},
      {"same span a", "cal", std::string("a"), 500, 700, false},
      {"shorter", "cal", std::string("z"), 500, 600, false},
      {"all day", "cal", std::string("d"), -100, 86'400'000, true},
  };
  auto meetings = calendar::to_meetings(raw);
  std::vector<std::string> order;
  for (auto& m : meetings) order.push_back(m.title);
  EXPECT_EQ(order, (std::vector<std::string>{"all day", "shorter", "same span a", "same span b", "no id one",
                                             "no id two", "late"}));
  EXPECT_EQ(meetings[4].id, "cal@1000");
  EXPECT_EQ(meetings[5].id, "cal@1000");  // same id, store order kept
  EXPECT_EQ(meetings[6].id, "E1@2000");
  EXPECT_EQ(meetings[0].id, "d@-100");
  EXPECT_TRUE(meetings[0].allDay);
  EXPECT_EQ(calendar::to_json(meetings[6]).dump(),
            R"({"id":"E1@2000","title":"late","start":2000,"end":3000,"calendarID":"cal","allDay":false})");
}

// The empty source comes first, and "Local" comes before "iCloud" because a capital L has a lower
// code point than a small i. The two calendars titled "Home" are told apart by id.
TEST(CalendarRules, CalendarOrderBySourceTitleIdInCodePoints) {
  std::vector<calendar::CalendarInfo> list = {
      {"3", "Work", "#000000", "iCloud"}, {"2", "Home", "#000000", "iCloud"}, {"1", "Home", "#000000", "iCloud"},
      {"9", "Zed", "#000000", ""},        {"5", "\xC3\x89t\xC3\xA9", "#000000", "Local"},
      {"4", "Zoo", "#000000", "Local"},
  };
  std::vector<std::string> ids;
  for (auto& c : calendar::sort_calendars(list)) ids.push_back(c.id);
  // "É" (U+00C9) sorts after "Z" by code point.
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "4", "5", "1", "2", "3"}));
  // list[0] is still the first input entry, with id 3, so sort_calendars hands back a sorted
  // result and leaves its argument as it was.
  EXPECT_EQ(calendar::to_json(list[0]).dump(), R"({"id":"3","title":"Work","colorHex":"#000000","source":"iCloud"})");
}

// ---- the module on the in-memory store ----

class CalendarModule : public ::testing::Test {
 protected:
  // The fake store is shared by the whole process, so it is reset before each test as well as
  // after it. The reset leaves full access in place, which the tests that read without setting a
  // status depend on. The window is labelled "main" because the calls name it as their sender and
  // the change event is delivered to it.
  void SetUp() override {
    platform::testing::reset_calendars();
    install_calendar(shell_);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        test_.create_window(platform::WindowDescription{.label = "main", .visible = false})));
    auto& fake = fake_calendars();
    fake.calendars = {{"work", "Work", std::array<double, 3>{1, 0, 0}, "Office"},
                      {"home", "Home", std::nullopt, ""},
                      {"team", "Team", std::array<double, 3>{0, 0.5, 1}, "Office"}};
    fake.events = {
        {std::string("W1"), "Review", "work", 1000.0, 2000.0, false},
        {std::nullopt, "Dentist", "home", 1500.0, 1600.0, false},
        {std::string("T1"), "Offsite", "team", 0.0, 86400.0, true},
    };
  }
  void TearDown() override { platform::testing::reset_calendars(); }

  // Sends one command as the main window and waits until the reply is answered, since a command
  // may finish after dispatch returns. The result is "ok " or "error " followed by the reply's
  // text, so one comparison covers both outcome and value. It uses EXPECT because the ASSERT
  // macros cannot be used in a function that returns a value.
  std::string call(const std::string& command, ordered_json args = ordered_json::object()) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, Call{command, "main", std::move(args), reply}));
    EXPECT_TRUE(test_.wait_until([&] { return reply->answered(); }));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }
  // Times are in milliseconds here, while the fake store works in seconds. Leaving out ids sends
  // null, which means every calendar; an empty array means none.
  std::string events(std::int64_t start, std::int64_t end, ordered_json ids = nullptr) {
    return call("events_between", {{"startMs", start}, {"endMs", end}, {"calendarIds", ids}});
  }
  // Expects an answer that starts with "ok ": substr(3) cuts that off and the rest is parsed as
  // JSON. An error answer would leave broken JSON and make the parser throw.
  std::vector<std::string> meeting_ids(const std::string& answer) {
    std::vector<std::string> out;
    for (auto& m : ordered_json::parse(answer.substr(3))) out.push_back(m["id"].get<std::string>());
    return out;
  }

  // app_ has to be declared first: test_ and shell_ are built from it, and members are destroyed
  // in reverse order, so the application outlives the shell.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(CalendarModule, PermissionWordsFromTheStatus) {
  const std::pair<int, const char*> cases[] = {{0, "notDetermined"}, {1, "restricted"}, {2, "denied"},
                                               {3, "granted"},       {4, "denied"},     {7, "denied"}};
  for (auto [status, word] : cases) {
    fake_calendars().status = status;
    EXPECT_EQ(call("calendar_permission"), std::string("ok \"") + word + "\"");
  }
  // A status that cannot be read is answered as "restricted", not as an error.
  fake_calendars().throw_in = "status";
  EXPECT_EQ(call("calendar_permission"), "ok \"restricted\"");
}

TEST_F(CalendarModule, ListsCalendarsSortedWithColours) {
  EXPECT_EQ(call("list_calendars"),
            R"(ok [{"id":"home","title":"Home","colorHex":"#8E8E93","source":""},)"
            R"({"id":"team","title":"Team","colorHex":"#0080FF","source":"Office"},)"
            R"({"id":"work","title":"Work","colorHex":"#FF0000","source":"Office"}])");
}

TEST_F(CalendarModule, WithoutFullAccessNothingIsRead) {
  for (int status : {0, 1, 2, 4}) {
    fake_calendars().status = status;
    EXPECT_EQ(call("list_calendars"), "ok []");
    EXPECT_EQ(events(0, 10'000'000), "ok []");
  }
  // The permission is checked before a store is created, so none exists after eight refused reads.
  EXPECT_EQ(fake_calendars().stores_made, 0);
  EXPECT_TRUE(fake_calendars().queries.empty());
}

TEST_F(CalendarModule, EventsOfEveryCalendarAsSortedMeetings) {
  EXPECT_EQ(events(0, 10'000'000),
            R"(ok [{"id":"T1@0","title":"Offsite","start":0,"end":86400000,"calendarID":"team","allDay":true},)"
            R"({"id":"W1@1000000","title":"Review","start":1000000,"end":2000000,"calendarID":"work","allDay":false},)"
            R"({"id":"home@1500000","title":"Dentist","start":1500000,"end":1600000,"calendarID":"home","allDay":false}])");
  ASSERT_EQ(fake_calendars().queries.size(), 1u);
  auto& query = fake_calendars().queries[0];
  EXPECT_EQ(query.start_seconds, 0.0);
  EXPECT_EQ(query.end_seconds, 10'000.0);
  // The store is asked for the calendars in its own order. The sorting by source and title applies
  // to list_calendars only.
  EXPECT_EQ(query.calendar_ids, (std::vector<std::string>{"work", "home", "team"}));
}

TEST_F(CalendarModule, CalendarIdFilters) {
  EXPECT_EQ(events(0, 10'000'000, ordered_json::array()), "ok []");
  EXPECT_TRUE(fake_calendars().queries.empty());  // nothing asked of the store
  EXPECT_EQ(meeting_ids(events(0, 10'000'000, {"gone", "work"})), (std::vector<std::string>{"W1@1000000"}));
  EXPECT_EQ(fake_calendars().queries.back().calendar_ids, (std::vector<std::string>{"work"}));
  EXPECT_EQ(events(0, 10'000'000, {"gone"}), "ok []");
  // An id list that matches no calendar ends before the store is asked, just like an empty one, so
  // the count stays at the one query made for "work".
  EXPECT_EQ(fake_calendars().queries.size(), 1u);
  EXPECT_EQ(meeting_ids(events(0, 10'000'000, {"team", "home"})), (std::vector<std::string>{"T1@0", "home@1500000"}));
  EXPECT_EQ(fake_calendars().queries.back().calendar_ids, (std::vector<std::string>{"home", "team"}));
}

// The three refused windows are answered with an empty list and never reach the store. The widest
// allowed span does reach it, which makes the query count 1.
TEST_F(CalendarModule, SpanLimits) {
  EXPECT_EQ(events(1000, 1000), "ok []");
  EXPECT_EQ(events(2000, 1000), "ok []");
  EXPECT_EQ(events(0, 1464 * day_ms + 1), "ok []");
  EXPECT_TRUE(fake_calendars().queries.empty());
  EXPECT_NE(events(0, 1464 * day_ms), "ok []");
  EXPECT_EQ(fake_calendars().queries.size(), 1u);
  EXPECT_EQ(events(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()), "ok []");
}

// The start 1.0625 s is 1062.5 ms and rounds to 1063, and that rounded value also goes into the
// id. The NaN start becomes 0 before sorting, which puts "N" first. The end 1e300 becomes the
// largest 64-bit integer.
TEST_F(CalendarModule, TimesRoundAndSaturate) {
  fake_calendars().events = {{std::string("R"), "Odd", "work", 1.0625, 1e300, false},
                             {std::string("N"), "NaN", "work", std::nan(""), 3.0, false}};
  auto answer = events(-10'000, 10'000);
  EXPECT_EQ(answer, R"(ok [{"id":"N@0","title":"NaN","start":0,"end":3000,"calendarID":"work","allDay":false},)"
                    R"({"id":"R@1063","title":"Odd","start":1063,"end":9223372036854775807,"calendarID":"work","allDay":false}])");
}

// An exception inside the store turns into an empty list or a false answer, never into an error
// reply. The full read in between shows that a failure does not block later commands.
TEST_F(CalendarModule, AFailingStoreAnswersEmptyAndStaysUsable) {
  fake_calendars().throw_in = "events";
  EXPECT_EQ(events(0, 10'000'000), "ok []");
  fake_calendars().throw_in = "calendars";
  EXPECT_EQ(call("list_calendars"), "ok []");
  // The store's lock was poisoned by the failures; it is used all the same.
  EXPECT_EQ(meeting_ids(events(0, 10'000'000)).size(), 3u);
  fake_calendars().throw_in = "request";
  fake_calendars().status = 0;
  EXPECT_EQ(call("request_calendar_access"), "ok false");
}

// The first list_calendars creates no store, because access is not yet determined. The request
// creates store 1 to ask with, and the grant replaces it with store 2. The last query must name
// store 2, so reads do not go on with the store from before the grant.
TEST_F(CalendarModule, AGrantedRequestReplacesTheStore) {
  fake_calendars().status = 0;
  EXPECT_EQ(call("list_calendars"), "ok []");
  EXPECT_EQ(call("request_calendar_access"), "ok true");
  EXPECT_EQ(fake_calendars().requests, 1);
  EXPECT_EQ(fake_calendars().stores_made, 2);  // the one asked, then a fresh one
  EXPECT_EQ(call("calendar_permission"), "ok \"granted\"");
  EXPECT_NE(call("list_calendars"), "ok []");
  events(0, 10'000'000);
  EXPECT_EQ(fake_calendars().queries.back().store, 2);
}

TEST_F(CalendarModule, ARefusedOrDroppedRequestAnswersFalse) {
  fake_calendars().status = 0;
  fake_calendars().answer = false;
  EXPECT_EQ(call("request_calendar_access"), "ok false");
  fake_calendars().answer = std::nullopt;  // the completion is dropped without running
  EXPECT_EQ(call("request_calendar_access"), "ok false");
  // Without a grant the store is kept: both requests went through the same one.
  EXPECT_EQ(fake_calendars().stores_made, 1);
}

TEST_F(CalendarModule, TheRequestWaitsForTheAnswerWithoutHoldingTheStore) {
  fake_calendars().status = 0;
  fake_calendars().hold_requests = true;
  auto reply = std::make_shared<platform::testing::TestReply>();
  ASSERT_TRUE(shell_.dispatcher().dispatch(shell_, Call{"request_calendar_access", "main", ordered_json::object(), reply}));
  // The request must have reached the fake before the next checks mean anything. The list of
  // pending requests is read under the fake's mutex because the request can be added from another
  // thread.
  ASSERT_TRUE(test_.wait_until([&] {
    std::lock_guard lock(fake_calendars().mutex);
    return !fake_calendars().pending.empty();
  }));
  EXPECT_FALSE(reply->answered());
  // Other calendar commands still run meanwhile.
  EXPECT_EQ(call("calendar_permission"), "ok \"notDetermined\"");
  fake_calendars().answer_pending(true);
  ASSERT_TRUE(test_.wait_until([&] { return reply->answered(); }));
  EXPECT_EQ(reply->value(), "true");
  EXPECT_EQ(call("calendar_permission"), "ok \"granted\"");
}

// Holds one read inside the store and runs other commands meanwhile. If the read kept the store
// locked, list_calendars would wait for it and the test could not go on.
TEST_F(CalendarModule, ASlowReadLeavesTheStoreToTheOtherCommands) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered = 0;
  // The future is captured by value, so the callback has its own copy to wait on. entered is
  // atomic because reads run at the same time, and its old value tells the first read from the
  // later ones.
  fake_calendars().before_events = [&, released] {
    if (entered++ == 0) released.wait();  // only the first read is slow
  };
  auto slow = std::make_shared<platform::testing::TestReply>();
  ASSERT_TRUE(shell_.dispatcher().dispatch(
      shell_, Call{"events_between", "main", {{"startMs", 0}, {"endMs", 10'000'000}, {"calendarIds", nullptr}}, slow}));
  // The slow read must be inside the store before other commands start; otherwise one of them
  // could enter first and be the one that waits.
  ASSERT_TRUE(test_.wait_until([&] { return entered > 0; }));
  EXPECT_NE(call("list_calendars"), "ok []");
  EXPECT_EQ(events(0, 10'000'000, ordered_json::array()), "ok []");
  // This read does reach the store, unlike the empty id list above it, and passes the callback as
  // the second one to enter.
  EXPECT_EQ(meeting_ids(events(0, 10'000'000, {"work"})), (std::vector<std::string>{"W1@1000000"}));
  EXPECT_FALSE(slow->answered());
  release.set_value();
  ASSERT_TRUE(test_.wait_until([&] { return slow->answered(); }));
  EXPECT_EQ(meeting_ids("ok " + slow->value()).size(), 3u);
}

TEST_F(CalendarModule, TheSetupStepObservesChanges) {
  // nullopt means that setup reported no error. Observing needs a store, so one is created here
  // before any command has run.
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  EXPECT_EQ(fake_calendars().stores_made, 1);
  EXPECT_EQ(fake_calendars().live_observers(), 1u);
  // The event is there as soon as change() returns, so no waiting is needed.
  fake_calendars().change();
  ASSERT_EQ(test_.delivered().size(), 1u);
  EXPECT_EQ(test_.delivered()[0].label, "main");
  EXPECT_EQ(test_.delivered()[0].event, "calendar-changed");
  EXPECT_EQ(test_.delivered()[0].payload, "null");
  // Observing again releases the earlier observation.
  calendar::native::observe_changes(shell_, shell_.state<CalendarState>());
  EXPECT_EQ(fake_calendars().live_observers(), 1u);
  EXPECT_EQ(fake_calendars().observations_made, 2);
}

// ---- the vdir tree read with libical ----

class Vdir : public ::testing::Test {
 protected:
  // Times without a zone and all-day dates are taken in the local zone, so the expected numbers
  // hold only with TZ set to Berlin. tzset makes the C library take up the new value. The folder
  // name holds the process id and the test name, so tests running in parallel do not share a tree.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    root_ = fs::temp_directory_path() / ("dovrane-vdir-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // Uses the error_code overloads so that a failed clean-up does not throw. TZ is removed, not set
  // to an empty text, when it was unset before, because the C library treats the two differently.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Binary mode writes the text byte for byte, which keeps the CRLF line ends that ics() produces.
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Wraps the body lines in a calendar with the CRLF ends that iCalendar asks for. An entry may
  // itself hold several lines joined with CRLF.
  static std::string ics(const std::vector<std::string>& body) {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    for (auto& line : body) out += line + "\r\n";
    return out + "END:VCALENDAR\r\n";
  }
  // The default window runs from 2024-01-01T00:00Z to 2024-06-01T00:00Z. The return value of
  // read_ics, which tells whether the text was read in full, is dropped here; tests about limits
  // call read_ics themselves.
  static std::vector<CalendarEventRecord> read(const std::string& text, double start = 1704067200,
                                               double end = 1717200000) {
    std::vector<CalendarEventRecord> out;
    platform::vdir::read_ics(text, "cal", start, end, out);
    return out;
  }
  static std::vector<std::string> summary(const std::vector<CalendarEventRecord>& events) {
    std::vector<std::string> out;
    for (auto& e : events)
      out.push_back(e.title + " " + std::to_string(static_cast<long long>(e.start_seconds)) + "-" +
                    std::to_string(static_cast<long long>(e.end_seconds)) + (e.all_day ? " all-day" : ""));
    return out;
  }

  std::optional<std::string> saved_tz_;
  fs::path root_;
};

// Summer time begins on the last Sunday of March and ends on the last Sunday of October. The zone
// travels inside the text, so tests using it do not lean on the system's zone data.
const std::vector<std::string> berlin_zone = {
    "BEGIN:VTIMEZONE", "TZID:Europe/Berlin",   "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100",
    "TZOFFSETTO:+0200", "TZNAME:CEST",          "DTSTART:19700329T020000",
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",  "END:DAYLIGHT",   "BEGIN:STANDARD",
    "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",  "TZNAME:CET",     "DTSTART:19701025T030000",
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD",   "END:VTIMEZONE",
};

std::vector<std::string> with_zone(std::vector<std::string> body) {
  body.insert(body.begin(), berlin_zone.begin(), berlin_zone.end());
  return body;
}

// "work" has calendars below it, so it counts as an account: it is not listed itself and its
// display name becomes the source of its children. "bare" and "work/empty" hold no .ics file and
// are still calendars. Hidden folders and plain files are passed over. Names are trimmed, a folder
// without one uses its own name, and the last two digits of #00FF0080 are dropped.
TEST_F(Vdir, ScansCalendarsAndAccounts) {
  write("personal/a.ics", ics({}));
  write("personal/displayname", "Personal\n");
  write("personal/color", "#ff0000\n");
  write("work/displayname", "Work Account");
  write("work/team/b.ics", ics({}));
  write("work/team/color", "#00FF0080");
  write("work/empty/displayname", "  Empty one  ");
  write("bare/.keep", "");
  write(".git/config", "");
  write("notes.txt", "not a calendar");
  auto calendars = platform::vdir::scan(root_);
  std::vector<std::string> seen;
  for (auto& c : calendars) {
    std::string colour = c.record.srgb ? calendar::color_hex(c.record.srgb) : "none";
    seen.push_back(c.record.id + "|" + c.record.title + "|" + c.record.source + "|" + colour);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"bare|bare||none", "personal|Personal||#FF0000",
                                            "work/empty|Empty one|Work Account|none",
                                            "work/team|team|Work Account|#00FF00"}));
  EXPECT_TRUE(platform::vdir::scan(root_ / "missing").empty());
  auto watched = platform::vdir::watched_folders(root_);
  EXPECT_EQ(watched.size(), 6u);  // the root, bare, personal, work, work/empty, work/team
}

// Three digits are doubled, so F80 reads as FF8800 and the green value is 136. Eight digits are
// accepted and the last two ignored. Space around the text is allowed, but the "#" is required and
// four, five or seven digits are refused.
TEST_F(Vdir, ParsesColourTexts) {
  using C = std::optional<std::array<double, 3>>;
  EXPECT_EQ(platform::vdir::parse_color("#FF8000"), (C{{1.0, 128 / 255.0, 0.0}}));
  EXPECT_EQ(platform::vdir::parse_color(" #ff8000ff\n"), (C{{1.0, 128 / 255.0, 0.0}}));
  EXPECT_EQ(platform::vdir::parse_color("#F80"), (C{{1.0, 136 / 255.0, 0.0}}));
  for (const char* bad : {"", "red", "FF8000", "#FF80", "#GG0000", "#FF800", "#FF8000F"})
    EXPECT_EQ(platform::vdir::parse_color(bad), std::nullopt) << bad;
}

// The five weekly dates are 18 and 25 March and 1, 8 and 15 April. The second is excluded, the
// third moved to 14:00 and the fourth cancelled, which leaves the first and the last. Excluded
// dates still use up the COUNT. The moved event comes after the series although it lies between
// the two, so the result is not sorted by time.
TEST_F(Vdir, RecurrenceWithExceptionsAcrossDaylightSaving) {
  auto events = read(ics(with_zone({
      "BEGIN:VEVENT", "UID:weekly-1", "SUMMARY:Standup", "DTSTART;TZID=Europe/Berlin:20240318T100000",
      "DTEND;TZID=Europe/Berlin:20240318T103000", "RRULE:FREQ=WEEKLY;COUNT=5",
      "EXDATE;TZID=Europe/Berlin:20240325T100000", "END:VEVENT",
      "BEGIN:VEVENT", "UID:weekly-1", "SUMMARY:Standup moved", "RECURRENCE-ID;TZID=Europe/Berlin:20240401T100000",
      "DTSTART;TZID=Europe/Berlin:20240401T140000", "DTEND;TZID=Europe/Berlin:20240401T150000", "END:VEVENT",
      "BEGIN:VEVENT", "UID:weekly-1", "RECURRENCE-ID;TZID=Europe/Berlin:20240408T100000", "STATUS:CANCELLED",
      "DTSTART;TZID=Europe/Berlin:20240408T100000", "END:VEVENT",
  })));
  // 09:00Z before the change to summer time, 08:00Z after it.
  EXPECT_EQ(summary(events), (std::vector<std::string>{"Standup 1710752400-1710754200", "Standup 1713168000-1713169800",
                                                       "Standup moved 1711972800-1711976400"}));
  for (auto& e : events) EXPECT_EQ(e.event_id, std::optional<std::string>("weekly-1"));
}

// New York moved to summer time that same morning, so noon there is 16:00Z. An event without DTEND
// or DURATION ends when it starts. UNTIL is inclusive, which gives three daily events. The
// floating time and the one in an unknown zone are both read as Berlin time, 08:00Z.
TEST_F(Vdir, ZonesFromTheSystemDatabaseUtcAndFloating) {
  auto events = read(ics({
      "BEGIN:VEVENT", "UID:ny", "SUMMARY:New York", "DTSTART;TZID=America/New_York:20240310T120000", "END:VEVENT",
      "BEGIN:VEVENT", "UID:daily", "SUMMARY:Daily", "DTSTART:20240102T070000Z", "DURATION:PT15M",
      "RRULE:FREQ=DAILY;UNTIL=20240104T070000Z", "END:VEVENT",
      "BEGIN:VEVENT", "UID:float", "SUMMARY:Floating", "DTSTART:20240115T090000", "DTEND:20240115T100000", "END:VEVENT",
      "BEGIN:VEVENT", "UID:unknown-zone", "SUMMARY:Unknown zone", "DTSTART;TZID=Nowhere/Special:20240115T090000",
      "END:VEVENT",
  }));
  EXPECT_EQ(summary(events),
            (std::vector<std::string>{"New York 1710086400-1710086400", "Daily 1704178800-1704179700",
                                      "Daily 1704265200-1704266100", "Daily 1704351600-1704352500",
                                      "Floating 1705305600-1705309200", "Unknown zone 1705305600-1705305600"}));
}

// DTEND is exclusive, so Easter covers 31 March and 1 April. The clocks change within it, which
// makes it 169,200 seconds or 47 hours long: the end has to come from the local midnight of its
// date, not from adding 24 hours per day. An all-day event without DTEND lasts one day.
TEST_F(Vdir, AllDayEventsFromLocalMidnight) {
  auto events = read(ics({
      "BEGIN:VEVENT", "UID:easter", "SUMMARY:Easter", "DTSTART;VALUE=DATE:20240331", "DTEND;VALUE=DATE:20240402",
      "END:VEVENT",
      "BEGIN:VEVENT", "UID:monthly", "SUMMARY:Rent", "DTSTART;VALUE=DATE:20240105", "RRULE:FREQ=MONTHLY;COUNT=3",
      "END:VEVENT",
  }));
  EXPECT_EQ(summary(events),
            (std::vector<std::string>{"Easter 1711839600-1712008800 all-day", "Rent 1704409200-1704495600 all-day",
                                      "Rent 1707087600-1707174000 all-day", "Rent 1709593200-1709679600 all-day"}));
}

// The window includes its start and excludes its end. An hour ending exactly at the window's start
// is out, and so is anything starting at its end. An instant on the window's start counts although
// it has no length, hence the two events for the window of one second.
TEST_F(Vdir, OnlyEventsOverlappingTheWindow) {
  // 2024-01-01 10:00Z to 11:00Z, and an instant at 10:00Z.
  auto text = ics({"BEGIN:VEVENT", "UID:hour", "SUMMARY:Hour", "DTSTART:20240101T100000Z", "DTEND:20240101T110000Z",
                   "END:VEVENT", "BEGIN:VEVENT", "UID:instant", "SUMMARY:Instant", "DTSTART:20240101T100000Z",
                   "END:VEVENT"});
  const double ten = 1704103200;
  EXPECT_EQ(summary(read(text, ten + 3600, ten + 7200)), (std::vector<std::string>{}));
  EXPECT_EQ(summary(read(text, ten - 3600, ten)), (std::vector<std::string>{}));
  EXPECT_EQ(read(text, ten + 1800, ten + 2700).size(), 1u);
  EXPECT_EQ(read(text, ten, ten + 1).size(), 2u);
  EXPECT_EQ(read(text, ten - 1, ten + 3601).size(), 2u);
}

TEST_F(Vdir, EventsWithoutUidOrTitle) {
  auto events = read(ics({"BEGIN:VEVENT", "DTSTART:20240101T100000Z", "END:VEVENT"}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, std::nullopt);
  EXPECT_EQ(events[0].title, "");
  EXPECT_EQ(events[0].calendar_id, "cal");
}

// The last text is built with an explicit length because it begins with a NUL byte, where a plain
// C string would end and leave the case empty.
TEST_F(Vdir, MalformedTextIsSkipped) {
  for (const std::string& text : {std::string(""), std::string("garbage"), std::string("BEGIN:VCALENDAR\r\nnonsense"),
                                  ics({"BEGIN:VEVENT", "UID:x", "SUMMARY:No start", "END:VEVENT"}),
                                  ics({"BEGIN:VEVENT", "UID:x", "DTSTART:2024-01-01", "END:VEVENT"}),
                                  ics({"BEGIN:VEVENT", "UID:x", "DTSTART:20240101T100000Z", "RRULE:FREQ=BOGUS",
                                       "END:VEVENT"}),
                                  std::string("\x00\xFF\xFE BEGIN:VEVENT", 17)}) {
    auto events = read(text);
    // At most the one dated occurrence of a broken rule; never a crash.
    EXPECT_LE(events.size(), 1u) << text;
  }
}

// The window holds a million seconds, each an occurrence, so the cap has to stop the expansion.
// The lower bound makes sure that reaching the cap keeps the events found so far.
TEST_F(Vdir, AnEndlessFineRuleIsBounded) {
  auto events = read(ics({"BEGIN:VEVENT", "UID:s", "DTSTART:20240101T000000Z", "RRULE:FREQ=SECONDLY", "END:VEVENT"}),
                     1704067200, 1704067200 + 1000000);
  EXPECT_LE(events.size(), static_cast<std::size_t>(platform::vdir::max_occurrences) + 1);
  EXPECT_GT(events.size(), 1000u);
}

// Occurrence starts in [from, to) by libical walking the rule from DTSTART, as a reference.
std::vector<long long> walked(const std::string& rule, const std::string& dtstart, double from, double to) {
  icaltimetype first = icaltime_from_string(dtstart.c_str());
  icaltimezone* zone = icaltime_is_utc(first) ? icaltimezone_get_utc_timezone() : icaltimezone_get_builtin_timezone("Europe/Berlin");
  // A text without "Z" parses as a floating time, so the zone is attached by hand before the walk
  // starts.
  if (!icaltime_is_utc(first)) first.zone = zone;
  icalrecur_iterator* it = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.c_str()), first);
  // The set sorts the starts and removes doubles, so the result can be compared directly with a
  // list in order of time.
  std::set<long long> out;
  for (;;) {
    icaltimetype next = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(next)) break;
    auto s = static_cast<double>(icaltime_as_timet_with_zone(next, zone));
    // Starts come in rising order, so the first one at or after the end of the window finishes
    // even an endless rule. A null time means that the rule itself has ended.
    if (s >= to) break;
    if (s >= from) out.insert(static_cast<long long>(s));
  }
  icalrecur_iterator_free(it);
  return {out.begin(), out.end()};
}

// An expansion that begins near the window must keep the rhythm set by DTSTART. With INTERVAL=7
// from 2018-01-01, 3,241,440 minutes pass before March 2024, which is 6 more than a multiple of 7,
// so the first occurrence is at 00:01 and not at midnight. The events have no end and are
// instants, so overlapping the window means the same as starting in it, which is what walked()
// returns.
TEST_F(Vdir, RulesExpandedFromTheWindowMatchTheWalkFromTheirStart) {
  struct Case {
    const char* rule;
    const char* dtstart;  // UTC with "Z", else Europe/Berlin
    double from, to;
  };
  const double march = 1709251200;  // 2024-03-01T00:00Z
  // The windows are wide enough for sparse rules to occur: 30,000 days after 1942-01-01 is
  // 2024-02-20, and every seventh year from 1950 gives 2027. Leap days, month ends, week starts
  // and clock changes are covered because a jump towards the window could go wrong at each.
  const Case cases[] = {
      {"FREQ=MINUTELY;INTERVAL=15", "20180101T000730Z", march, march + 3 * 86400},
      {"FREQ=MINUTELY;INTERVAL=7", "20180101T000000Z", march, march + 86400},
      {"FREQ=HOURLY;INTERVAL=5;BYMINUTE=10,20", "20180101T003000Z", march, march + 7 * 86400},
      {"FREQ=SECONDLY;INTERVAL=61", "20240220T000001Z", march, march + 3600},
      {"FREQ=DAILY;INTERVAL=3", "20180105T090000", march, march + 60 * 86400},  // over the change to summer time
      {"FREQ=DAILY;BYHOUR=8,17;BYMINUTE=30", "20190101T083000", march, march + 40 * 86400},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR", "20180103T090000", march, march + 90 * 86400},
      {"FREQ=WEEKLY;INTERVAL=3;WKST=SU;BYDAY=SU,TU", "20180102T180000", march, march + 120 * 86400},
      {"FREQ=MONTHLY;BYMONTHDAY=31", "20180131T090000", march, march + 365 * 86400},
      {"FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR", "20180105T120000", march, march + 365 * 86400},
      {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1", "20180101T090000", march, march + 365 * 86400},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "20000229T100000", march - 400 * 86400, march + 1400 * 86400},
      {"FREQ=YEARLY;INTERVAL=2;BYMONTH=3,9;BYDAY=1SU", "20100307T100000", march, march + 1400 * 86400},
      {"FREQ=DAILY;UNTIL=20240310T000000Z", "20180101T090000", march, march + 30 * 86400},
      {"FREQ=DAILY;INTERVAL=30000", "19420101T090000", march - 400 * 86400, march + 1400 * 86400},
      {"FREQ=YEARLY;INTERVAL=7", "19500310T090000", march - 400 * 86400, march + 1400 * 86400},
  };
  for (const auto& c : cases) {
    std::string zone = std::string(c.dtstart).back() == 'Z' ? "" : ";TZID=Europe/Berlin";
    auto events = read(ics(with_zone({"BEGIN:VEVENT", "UID:r", std::string("DTSTART") + zone + ":" + c.dtstart,
                                      std::string("RRULE:") + c.rule, "END:VEVENT"})),
                       c.from, c.to);
    std::vector<long long> starts;
    for (auto& e : events) starts.push_back(static_cast<long long>(e.start_seconds));
    auto expected = walked(c.rule, c.dtstart, c.from, c.to);
    // Two empty lists would compare as equal, so a case without occurrences would prove nothing.
    EXPECT_FALSE(expected.empty()) << c.rule;
    EXPECT_EQ(starts, expected) << c.rule;
  }
}

// Checks that occurrences before the window use up COUNT but no room in the result. From 2018 on,
// 216,096 quarter hours pass before March, so COUNT=216,196 leaves 100 in the window, the last one
// 99 steps in. A COUNT of exactly 216,096 ends at 23:45 on 29 February and leaves none. The rule
// by the minute yields 64,800 events that must all be returned, so max_occurrences cannot be set
// below that.
TEST_F(Vdir, ALongSeriesKeepsItsLaterOccurrencesAndCountEndsRight) {
  const double march = 1709251200;       // 2024-03-01T00:00Z
  const double april15 = march + 45 * 86400;
  const int before_march = 2251 * 96;    // quarter hours from 2018-01-01 to 2024-03-01
  struct Case {
    std::string rule;
    std::size_t in_window;
    double last;
  };
  const Case cases[] = {
      {"FREQ=MINUTELY;INTERVAL=15", 4320, april15 - 900},
      {"FREQ=MINUTELY", 45 * 1440, april15 - 60},  // walked from 2018 on, over any step budget
      {"FREQ=MINUTELY;INTERVAL=15;COUNT=" + std::to_string(before_march + 100), 100, march + 99 * 900},
      {"FREQ=MINUTELY;INTERVAL=15;COUNT=" + std::to_string(before_march), 0, 0},
      {"FREQ=MINUTELY;INTERVAL=15;UNTIL=20240301T010000Z", 5, march + 3600},
  };
  for (const auto& c : cases) {
    std::vector<CalendarEventRecord> events;
    bool whole = platform::vdir::read_ics(ics({"BEGIN:VEVENT", "UID:q", "DTSTART:20180101T000000Z", "DURATION:PT1M",
                                               "RRULE:" + c.rule, "END:VEVENT"}),
                                          "cal", march, april15, events);
    // True means that no limit cut the reading short. A count that happens to be right is not
    // enough.
    EXPECT_TRUE(whole) << c.rule;
    ASSERT_EQ(events.size(), c.in_window) << c.rule;
    if (!events.empty()) {
      EXPECT_EQ(events.front().start_seconds, march) << c.rule;
      EXPECT_EQ(events.back().start_seconds, c.last) << c.rule;
      EXPECT_EQ(events.back().end_seconds, c.last + 60) << c.rule;
    }
  }
}

// The window covers 1 to 4 March. The first day stays, the second is excluded, the third moves
// from 09:00 to 12:00 and the fourth is cancelled. The added date at 20:00 on the third takes the
// one-hour duration of the series. Exceptions must still find their occurrence when the expansion
// does not begin at DTSTART.
TEST_F(Vdir, ExceptionsOfASeriesExpandedFromTheWindow) {
  // A daily series from 2018; in the window one day is excluded, one moved, one cancelled, one added.
  auto events = read(ics({"BEGIN:VEVENT", "UID:d", "SUMMARY:Daily", "DTSTART:20180101T090000Z", "DURATION:PT1H",
                          "RRULE:FREQ=DAILY", "EXDATE:20240302T090000Z", "RDATE:20240303T200000Z", "END:VEVENT",
                          "BEGIN:VEVENT", "UID:d", "SUMMARY:Moved", "RECURRENCE-ID:20240303T090000Z",
                          "DTSTART:20240303T120000Z", "DTEND:20240303T130000Z", "END:VEVENT",
                          "BEGIN:VEVENT", "UID:d", "RECURRENCE-ID:20240304T090000Z", "STATUS:CANCELLED",
                          "DTSTART:20240304T090000Z", "END:VEVENT"}),
                     1709251200, 1709251200 + 4 * 86400);
  EXPECT_EQ(summary(events), (std::vector<std::string>{"Daily 1709283600-1709287200", "Daily 1709496000-1709499600",
                                                       "Moved 1709467200-1709470800"}));
}

TEST_F(Vdir, HostileRulesStayWithinTheirLimits) {
  const std::string plain = "BEGIN:VEVENT\r\nUID:plain\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT";
  // Builds n separate events with the same rule, each with its own UID so that they do not form
  // one series.
  auto secondly = [](int n, const std::string& rule) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
      lines.insert(lines.end(), {"BEGIN:VEVENT", "UID:s" + std::to_string(i), "DTSTART:20240101T000000Z"});
      lines.push_back("RRULE:" + rule);
      lines.push_back("END:VEVENT");
    }
    return lines;
  };
  // 30 February never comes, so each of the 60 rules searches without a result. Together they test
  // that the deadline covers a whole event and not just one rule.
  std::vector<std::string> many_rules = {"BEGIN:VEVENT", "UID:many", "DTSTART:20240101T000000Z"};
  for (int i = 0; i < 60; ++i) many_rules.push_back("RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;BYMINUTE=" + std::to_string(i));
  many_rules.push_back("END:VEVENT");
  struct Case {
    const char* what;
    std::vector<std::string> body;
  };
  const Case cases[] = {
      {"a rule that never occurs", secondly(1, "FREQ=SECONDLY;BYYEARDAY=366;BYMONTH=1")},
      {"60 rules by the second in one event", many_rules},
      {"2,000 events by the second", secondly(2000, "FREQ=SECONDLY;BYMONTH=12;BYMONTHDAY=31")},
  };
  for (const auto& c : cases) {
    auto body = c.body;
    // The plain event goes first so that it has been read before the costly rules use up the time.
    // It must survive the cut.
    body.insert(body.begin(), plain);
    platform::vdir::Limits limits;
    // The deadline is a point in time, so it is set anew for each case; one set before the loop
    // would have passed by the second.
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    std::vector<CalendarEventRecord> events;
    // A window of the widest span: each of these would walk 126 million seconds.
    bool whole = platform::vdir::read_ics(ics(body), "cal", 1704067200, 1704067200 + 1464.0 * 86400, events, limits);
    EXPECT_FALSE(whole) << c.what;
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(events[0].event_id, std::optional<std::string>("plain")) << c.what;
  }
  // Without a deadline a rule still stops at its own step budget.
  platform::vdir::Limits steps;
  // Day 366 of a year is 31 December, so together with BYMONTH=1 the rule never matches and only
  // the step budget ends the search. The short daily rule below finishes within the same budget
  // and is reported as whole.
  steps.rule_steps = 20'000;
  std::vector<CalendarEventRecord> events;
  EXPECT_FALSE(platform::vdir::read_ics(ics(secondly(1, "FREQ=SECONDLY;BYYEARDAY=366;BYMONTH=1")), "cal", 1704067200,
                                        1704067200 + 1464.0 * 86400, events, steps));
  EXPECT_TRUE(platform::vdir::read_ics(ics(secondly(1, "FREQ=DAILY;COUNT=3")), "cal", 1704067200, 1704067200 + 86400.0 * 10,
                                       events, steps));
}

// Reading ends at the first NUL byte. Complete events before it are kept even though END:VCALENDAR
// is cut off, and an event that was still open is dropped. The pieces with a NUL inside carry
// explicit lengths, since the string constructor would otherwise stop at that byte.
TEST_F(Vdir, ANulByteKeepsWhatCameBeforeIt) {
  const std::string first = "BEGIN:VEVENT\r\nUID:first\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\n";
  const std::string second = "BEGIN:VEVENT\r\nUID:second\r\nDTSTART:20240102T100000Z\r\nEND:VEVENT\r\n";
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {head + first + std::string("BEGIN:VEVENT\r\nUID:cut\r\nDTST\0ART:2024", 36) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       {"first"}},
      {head + first + second + std::string(1, '\0') + "END:VCALENDAR\r\n", {"first", "second"}},
      {head + first + second + "END:VCALENDAR\r\n" + std::string(1, '\0') + "junk", {"first", "second"}},
      {head + std::string("BEGIN:VEV\0ENT", 13), {}},
  };
  for (const auto& [text, ids] : cases) {
    std::vector<std::string> seen;
    for (auto& e : read(text)) seen.push_back(e.event_id.value_or("-"));
    EXPECT_EQ(seen, ids);
  }
}

// Folders are recognised by what they resolve to, which also ends the endless paths that the links
// "loop" and "again" create. The real folder wins over a link to it: "personal" is listed,
// although "alias" comes earlier by name.
TEST_F(Vdir, AFolderReachedTwiceIsListedOnce) {
  write("personal/a.ics", ics({}));
  write("work/team/b.ics", ics({}));
  fs::create_directory_symlink(root_, root_ / "loop");                   // the whole tree again
  fs::create_directory_symlink(root_ / "personal", root_ / "alias");      // one calendar again
  fs::create_directory_symlink(root_ / "work", root_ / "work" / "again");  // an account inside itself
  std::vector<std::string> ids;
  for (auto& c : platform::vdir::scan(root_)) ids.push_back(c.record.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"personal", "work/team"}));
  auto watched = platform::vdir::watched_folders(root_);
  std::set<fs::path> real;
  for (auto& w : watched) real.insert(fs::canonical(w));
  // The set holds resolved paths, so equal sizes mean that no folder is watched under two names.
  EXPECT_EQ(real.size(), watched.size());
  // A linked calendar held nowhere else in the tree is a calendar of its own.
  auto elsewhere = root_.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root_ / "shared");
  ids.clear();
  for (auto& c : platform::vdir::scan(root_)) ids.push_back(c.record.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"personal", "shared", "work/team"}));
  // This folder lies beside root_, so the fixture would not remove it: remove_all deletes a link
  // but does not follow it.
  fs::remove_all(elsewhere);
}

// Only the .ics files of the chosen calendars are read, and a file that cannot be used does not
// stop the others. The huge file starts with a valid event and is padded with spaces beyond
// max_file_bytes, so its size alone keeps it out. An empty choice reads nothing.
TEST_F(Vdir, ReadsFilesOfTheChosenCalendarsAndSkipsBadOnes) {
  write("home/one.ics", ics({"BEGIN:VEVENT", "UID:one", "SUMMARY:One", "DTSTART:20240101T100000Z", "END:VEVENT"}));
  write("home/broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:xx\r\n");
  write("home/readme.txt", ics({"BEGIN:VEVENT", "UID:txt", "DTSTART:20240101T100000Z", "END:VEVENT"}));
  write("home/huge.ics", ics({"BEGIN:VEVENT", "UID:huge", "DTSTART:20240101T100000Z", "END:VEVENT"}) +
                             std::string(platform::vdir::max_file_bytes, ' '));
  write("work/two.ics", ics({"BEGIN:VEVENT", "UID:two", "SUMMARY:Two", "DTSTART:20240102T100000Z", "END:VEVENT"}));
  write("home/locked.ics", ics({"BEGIN:VEVENT", "UID:locked", "DTSTART:20240101T100000Z", "END:VEVENT"}));
  fs::permissions(root_ / "home/locked.ics", fs::perms::none);
  auto calendars = platform::vdir::scan(root_);
  auto events = platform::vdir::read_events(calendars, 1704067200, 1717200000, {"home"});
  std::vector<std::string> ids;
  for (auto& e : events) ids.push_back(e.event_id.value_or("-"));
  // Root reads files whatever their permissions.
  if (geteuid() == 0) {
    EXPECT_EQ(ids, (std::vector<std::string>{"locked", "one"}));
  } else {
    EXPECT_EQ(ids, (std::vector<std::string>{"one"}));
  }
  auto both = platform::vdir::read_events(calendars, 1704067200, 1717200000, {"work", "home"});
  // "work" adds exactly one event, whichever user runs the test, so the count builds on the ids
  // found above.
  EXPECT_EQ(both.size(), ids.size() + 1);
  EXPECT_TRUE(platform::vdir::read_events(calendars, 1704067200, 1717200000, {}).empty());
}

}  // namespace
