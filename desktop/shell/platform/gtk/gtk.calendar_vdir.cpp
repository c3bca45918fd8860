// Reading the vdir calendar tree with libical.
#include "gtk.calendar_vdir.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace dovrane::platform::vdir {

namespace fs = std::filesystem;

namespace {

// libical keeps process-wide zone tables that are not safe to fill from two threads at once.
// Readers take turns in the order they came, a bounded piece of work at a time, so that one long
// read never keeps another waiting for long.
class TurnLock {
 public:
  void lock() {
    std::unique_lock hold(mutex_);
    auto ticket = next_++;
    turn_.wait(hold, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard hold(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  unsigned long long next_ = 0, serving_ = 0;
};
TurnLock libical_lock;

// The work allowance of one text: the caller's limits, and whether anything was left out.
struct Budget {
  const Limits& limits;
  bool cut = false;
  bool out_of_time() {
    if (std::chrono::steady_clock::now() < limits.deadline) return false;
    cut = true;
    return true;
  }
  // Lets readers of other calls have their turn with libical.
  void pause() {
    libical_lock.unlock();
    libical_lock.lock();
  }
};

std::string trim(std::string_view text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > max_file_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// The first line of a small metadata file, trimmed.
std::optional<std::string> read_meta(const fs::path& folder, const char* name) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / name, ec)) return std::nullopt;
  auto text = read_file(folder / name);
  if (!text) return std::nullopt;
  auto line = trim(std::string_view(*text).substr(0, text->find('\n')));
  if (line.empty()) return std::nullopt;
  return line;
}

bool hidden(const fs::path& path) {
  auto name = path.filename().string();
  return name.empty() || name[0] == '.';
}

bool is_ics(const fs::path& path) {
  auto ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ics";
}

std::vector<fs::path> entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    if (hidden(entry.path())) continue;
    std::error_code kind;
    bool wanted = folders ? entry.is_directory(kind) : entry.is_regular_file(kind) && is_ics(entry.path());
    if (wanted && !kind) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The folder with every link resolved; the path as given when that fails.
fs::path real_path(const fs::path& path) {
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  return ec ? path : real;
}

Calendar make_calendar(const fs::path& folder, const std::string& id, const std::string& source) {
  Calendar c;
  c.folder = folder;
  c.record.id = id;
  c.record.title = read_meta(folder, "displayname").value_or(folder.filename().string());
  if (auto color = read_meta(folder, "color")) c.record.srgb = parse_color(*color);
  c.record.source = source;
  return c;
}

// ---- iCalendar ----

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using component_ptr = std::unique_ptr<icalcomponent, ComponentFree>;

// How a time is to be read: in UTC, in a known zone, or on the local wall clock.
struct Zone {
  enum Kind { utc, zoned, local } kind = local;
  icaltimezone* zone = nullptr;
};

Zone zone_of(icalcomponent* calendar, icalproperty* prop, const icaltimetype& t) {
  if (icaltime_is_utc(t)) return {Zone::utc, nullptr};
  if (!prop) return {};
  icalparameter* param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
  const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
  if (!tzid || !*tzid) return {};
  icaltimezone* zone = icalcomponent_get_timezone(calendar, tzid);
  if (!zone) zone = icaltimezone_get_builtin_timezone(tzid);
  if (!zone) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
  // An unknown zone name reads as the local wall clock.
  if (!zone) return {};
  return {Zone::zoned, zone};
}

double local_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;  // mktime carries days past the month's end over
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

double to_seconds(const icaltimetype& t, const Zone& zone) {
  if (t.is_date) return local_seconds(t.year, t.month, t.day, 0, 0, 0);
  switch (zone.kind) {
    case Zone::utc: return static_cast<double>(icaltime_as_timet(t));
    case Zone::zoned: return static_cast<double>(icaltime_as_timet_with_zone(t, zone.zone));
    case Zone::local: break;
  }
  return local_seconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Whole days from one DATE to another.
int days_between(const icaltimetype& from, const icaltimetype& to) {
  icaltimetype a = from, b = to;
  a.is_date = b.is_date = 1;
  double diff = static_cast<double>(icaltime_as_timet(b)) - static_cast<double>(icaltime_as_timet(a));
  return static_cast<int>(std::lround(diff / 86400.0));
}

struct Timed {
  icaltimetype time;
  Zone zone;
  double seconds;
};

std::optional<Timed> read_time(icalcomponent* calendar, icalcomponent* event, icalproperty_kind kind) {
  icalproperty* prop = icalcomponent_get_first_property(event, kind);
  if (!prop) return std::nullopt;
  icaltimetype t = kind == ICAL_DTSTART_PROPERTY   ? icalproperty_get_dtstart(prop)
                   : kind == ICAL_DTEND_PROPERTY   ? icalproperty_get_dtend(prop)
                                                   : icalproperty_get_recurrenceid(prop);
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
  Zone zone = zone_of(calendar, prop, t);
  return Timed{t, zone, to_seconds(t, zone)};
}

// The length of each occurrence: whole days for all-day events, else seconds.
struct Length {
  int days = 0;
  double seconds = 0;
};

Length length_of(icalcomponent* calendar, icalcomponent* event, const Timed& start) {
  Length length;
  if (auto end = read_time(calendar, event, ICAL_DTEND_PROPERTY)) {
    if (start.time.is_date) {
      length.days = std::max(0, days_between(start.time, end->time));
    } else {
      length.seconds = std::max(0.0, end->seconds - start.seconds);
    }
    return length;
  }
  if (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    icaldurationtype d = icalproperty_get_duration(prop);
    if (!icaldurationtype_is_bad_duration(d) && !d.is_neg) {
      if (start.time.is_date) {
        length.days = static_cast<int>(d.weeks * 7 + d.days);
      } else {
        length.seconds = static_cast<double>(icaldurationtype_as_int(d));
      }
      return length;
    }
  }
  // No end: an all-day event lasts its day, a timed one is an instant.
  if (start.time.is_date) length.days = 1;
  return length;
}

double end_of(const icaltimetype& start, double start_seconds, const Length& length) {
  if (start.is_date) return local_seconds(start.year, start.month, start.day + length.days, 0, 0, 0);
  return start_seconds + length.seconds;
}

bool overlaps(double s, double e, double start, double end) {
  if (e == s) return s >= start && s < end;
  return s < end && e > start;
}

// ---- recurrence, expanded from the window on ----

// Wall-clock arithmetic on a time's fields alone (its zone kept aside), as libical steps rules.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t wall_seconds(const icaltimetype& t) {
  std::int64_t s = days_from_civil(t.year, t.month, t.day) * 86400;
  return t.is_date ? s : s + t.hour * 3600 + t.minute * 60 + t.second;
}

icaltimetype from_wall(std::int64_t seconds, const icaltimetype& like) {
  icaltimetype t = like;
  civil_from_days(floor_div(seconds, 86400), t.year, t.month, t.day);
  std::int64_t rest = seconds - floor_div(seconds, 86400) * 86400;
  t.hour = t.is_date ? 0 : static_cast<int>(rest / 3600);
  t.minute = t.is_date ? 0 : static_cast<int>(rest / 60 % 60);
  t.second = t.is_date ? 0 : static_cast<int>(rest % 60);
  t.is_daylight = 0;
  return t;
}

// An instant on the wall clock that `start` is read by.
std::int64_t wall_of(double seconds, const Timed& start) {
  // Years 1 to 9999: beyond them libical reads nothing anyway.
  auto t = static_cast<std::time_t>(std::clamp(std::floor(seconds), -62135596800.0, 253402300799.0));
  if (!start.time.is_date && start.zone.kind != Zone::local) {
    icaltimezone* zone = start.zone.kind == Zone::utc ? icaltimezone_get_utc_timezone() : start.zone.zone;
    return wall_seconds(icaltime_from_timet_with_zone(t, 0, zone));
  }
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return static_cast<std::int64_t>(t);
  return days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600 +
         tm.tm_min * 60 + tm.tm_sec;
}

// Seconds in one period of a rule's frequency; 0 for months and years, which vary.
std::int64_t period_seconds(icalrecurrencetype_frequency freq) {
  switch (freq) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    case ICAL_DAILY_RECURRENCE: return 86400;
    case ICAL_WEEKLY_RECURRENCE: return 7 * 86400;
    default: return 0;
  }
}

// The start of the period (of the rule's frequency) that holds `t`; weeks begin on `week_start`.
icaltimetype period_floor(icaltimetype t, icalrecurrencetype_frequency freq, icalrecurrencetype_weekday week_start) {
  switch (freq) {
    case ICAL_SECONDLY_RECURRENCE: return t;
    case ICAL_MINUTELY_RECURRENCE: t.second = 0; return t;
    case ICAL_HOURLY_RECURRENCE: t.second = t.minute = 0; return t;
    default: break;
  }
  t.second = t.minute = t.hour = 0;
  if (freq == ICAL_WEEKLY_RECURRENCE) {
    // Both count Sunday as 1.
    int first = week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : week_start;
    int back = (icaltime_day_of_week(t) - first + 7) % 7;
    return from_wall(wall_seconds(t) - back * 86400, t);
  }
  t.day = 1;
  if (freq == ICAL_YEARLY_RECURRENCE) t.month = 1;
  return t;
}

// The start of the n-th period after `base`, itself a period start.
icaltimetype period_after(const icaltimetype& base, icalrecurrencetype_frequency freq, std::int64_t n) {
  if (auto unit = period_seconds(freq)) return from_wall(wall_seconds(base) + n * unit, base);
  icaltimetype t = base;
  std::int64_t month = std::int64_t{base.year} * 12 + (base.month - 1) + (freq == ICAL_MONTHLY_RECURRENCE ? n : n * 12);
  t.year = static_cast<int>(floor_div(month, 12));
  t.month = static_cast<int>(month - floor_div(month, 12) * 12 + 1);
  return t;
}

// Whole periods from `base` to the wall time `wall` (negative before it).
std::int64_t periods_until(const icaltimetype& base, std::int64_t wall, icalrecurrencetype_frequency freq) {
  if (auto unit = period_seconds(freq)) return floor_div(wall - wall_seconds(base), unit);
  icaltimetype t = from_wall(wall, base);
  std::int64_t months = (std::int64_t{t.year} - base.year) * 12 + (t.month - base.month);
  return freq == ICAL_MONTHLY_RECURRENCE ? months : floor_div(months, 12);
}

// libical's iterator walks period by period until it finds an occurrence, and a rule that never
// matches keeps it walking for ever. So the rule is walked a slice of periods at a time, each
// slice closed by an UNTIL, from the window on (or from DTSTART when COUNT must count from it).
constexpr std::int64_t slice_periods = 4096;
// No slice spans more than a century, so that a large INTERVAL never leaves the years libical reads.
constexpr std::int64_t slice_days = 36524;

// Intervals of the rule in one slice.
std::int64_t slice_intervals(icalrecurrencetype_frequency freq, std::int64_t interval) {
  std::int64_t unit = period_seconds(freq);
  std::int64_t fit = unit ? slice_days * 86400 / (unit * interval)
                          : slice_days / 366 * 12 / (interval * (freq == ICAL_MONTHLY_RECURRENCE ? 1 : 12));
  return std::clamp<std::int64_t>(fit, 1, slice_periods);
}

// Adds the occurrences of one rule that may overlap [from, end) to `out`; false when the rule's
// budget ran out first.
bool expand_rule(icalrecurrencetype rule, const Timed& start, const Length& length, double from, double end,
                 Budget& budget, std::map<double, double>& out) {
  if (rule.freq == ICAL_NO_RECURRENCE) return true;
  icaltimetype first = start.time;
  if (start.zone.kind == Zone::zoned) first.zone = start.zone.zone;
  const int count = rule.count;
  // Counted here, so that the rule can be walked in slices.
  rule.count = 0;
  const std::int64_t interval = std::max<short>(1, rule.interval);
  const icaltimetype base = period_floor(first, rule.freq, rule.week_start);
  const std::int64_t unit = period_seconds(rule.freq);
  const bool fine = unit > 0 && unit < 86400;
  const bool has_until = !icaltime_is_null_time(rule.until);
  const double until = has_until ? to_seconds(rule.until, icaltime_is_utc(rule.until) ? Zone{Zone::utc} : start.zone) : 0;
  const double reach = length.seconds + length.days * 86400.0 + 2 * 86400.0;  // longest occurrence, zone shifts
  std::int64_t period = 0;  // in periods of the frequency, a multiple of the interval
  if (count == 0) {
    std::int64_t skip = floor_div(periods_until(base, wall_of(from - reach, start), rule.freq), interval) - 1;
    period = std::max<std::int64_t>(0, skip) * interval;
  }
  const std::int64_t slice_length = slice_intervals(rule.freq, interval) * interval;
  int made = 0;
  int kept = 0;
  long long steps = 0;
  for (;;) {
    if (steps >= budget.limits.rule_steps || budget.out_of_time()) return false;
    icaltimetype slice_start = period_after(base, rule.freq, period);
    icaltimetype slice_end = period_after(base, rule.freq, period + slice_length);
    if (to_seconds(slice_start, start.zone) >= end) return true;
    icalrecurrencetype slice = rule;
    bool last = has_until && until < to_seconds(slice_end, start.zone);
    if (!last) slice.until = from_wall(wall_seconds(slice_end) - (first.is_date ? 86400 : 1), first);
    icalrecur_iterator* it = nullptr;
    if (period > 0 && fine) {
      // libical's own start misplaces seconds, minutes and hours of an INTERVAL; a DTSTART moved on
      // by whole intervals, one before the slice, keeps them in step.
      it = icalrecur_iterator_new(slice, from_wall(wall_seconds(first) + (period - interval) * unit, first));
    } else {
      it = icalrecur_iterator_new(slice, first);
      if (it && period > 0) icalrecur_iterator_set_start(it, slice_start);
    }
    if (!it) return true;
    bool done = last;
    for (;;) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      if ((++steps & 1023) == 0 && (steps >= budget.limits.rule_steps || budget.out_of_time())) {
        icalrecur_iterator_free(it);
        return false;
      }
      // The moved DTSTART's own period belongs to the slice before.
      if (period > 0 && fine && wall_seconds(next) < wall_seconds(slice_start)) continue;
      if (count > 0 && ++made > count) {
        done = true;
        break;
      }
      next.is_date = start.time.is_date;
      double s = to_seconds(next, start.zone);
      if (s >= end) {
        done = true;
        break;
      }
      double e = end_of(next, s, length);
      if (e < from) continue;
      if (kept >= budget.limits.rule_occurrences) {
        icalrecur_iterator_free(it);
        return false;
      }
      if (out.emplace(s, e).second) ++kept;
    }
    icalrecur_iterator_free(it);
    if (done) return true;
    period += slice_length;
    steps += slice_length / interval;
    budget.pause();
  }
}

