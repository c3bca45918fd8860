// Pure rules of the calendar store: permission words, colours, times, ids and orders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "calendar.hpp"

namespace dovrane::calendar {

// An ordered_json object keeps insertion order, so the assignments below fix the key order of the
// output.
nlohmann::ordered_json to_json(const Meeting& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = m.id;
  out["title"] = m.title;
  out["start"] = m.start;
  out["end"] = m.end;
  out["calendarID"] = m.calendarID;
  out["allDay"] = m.allDay;
  return out;
}

nlohmann::ordered_json to_json(const CalendarInfo& c) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = c.id;
  out["title"] = c.title;
  out["colorHex"] = c.colorHex;
  out["source"] = c.source;
  return out;
}

std::string_view permission_word(int status) {
  switch (status) {
    case platform::calendar_not_determined: return "notDetermined";
    case platform::calendar_restricted: return "restricted";
    case platform::calendar_full_access: return "granted";
    default: return "denied";  // denied, write-only and any later status
  }
}

// A bad component discards the digits built so far and yields the whole fallback. Example: {1.0,
// 0.5, 0.0} gives 255, 127.5 rounded to 128, and 0, so "#FF8000".
std::string color_hex(const std::optional<std::array<double, 3>>& srgb) {
  if (!srgb) return std::string(fallback_color);
  std::string out = "#";
  for (double component : *srgb) {
    // Tested before the clamp, which lets not-a-number through; converting that to unsigned would
    // be undefined.
    if (std::isnan(component)) return std::string(fallback_color);
    // std::round rounds halves away from zero.
    auto value = static_cast<unsigned>(std::round(std::clamp(component, 0.0, 1.0) * 255.0));
    // Two hex digits and the closing zero; the clamp keeps the value at 255 or less, so it fits.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value);
    out += digits;
  }
  return out;
}

// Example: 0.0625 s is 62.5 ms and gives 63, and -0.0625 s gives -63. Infinities end in the
// saturating branches.
std::int64_t seconds_to_ms(double seconds) {
  double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // The range tests must come before the cast, since casting a double outside the int64 range is
  // undefined.
  if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

bool window_ok(std::int64_t start_ms, std::int64_t end_ms) {
  if (end_ms <= start_ms) return false;
  // end > start, so the unsigned difference is exact.
  auto span = static_cast<std::uint64_t>(end_ms) - static_cast<std::uint64_t>(start_ms);
  return span <= static_cast<std::uint64_t>(widest_window_ms);
}

std::vector<std::string> choose_calendars(const std::vector<std::string>& available, const std::vector<std::string>& asked) {
  // Duplicates in the asked-for list collapse here and unknown ids match nothing: available a, b,
  // c with asked c, a, x gives a, c. An empty list selects no calendar, not all of them.
  std::set<std::string, std::less<>> wanted(asked.begin(), asked.end());
  std::vector<std::string> out;
  for (const auto& id : available)
    if (wanted.count(id)) out.push_back(id);
  return out;
}

std::string meeting_id(const RawEvent& event) {
  // Both branches are strings inside the event, so the reference binds without a copy. The start
  // keeps occurrences that share an event id apart, as in "ev1@60000".
  const std::string& base = event.event_id && !event.event_id->empty() ? *event.event_id : event.calendar_id;
  return base + "@" + std::to_string(event.start_ms);
}

std::vector<Meeting> to_meetings(const std::vector<RawEvent>& events) {
  std::vector<Meeting> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back({meeting_id(e), e.title, e.start_ms, e.end_ms, e.calendar_id, e.all_day});
  // std::string compares like memcmp, which is code-point order for UTF-8.
  std::stable_sort(out.begin(), out.end(), [](const Meeting& a, const Meeting& b) {
    // Later keys count only on a tie; entries equal in all three keep their input order.
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.id < b.id;
  });
  return out;
}

// The list is taken by value, so it is sorted in place and the caller's own copy stays as it was.
std::vector<CalendarInfo> sort_calendars(std::vector<CalendarInfo> calendars) {
  std::stable_sort(calendars.begin(), calendars.end(), [](const CalendarInfo& a, const CalendarInfo& b) {
    if (a.source != b.source) return a.source < b.source;
    if (a.title != b.title) return a.title < b.title;
    return a.id < b.id;
  });
  return calendars;
}

}  // namespace dovrane::calendar
