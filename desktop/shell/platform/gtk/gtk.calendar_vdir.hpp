// The vdir calendar tree, as common sync tools write it: one folder of .ics files per calendar,
// either directly under the root (no account) or under an account folder. A folder's optional
// "displayname" and "color" files name and colour it. Read with libical; no toolkit here.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovrane/platform/calendar.hpp"

namespace dovrane::platform::vdir {

struct Calendar {
  CalendarRecord record;  // id: the folder's path below the root, "/"-separated
  std::filesystem::path folder;
};

// Files larger than this are skipped unread.
inline constexpr std::uintmax_t max_file_bytes = 4 * 1024 * 1024;
// Occurrences of one recurrence rule kept, at most, counted from the window's start.
inline constexpr int max_occurrences = 200000;
// Steps of work one recurrence rule may take (periods searched and occurrences made): a rule by
// the second that never matches would otherwise search for ever.
inline constexpr long long max_rule_steps = 1'000'000;
// One read of events stops after this long; what it has not reached is left out. (A tree of
// 1,500 calendars of zoned events takes about 2 s to read on a busy machine.)
inline constexpr std::chrono::milliseconds read_time_limit{10000};

struct Limits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  long long rule_steps = max_rule_steps;
  int rule_occurrences = max_occurrences;
};

// The calendars of the tree, sorted by id; empty when the root is missing or unreadable. A folder
// reached twice (through a link) is listed once, where it really is.
std::vector<Calendar> scan(const std::filesystem::path& root);
// The folders whose changes matter: the root, account folders and calendar folders.
std::vector<std::filesystem::path> watched_folders(const std::filesystem::path& root);

// "#RRGGBB", "#RRGGBBAA" or "#RGB" (any case, surrounding white space ignored) as 0..1 components.
std::optional<std::array<double, 3>> parse_color(std::string_view text);

// Appends the events of one iCalendar text that overlap [start, end) (seconds since 1970):
// recurrences expanded with their exceptions and excluded dates, DATE values as all-day events
// from local midnight, floating times in the local zone, TZID resolved by the file's VTIMEZONE or
// the system's zone database. Text that does not parse adds nothing; text cut short by a NUL byte
// keeps its complete events. Rules are expanded from the window on, within `limits`; false when
// something was left out for being over them.
bool read_ics(std::string_view text, const std::string& calendar_id, double start, double end,
              std::vector<CalendarEventRecord>& out, const Limits& limits = {});

// Events of the calendars with the given ids, file by file in name order, within `read_time_limit`
// and the rule limits. What is left out is said once per file on standard error.
std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids);
std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids, const Limits& limits);

}  // namespace dovrane::platform::vdir