// Every occurrence start of a recurring event (DTSTART, rules, dates) that may overlap
// [from, end), minus the excluded dates, each with its own end.
std::map<double, double> occurrences(icalcomponent* calendar, icalcomponent* event, const Timed& start,
                                     const Length& length, double from, double end, Budget& budget) {
  std::map<double, double> out;
  out[start.seconds] = end_of(start.time, start.seconds, length);
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    if (!expand_rule(icalproperty_get_rrule(p), start, length, from, end, budget, out)) budget.cut = true;
    if (budget.out_of_time()) break;
  }
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
    if (!icaltime_is_null_time(rdate.time)) {
      double s = to_seconds(rdate.time, zone_of(calendar, p, rdate.time));
      out.emplace(s, end_of(rdate.time, s, length));
    } else if (!icalperiodtype_is_null_period(rdate.period)) {
      Zone zone = zone_of(calendar, p, rdate.period.start);
      double s = to_seconds(rdate.period.start, zone);
      double e = !icaltime_is_null_time(rdate.period.end)
                     ? to_seconds(rdate.period.end, zone)
                     : s + static_cast<double>(icaldurationtype_as_int(rdate.period.duration));
      out.emplace(s, std::max(s, e));
    }
  }
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    icaltimetype ex = icalproperty_get_exdate(p);
    if (icaltime_is_null_time(ex)) continue;
    out.erase(to_seconds(ex, zone_of(calendar, p, ex)));
  }
  return out;
}

