// The vdir calendar tree, as common sync tools write it: one folder of .ics files per calendar,
// either directly under the root (no account) or under an account folder. A folder's optional
// "displayname" and "color" files name and colour it. Read with libical; no toolkit here.
#pragma once

#include <array>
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
// Occurrences of one recurrence rule looked at, at most (a rule by the second never ends a read).
inline constexpr int max_occurrences = 200000;

// The calendars of the tree, sorted by id; empty when the root is missing or unreadable.
std::vector<Calendar> scan(const std::filesystem::path& root);
// The folders whose changes matter: the root, account folders and calendar folders.
std::vector<std::filesystem::path> watched_folders(const std::filesystem::path& root);

// "#RRGGBB", "#RRGGBBAA" or "#RGB" (any case, surrounding white space ignored) as 0..1 components.
std::optional<std::array<double, 3>> parse_color(std::string_view text);

// Appends the events of one iCalendar text that overlap [start, end) (seconds since 1970):
// recurrences expanded with their exceptions and excluded dates, DATE values as all-day events
// from local midnight, floating times in the local zone, TZID resolved by the file's VTIMEZONE or
// the system's zone database. Text that does not parse adds nothing.
void read_ics(std::string_view text, const std::string& calendar_id, double start, double end,
              std::vector<CalendarEventRecord>& out);

// Events of the calendars with the given ids, file by file in name order.
std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids);

}  // namespace dovrane::platform::vdir
