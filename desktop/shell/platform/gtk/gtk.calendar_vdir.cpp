// Reading the vdir calendar tree with libical.
#include "gtk.calendar_vdir.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace dovrane::platform::vdir {

namespace fs = std::filesystem;

namespace {

// libical keeps process-wide zone tables that are not safe to fill from two threads at once.
std::mutex libical_mutex;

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

// Every occurrence start of a recurring event (DTSTART, rules, dates) before `end`, minus the
// excluded dates, each with its own end.
std::map<double, double> occurrences(icalcomponent* calendar, icalcomponent* event, const Timed& start,
                                     const Length& length, double end) {
  std::map<double, double> out;
  out[start.seconds] = end_of(start.time, start.seconds, length);
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    // With its zone attached, the rule's UNTIL (often in UTC) is compared at the right instant.
    icaltimetype first = start.time;
    if (start.zone.kind == Zone::zoned) first.zone = start.zone.zone;
    icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
    if (!it) continue;
    for (int n = 0; n < max_occurrences; ++n) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      next.is_date = start.time.is_date;
      double s = to_seconds(next, start.zone);
      if (s >= end) break;
      out.emplace(s, end_of(next, s, length));
    }
    icalrecur_iterator_free(it);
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
                 double end, std::vector<CalendarEventRecord>& out) {
  // Occurrences that an exception replaces or cancels, by their original start.
  std::vector<double> replaced;
  for (icalcomponent* ex : series.exceptions)
    if (auto rid = read_time(calendar, ex, ICAL_RECURRENCEID_PROPERTY)) replaced.push_back(rid->seconds);

  if (series.master && !cancelled(series.master)) {
    if (auto first = read_time(calendar, series.master, ICAL_DTSTART_PROPERTY)) {
      Length length = length_of(calendar, series.master, *first);
      for (auto [s, e] : occurrences(calendar, series.master, *first, length, end)) {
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
                   std::vector<CalendarEventRecord>& out) {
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
  for (const auto& uid : order) read_series(calendar, by_uid[uid], calendar_id, start, end, out);
  for (const auto& series : without_uid) read_series(calendar, series, calendar_id, start, end, out);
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
  std::vector<Calendar> out;
  for (const auto& folder : entries(root, true)) {
    auto name = folder.filename().string();
    auto inner = entries(folder, true);
    // A folder with sub-folders and no items of its own is an account holding calendars.
    if (!inner.empty() && entries(folder, false).empty()) {
      std::string source = read_meta(folder, "displayname").value_or(name);
      for (const auto& calendar : inner) out.push_back(make_calendar(calendar, name + "/" + calendar.filename().string(), source));
    } else {
      out.push_back(make_calendar(folder, name, ""));
    }
  }
  std::sort(out.begin(), out.end(), [](const Calendar& a, const Calendar& b) { return a.record.id < b.record.id; });
  return out;
}

std::vector<fs::path> watched_folders(const fs::path& root) {
  std::vector<fs::path> out{root};
  for (const auto& folder : entries(root, true)) {
    out.push_back(folder);
    for (const auto& inner : entries(folder, true)) out.push_back(inner);
  }
  return out;
}

void read_ics(std::string_view text, const std::string& calendar_id, double start, double end,
              std::vector<CalendarEventRecord>& out) {
  std::string owned(text);
  std::lock_guard lock(libical_mutex);
  icalerror_set_errors_are_fatal(0);
  component_ptr root(icalparser_parse_string(owned.c_str()));
  // libical reports trouble through a global error code as well; a failed parse leaves no root.
  icalerror_clear_errno();
  if (!root) return;
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    read_calendar(root.get(), calendar_id, start, end, out);
    return;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
    read_calendar(c, calendar_id, start, end, out);
}

std::vector<CalendarEventRecord> read_events(const std::vector<Calendar>& calendars, double start, double end,
                                             const std::vector<std::string>& ids) {
  std::vector<CalendarEventRecord> out;
  for (const auto& calendar : calendars) {
    if (std::find(ids.begin(), ids.end(), calendar.record.id) == ids.end()) continue;
    for (const auto& file : entries(calendar.folder, false)) {
      auto text = read_file(file);
      if (!text) continue;
      read_ics(*text, calendar.record.id, start, end, out);
    }
  }
  return out;
}

}  // namespace dovrane::platform::vdir