bool cancelled(icalcomponent* event) { return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED; }

CalendarEventRecord record_of(icalcomponent* event, const std::string& calendar_id, double s, double e, bool all_day) {
  CalendarEventRecord r;
  const char* uid = icalcomponent_get_uid(event);
  if (uid && *uid) r.event_id = uid;
  const char* summary = icalcomponent_get_summary(event);
  r.title = summary ? summary : "";
  r.calendar_id = calendar_id;
  r.start_seconds = s;
  r.end_seconds = e;
  r.all_day = all_day;
  return r;
}

// One event (a master with its exceptions, all of one UID).
struct Series {
  icalcomponent* master = nullptr;
  std::vector<icalcomponent*> exceptions;
};

void read_series(icalcomponent* calendar, const Series& series, const std::string& calendar_id, double start,
                 double end, std::vector<CalendarEventRecord>& out, Budget& budget) {
  // Occurrences that an exception replaces or cancels, by their original start.
  std::vector<double> replaced;
  for (icalcomponent* ex : series.exceptions)
    if (auto rid = read_time(calendar, ex, ICAL_RECURRENCEID_PROPERTY)) replaced.push_back(rid->seconds);

  if (series.master && !cancelled(series.master)) {
    if (auto first = read_time(calendar, series.master, ICAL_DTSTART_PROPERTY)) {
      Length length = length_of(calendar, series.master, *first);
      for (auto [s, e] : occurrences(calendar, series.master, *first, length, start, end, budget)) {
        if (std::find(replaced.begin(), replaced.end(), s) != replaced.end()) continue;
        if (overlaps(s, e, start, end)) out.push_back(record_of(series.master, calendar_id, s, e, first->time.is_date));
      }
    }
  }
  for (icalcomponent* ex : series.exceptions) {
    if (cancelled(ex)) continue;
    auto first = read_time(calendar, ex, ICAL_DTSTART_PROPERTY);
    if (!first) first = read_time(calendar, ex, ICAL_RECURRENCEID_PROPERTY);
    if (!first) continue;
    Length length = length_of(calendar, ex, *first);
    // Without its own end an exception keeps the master's length.
    if (!icalcomponent_get_first_property(ex, ICAL_DTEND_PROPERTY) &&
        !icalcomponent_get_first_property(ex, ICAL_DURATION_PROPERTY) && series.master) {
      if (auto master_start = read_time(calendar, series.master, ICAL_DTSTART_PROPERTY))
        length = length_of(calendar, series.master, *master_start);
    }
    double s = first->seconds;
    double e = end_of(first->time, s, length);
    if (overlaps(s, e, start, end)) out.push_back(record_of(ex, calendar_id, s, e, first->time.is_date));
  }
}

