// The system calendar store, read-only: authorization, calendars, meetings of a time window and the
// "calendar-changed" notice. The four commands never fail: a failure becomes an empty or denying
// answer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture.hpp"
#include "dovrane/platform/calendar.hpp"

namespace dovrane {

class Shell;

// Managed state: shared ownership of the store and the change observation, each under its own
// lock, never held together. A poisoned lock is used all the same.
struct CalendarState {
  struct Inner {
    PoisonMutex<std::shared_ptr<platform::CalendarStore>> store;
    PoisonMutex<std::shared_ptr<void>> observer;
    // The platform's service, made on first use (the configuration folder is known only then).
    std::function<std::unique_ptr<platform::CalendarService>()> make_service;
    std::once_flag service_once;
    std::unique_ptr<platform::CalendarService> service_value;
    platform::CalendarService& service();
  };
  std::shared_ptr<Inner> inner = std::make_shared<Inner>();
};

namespace calendar {

inline constexpr std::string_view changed_event = "calendar-changed";
inline constexpr std::int64_t widest_window_ms = 126'489'600'000;  // 1,464 days
inline constexpr std::string_view fallback_color = "#8E8E93";

struct RawEvent {
  std::string title;
  std::string calendar_id;
  std::optional<std::string> event_id;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  bool all_day = false;
};

struct Meeting {
  std::string id;
  std::string title;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string calendarID;
  bool allDay = false;
  bool operator==(const Meeting&) const = default;
};

struct CalendarInfo {
  std::string id;
  std::string title;
  std::string colorHex;
  std::string source;
  bool operator==(const CalendarInfo&) const = default;
};

nlohmann::ordered_json to_json(const Meeting& meeting);
nlohmann::ordered_json to_json(const CalendarInfo& info);

// ---- pure rules ----

// 0 "notDetermined", 1 "restricted", 2 "denied", 3 "granted", anything else "denied".
std::string_view permission_word(int status);
// "#RRGGBB" of sRGB components clamped to 0..1, times 255, rounded half away from zero; the
// fallback colour when there is none or a component is not a number.
std::string color_hex(const std::optional<std::array<double, 3>>& srgb);
// Seconds since 1970 to milliseconds, rounded half away from zero, saturated; not-a-number is 0.
std::int64_t seconds_to_ms(double seconds);
// Whether end - start is above 0 and at most 1,464 days (computed without wrap-around).
bool window_ok(std::int64_t start_ms, std::int64_t end_ms);
// The available ids that occur in the asked-for list, in the available order.
std::vector<std::string> choose_calendars(const std::vector<std::string>& available, const std::vector<std::string>& asked);
// The event id, or the calendar id when there is none or it is empty, "@" and the start.
std::string meeting_id(const RawEvent& event);
// Meetings sorted stably by start, end, then id (by code points). All-day events stay.
std::vector<Meeting> to_meetings(const std::vector<RawEvent>& events);
// Calendars sorted stably by source, title, then id (by code points).
std::vector<CalendarInfo> sort_calendars(std::vector<CalendarInfo> calendars);

// ---- the store ----

namespace native {
void observe_changes(Shell& shell, CalendarState& state);
std::string_view permission(CalendarState& state);
bool request(CalendarState& state);
std::vector<CalendarInfo> calendars(CalendarState& state);
std::vector<Meeting> events(CalendarState& state, std::int64_t start_ms, std::int64_t end_ms,
                            const std::optional<std::vector<std::string>>& ids);
}  // namespace native

}  // namespace calendar

// Registers CalendarState, the four calendar commands and the setup step "calendar".
void install_calendar(Shell& shell);

}  // namespace dovrane
