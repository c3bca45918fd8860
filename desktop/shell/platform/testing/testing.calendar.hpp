// In-memory calendar store for unit tests: a status, calendars and events a test sets, the
// requests and queries made, and change notices a test sends.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dovrane/platform/calendar.hpp"

namespace dovrane::platform::testing {

struct CalendarQuery {
  double start_seconds = 0;
  double end_seconds = 0;
  std::vector<std::string> calendar_ids;
  int store = 0;  // which store answered (1 = the first made)
};

class FakeCalendars {
 public:
  std::mutex mutex;
  int status = calendar_full_access;
  std::vector<CalendarRecord> calendars;
  std::vector<CalendarEventRecord> events;
  // The answer to the next access request: a flag, or none to drop the completion unanswered.
  std::optional<bool> answer = true;
  // Status after a granted request.
  int status_after_grant = calendar_full_access;
  // Throw from the next call of "status", "calendars", "events" or "request", as a failing store.
  std::string throw_in;
  // Held completions (answered by `answer_pending`), used when `hold_requests` is set.
  bool hold_requests = false;
  std::vector<std::function<void(bool)>> pending;
  // Runs at the start of every event read, outside the fake's lock (a test holds a read there).
  std::function<void()> before_events;

  std::vector<CalendarQuery> queries;
  int stores_made = 0;
  int requests = 0;
  int calendar_reads = 0;
  int observations_made = 0;

  // Calls every live observer, as a change in the store would.
  void change();
  void answer_pending(bool granted);
  // Live observers (the tokens still held).
  std::size_t live_observers();
  std::vector<std::weak_ptr<void>> tokens;
};

FakeCalendars& fake_calendars();
void reset_calendars();

}  // namespace dovrane::platform::testing