void read_calendar(icalcomponent* calendar, const std::string& calendar_id, double start, double end,
                   std::vector<CalendarEventRecord>& out, Budget& budget) {
  std::vector<std::string> order;
  std::map<std::string, Series> by_uid;
  std::vector<Series> without_uid;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* uid = icalcomponent_get_uid(event);
    bool exception = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    if (!uid || !*uid) {
      Series alone;
      if (exception) {
        alone.exceptions.push_back(event);
      } else {
        alone.master = event;
      }
      without_uid.push_back(alone);
      continue;
    }
    auto [it, fresh] = by_uid.try_emplace(uid);
    if (fresh) order.push_back(uid);
    if (exception) {
      it->second.exceptions.push_back(event);
    } else if (!it->second.master) {
      it->second.master = event;
    }
  }
  for (const auto& uid : order) {
    if (budget.out_of_time()) return;
    read_series(calendar, by_uid[uid], calendar_id, start, end, out, budget);
  }
  for (const auto& series : without_uid) {
    if (budget.out_of_time()) return;
    read_series(calendar, series, calendar_id, start, end, out, budget);
  }
}

}  // namespace

std::optional<std::array<double, 3>> parse_color(std::string_view text) {
  std::string t = trim(text);
  if (t.empty() || t[0] != '#') return std::nullopt;
  std::string hex = t.substr(1);
  if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return std::nullopt;
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = std::stoi(hex.substr(i * 2, 2), nullptr, 16) / 255.0;
  return out;
}

