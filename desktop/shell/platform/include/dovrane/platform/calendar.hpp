// The system calendar store: authorization, calendars, events of a time window and change notices.
// On Linux the store is a vdir tree (one folder of .ics files per calendar) read with libical,
// watched with file monitors; the authorization is a small state file, asked for with a dialog.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovrane::platform {

// Authorization status numbers: 0 not determined, 1 restricted, 2 denied, 3 full access,
// 4 write-only access (later numbers may appear).
inline constexpr int calendar_not_determined = 0;
inline constexpr int calendar_restricted = 1;
inline constexpr int calendar_denied = 2;
inline constexpr int calendar_full_access = 3;
inline constexpr int calendar_write_only = 4;

struct CalendarRecord {
  std::string id;
  std::string title;
  // The colour as sRGB components (nominally 0..1, not clamped); none when it cannot be converted.
  std::optional<std::array<double, 3>> srgb;
  std::string source;  // the title of the calendar's account, empty when it has none
};

struct CalendarEventRecord {
  std::optional<std::string> event_id;
  std::string title;
  std::string calendar_id;
  double start_seconds = 0;  // since 1970-01-01 UTC
  double end_seconds = 0;
  bool all_day = false;
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  // thread-safe. The event calendars, in the store's order.
  virtual std::vector<CalendarRecord> calendars() = 0;
  // thread-safe. Events of the given calendars that overlap [start, end), in the store's order.
  virtual std::vector<CalendarEventRecord> events(double start_seconds, double end_seconds,
                                                  const std::vector<std::string>& calendar_ids) = 0;
  // thread-safe. Asks for full access and returns at once; `done` runs later, once, on any thread,
  // with the answer. It may also be dropped without running (the loop ended).
  virtual void request_full_access(std::function<void(bool granted)> done) = 0;
};

class CalendarService {
 public:
  virtual ~CalendarService() = default;
  // thread-safe.
  virtual int authorization_status() = 0;
  // thread-safe. A fresh store.
  virtual std::shared_ptr<CalendarStore> make_store() = 0;
  // main-thread. Calls `changed` (on any thread) whenever the store changes, for as long as the
  // returned token lives.
  virtual std::shared_ptr<void> observe_changes(std::function<void()> changed) = 0;
};

// thread-safe: the calendar service for the application's configuration folder (where the
// authorization and the tree's root setting are kept). Each backend defines it.
std::unique_ptr<CalendarService> make_calendar_service(const std::filesystem::path& config_dir);

}  // namespace dovrane::platform
