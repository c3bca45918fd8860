// The calendar store behind the four calendar commands and the change observer.
#include "calendar.hpp"

#include <future>
#include <iostream>

#include "lib.hpp"
#include "windows.hpp"

namespace dovrane {

platform::CalendarService& CalendarState::Inner::service() {
  std::call_once(service_once, [this] { service_value = make_service(); });
  return *service_value;
}

namespace calendar::native {

namespace {

// The store, created when there is none. A poisoned lock is used all the same.
std::shared_ptr<platform::CalendarStore> ensure_store(CalendarState::Inner& inner,
                                                      PoisonMutex<std::shared_ptr<platform::CalendarStore>>::Guard& held) {
  if (!*held) *held = inner.service().make_store();
  return *held;
}

// The answer slot of one access request: an answer dropped without being given counts as false.
class Answer {
 public:
  std::future<bool> future() { return promise_.get_future(); }
  void give(bool granted) {
    std::lock_guard lock(mutex_);
    if (given_) return;
    given_ = true;
    promise_.set_value(granted);
  }
  ~Answer() { give(false); }

 private:
  std::mutex mutex_;
  bool given_ = false;
  std::promise<bool> promise_;
};

// The current store, taken under the lock and used after it is let go: a slow read must never
// keep the other commands from the store.
std::shared_ptr<platform::CalendarStore> current_store(CalendarState::Inner& inner) {
  auto held = inner.store.lock();
  return ensure_store(inner, held);
}

bool full_access(CalendarState& state) {
  return state.inner->service().authorization_status() == platform::calendar_full_access;
}

}  // namespace

void observe_changes(Shell& shell, CalendarState& state) {
  auto& inner = *state.inner;
  {
    auto held = inner.store.lock();
    ensure_store(inner, held);
  }
  auto token = inner.service().observe_changes([&shell] { (void)shell.emit_to(main_label, changed_event, nullptr); });
  auto held = inner.observer.lock();
  *held = std::move(token);  // the observation held before ends here
}

std::string_view permission(CalendarState& state) {
  return permission_word(state.inner->service().authorization_status());
}

bool request(CalendarState& state) {
  auto& inner = *state.inner;
  auto answer = std::make_shared<Answer>();
  auto future = answer->future();
  {
    auto held = inner.store.lock();
    auto store = ensure_store(inner, held);
    store->request_full_access([answer = std::move(answer)](bool granted) { answer->give(granted); });
  }
  // The pool thread waits here until the user answers.
  bool granted = future.get();
  if (granted) {
    auto fresh = inner.service().make_store();
    auto held = inner.store.lock();
    *held = std::move(fresh);
  }
  return granted;
}

std::vector<CalendarInfo> calendars(CalendarState& state) {
  if (!full_access(state)) return {};
  auto store = current_store(*state.inner);
  std::vector<CalendarInfo> out;
  for (auto& c : store->calendars()) out.push_back({c.id, c.title, color_hex(c.srgb), c.source});
  return sort_calendars(std::move(out));
}

std::vector<Meeting> events(CalendarState& state, std::int64_t start_ms, std::int64_t end_ms,
                            const std::optional<std::vector<std::string>>& ids) {
  if (!full_access(state)) return {};
  if (!window_ok(start_ms, end_ms)) return {};
  auto store = current_store(*state.inner);
  std::vector<std::string> available;
  for (auto& c : store->calendars()) available.push_back(c.id);
  std::vector<std::string> chosen = ids ? choose_calendars(available, *ids) : available;
  // Asked-for calendars that are all gone read nothing, never every calendar.
  if (ids && chosen.empty()) return {};
  std::vector<RawEvent> raw;
  for (auto& e : store->events(static_cast<double>(start_ms) / 1000.0, static_cast<double>(end_ms) / 1000.0, chosen))
    raw.push_back({e.title, e.calendar_id, e.event_id, seconds_to_ms(e.start_seconds), seconds_to_ms(e.end_seconds),
                   e.all_day});
  return to_meetings(raw);
}

}  // namespace calendar::native

namespace {

// Each command runs its store work as one task whose failure answers `fallback`.
template <class F>
Outcome never_failing(const char* what, Json fallback, F&& work) {
  try {
    return Outcome(work());
  } catch (const std::exception& e) {
    std::cerr << "Dovrane calendar: " << what << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Dovrane calendar: " << what << " failed" << std::endl;
  }
  return Outcome(std::move(fallback));
}

}  // namespace

void install_calendar(Shell& shell) {
  auto& state = shell.manage<CalendarState>();
  state.inner->make_service = [&shell] { return platform::make_calendar_service(shell.app().config_dir()); };

  shell.handle("calendar_permission", [](Shell& s, const Call&) {
    return never_failing("permission", "restricted",
                         [&] { return Json(std::string(calendar::native::permission(s.state<CalendarState>()))); });
  });
  shell.handle("request_calendar_access", [](Shell& s, const Call&) {
    return never_failing("access request", false, [&] { return Json(calendar::native::request(s.state<CalendarState>())); });
  });
  shell.handle("list_calendars", [](Shell& s, const Call&) {
    return never_failing("calendar list", Json::array(), [&] {
      Json out = Json::array();
      for (auto& c : calendar::native::calendars(s.state<CalendarState>())) out.push_back(calendar::to_json(c));
      return out;
    });
  });
  shell.handle("events_between", [](Shell& s, const Call& call) {
    return never_failing("event read", Json::array(), [&] {
      Json out = Json::array();
      for (auto& m : calendar::native::events(s.state<CalendarState>(), call.int64("startMs"), call.int64("endMs"),
                                              call.strings_or_null("calendarIds")))
        out.push_back(calendar::to_json(m));
      return out;
    });
  });
  shell.add_setup_step("calendar", [](Shell& s) -> std::optional<std::string> {
    try {
      calendar::native::observe_changes(s, s.state<CalendarState>());
    } catch (const std::exception& e) {
      // The observer cannot fail the start; the planner still re-reads every minute.
      std::cerr << "Dovrane calendar: change observer not started: " << e.what() << std::endl;
    }
    return std::nullopt;
  });
}

}  // namespace dovrane