std::vector<Calendar> scan(const fs::path& root) {
  struct Found {
    fs::path folder;
    std::string id, source;
    fs::path real;
  };
  const fs::path real_root = real_path(root);
  std::vector<Found> found;
  std::set<fs::path> not_calendars{real_root};  // the root and the account folders, where they really are
  for (const auto& folder : entries(root, true)) {
    auto name = folder.filename().string();
    auto inner = entries(folder, true);
    // A folder with sub-folders and no items of its own is an account holding calendars.
    if (!inner.empty() && entries(folder, false).empty()) {
      // A link back to the root (or to another account) holds nothing new.
      if (!not_calendars.insert(real_path(folder)).second) continue;
      std::string source = read_meta(folder, "displayname").value_or(name);
      for (const auto& calendar : inner)
        found.push_back({calendar, name + "/" + calendar.filename().string(), source, real_path(calendar)});
    } else {
      found.push_back({folder, name, "", real_path(folder)});
    }
  }
  // One calendar per real folder: the one found where it really is, else the first by id.
  std::map<fs::path, const Found*> chosen;
  for (const auto& f : found) {
    if (not_calendars.count(f.real)) continue;
    auto [it, fresh] = chosen.try_emplace(f.real, &f);
    auto in_place = [&](const Found* g) { return g->real == real_root / g->id; };
    if (!fresh && in_place(&f) && !in_place(it->second)) it->second = &f;
  }
  std::vector<Calendar> out;
  for (const auto& [real, f] : chosen) out.push_back(make_calendar(f->folder, f->id, f->source));
  std::sort(out.begin(), out.end(), [](const Calendar& a, const Calendar& b) { return a.record.id < b.record.id; });
  return out;
}

