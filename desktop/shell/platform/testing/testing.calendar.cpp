/*
 * Serves calendar reads, access requests and change notices from one replaceable in-memory object.
 * The service and its stores keep no calendar data of their own: they reach through `instance` on
 * every call, so a store made before `reset_calendars` works on the fresh object afterwards.
 * Shared state is read and changed under that object's mutex, while hooks, completions and
 * observers run outside it and may call back in.
 */
#include "testing.calendar.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dovrane::platform {

namespace testing {

namespace {

std::unique_ptr<FakeCalendars> instance = std::make_unique<FakeCalendars>();

// The name is cleared before the throw, so one setting fails one call and the next succeeds.
// Callers already hold the mutex, and their lock guard releases it as the exception leaves.
void maybe_throw(FakeCalendars& fake, const char* where) {
  if (fake.throw_in == where) {
    fake.throw_in.clear();
    throw std::runtime_error(std::string("store failed in ") + where);
  }
}

class FakeStore final : public CalendarStore {
 public:
  explicit FakeStore(int number) : number_(number) {}

  std::vector<CalendarRecord> calendars() override {
    auto& fake = *instance;
    std::lock_guard lock(fake.mutex);
    maybe_throw(fake, "calendars");
    ++fake.calendar_reads;
    return fake.calendars;
  }

  std::vector<CalendarEventRecord> events(double start, double end, const std::vector<std::string>& ids) override {
    auto& fake = *instance;
    // Whatever the hook changes, such as `events` or `throw_in`, already counts for this read.
    if (fake.before_events) fake.before_events();
    std::lock_guard lock(fake.mutex);
    maybe_throw(fake, "events");
    // Recorded after the throw check, so a failed read leaves no query behind.
    fake.queries.push_back({start, end, ids, number_});
    std::vector<CalendarEventRecord> out;
    for (const auto& e : fake.events) {
      bool chosen = std::find(ids.begin(), ids.end(), e.calendar_id) != ids.end();
      // An event with a broken time comes back as a broken store would hand it over.
      bool broken = std::isnan(e.start_seconds) || std::isnan(e.end_seconds);
      bool instant = e.end_seconds == e.start_seconds;
      // The window is half-open. For 100 to 200, an event from 50 to 100 is out and one from 50 to
      // 101 is in. An instant at 100 is in and one at 200 is out; it needs its own test because
      // the ranged one would ask for 100 > 100.
      bool overlaps = broken || (instant ? e.start_seconds >= start && e.start_seconds < end
                                         : e.start_seconds < end && e.end_seconds > start);
      if (chosen && overlaps) out.push_back(e);
    }
    return out;
  }

  void request_full_access(std::function<void(bool)> done) override {
    auto& fake = *instance;
    std::optional<bool> answer;
    {
      std::lock_guard lock(fake.mutex);
      maybe_throw(fake, "request");
      ++fake.requests;
      if (fake.hold_requests) {
        fake.pending.push_back(std::move(done));
        return;
      }
      answer = fake.answer;
      // The status moves before the completion runs, so a completion that reads it sees the
      // granted state.
      if (answer && *answer) fake.status = fake.status_after_grant;
    }
    if (answer) done(*answer);
    // Else `done` is dropped here without running.
  }

 private:
  int number_;
};

class FakeService final : public CalendarService {
 public:
  int authorization_status() override {
    std::lock_guard lock(instance->mutex);
    maybe_throw(*instance, "status");
    return instance->status;
  }
  std::shared_ptr<CalendarStore> make_store() override {
    std::lock_guard lock(instance->mutex);
    return std::make_shared<FakeStore>(++instance->stores_made);
  }
  std::shared_ptr<void> observe_changes(std::function<void()> changed) override {
    std::lock_guard lock(instance->mutex);
    ++instance->observations_made;
    // The caller gets the only lasting owner and `tokens` keeps a weak pointer, so dropping the
    // token ends the observation.
    auto token = std::make_shared<std::function<void()>>(std::move(changed));
    instance->tokens.push_back(token);
    return token;
  }
};

}  // namespace

void FakeCalendars::change() {
  // Strong references keep each callback alive while it runs, even if it drops its own token, and
  // let it add observers without disturbing the loop.
  std::vector<std::shared_ptr<void>> live;
  {
    std::lock_guard lock(mutex);
    for (auto& t : tokens)
      if (auto p = t.lock()) live.push_back(p);
  }
  for (auto& p : live) (*static_cast<std::function<void()>*>(p.get()))();
}

std::size_t FakeCalendars::live_observers() {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), [](auto& t) { return !t.expired(); }));
}

void FakeCalendars::answer_pending(bool granted) {
  std::vector<std::function<void(bool)>> taken;
  {
    std::lock_guard lock(mutex);
    // Swapping empties `pending` first, so a request held during a completion waits for the next
    // call.
    taken.swap(pending);
    if (granted) status = status_after_grant;
  }
  for (auto& done : taken) done(granted);
}

FakeCalendars& fake_calendars() { return *instance; }
// References taken earlier from `fake_calendars` die with the old object.
void reset_calendars() { instance = std::make_unique<FakeCalendars>(); }

}  // namespace testing

std::unique_ptr<CalendarService> make_calendar_service(const std::filesystem::path&) {
  return std::make_unique<testing::FakeService>();
}

}  // namespace dovrane::platform