std::vector<fs::path> watched_folders(const fs::path& root) {
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  auto add = [&](const fs::path& folder) {
    if (seen.insert(real_path(folder)).second) out.push_back(folder);
  };
  add(root);
  for (const auto& folder : entries(root, true)) {
    add(folder);
    for (const auto& inner : entries(folder, true)) add(inner);
  }
  return out;
}

bool read_ics(std::string_view text, const std::string& calendar_id, double start, double end,
              std::vector<CalendarEventRecord>& out, const Limits& limits) {
  std::string owned(text.substr(0, text.find('\0')));
  bool cut_short = owned.size() < text.size();
  Budget budget{limits};
  std::lock_guard lock(libical_lock);
  icalerror_set_errors_are_fatal(0);
  component_ptr root(icalparser_parse_string(owned.c_str()));
  if (!root && cut_short) {
    // What came before the NUL byte lacks its ends: keep it up to its last complete event.
    std::string upper = owned;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    auto last = upper.rfind("END:VEVENT");
    if (last != std::string::npos) {
      owned = owned.substr(0, last + 10) + "\r\nEND:VCALENDAR\r\n";
      root.reset(icalparser_parse_string(owned.c_str()));
    }
  }
  // libical reports trouble through a global error code as well; a failed parse leaves no root.
  icalerror_clear_errno();
  if (!root) return true;
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    read_calendar(root.get(), calendar_id, start, end, out, budget);
    return !budget.cut;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
    read_calendar(c, calendar_id, start, end, out, budget);
  return !budget.cut;
}

std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids) {
  Limits limits;
  limits.deadline = std::chrono::steady_clock::now() + read_time_limit;
  return read_events(calendars, start, end, ids, limits);
}

std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids, const Limits& limits) {
  std::vector<CalendarEventRecord> out;
  std::vector<fs::path> files;
  std::vector<const Calendar*> owners;
  for (const auto& calendar : calendars) {
    if (std::find(ids.begin(), ids.end(), calendar.record.id) == ids.end()) continue;
    for (auto& file : entries(calendar.folder, false)) {
      files.push_back(std::move(file));
      owners.push_back(&calendar);
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::chrono::steady_clock::now() >= limits.deadline) {
      std::cerr << "Dovrane calendar: read time limit reached; " << files[i].string() << " and "
                << files.size() - i - 1 << " later files left out" << std::endl;
      break;
    }
    auto text = read_file(files[i]);
    if (!text) continue;
    if (!read_ics(*text, owners[i]->record.id, start, end, out, limits))
      std::cerr << "Dovrane calendar: " << files[i].string()
                << ": over the read limits; occurrences beyond them left out" << std::endl;
  }
  return out;
}

}  // namespace dovrane::platform::vdir
