// The calendar store's read of a window (rules expanded, exceptions applied) against a baseline
// that parses the same files and reads each event's own times with no expansion. Both run here,
// side by side, on generated files: a tree of 1,500 calendars and one large calendar file.
#include <libical/ical.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk.calendar_vdir.hpp"

namespace fs = std::filesystem;
using namespace dovrane::platform;

namespace {

// An odd number, so median_ms can take the sorted time at index rounds / 2, which is 2 here, as a
// true middle value.
constexpr int rounds = 5;
// A Monday. The zone below changes its offset on the last Sunday of March, so Berlin stays at
// +01:00 through the whole measured week.
const double week_start = 1710115200;  // 2024-03-11T00:00Z
// Exclusive end: 1710115200 + 604800 = 1710720000.
const double week_end = week_start + 7 * 86400;

const char* zone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n";

// One event in the shapes an exported calendar holds: single, weekly with exceptions, daily, monthly, all-day.
std::string event(int n) {
  char day[16];
  // The remainders keep dates valid and spread: years 2018 to 2024, months 1 to 12, and days 1 to
  // 28, which exist in every month. For n = 13 this gives 2024, month 2, day 14, so "20240214";
  // eight digits and the terminator fit the buffer.
  std::snprintf(day, sizeof day, "2%03d%02d%02d", 18 + n % 7, 1 + n % 12, 1 + n % 28);
  std::ostringstream e;
  e << "BEGIN:VEVENT\r\nUID:event-" << n << "@bench\r\nSUMMARY:Meeting " << n << "\r\nDESCRIPTION:Agenda for meeting "
    << n << ", with a line of text as exports carry.\r\nLOCATION:Room " << n % 40 << "\r\n";
  switch (n % 5) {
    case 0: e << "DTSTART;TZID=Europe/Berlin:" << day << "T100000\r\nDTEND;TZID=Europe/Berlin:" << day << "T110000\r\n"; break;
    case 1:
      // The EXDATE repeats DTSTART to the second and in the same zone, so it takes out the series'
      // own first time and the store has an exception to apply.
      e << "DTSTART;TZID=Europe/Berlin:" << day << "T093000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"
        << "EXDATE;TZID=Europe/Berlin:" << day << "T093000\r\n";
      break;
    case 2: e << "DTSTART:" << day << "T070000Z\r\nDURATION:PT15M\r\nRRULE:FREQ=DAILY;INTERVAL=2\r\n"; break;
    // COUNT bounds this series to 40 monthly times. One begun in 2018 has run out in 2021, while
    // one begun in 2023 still reaches the measured week on 12 March 2024, its second Tuesday.
    case 3: e << "DTSTART;TZID=Europe/Berlin:" << day << "T140000\r\nDURATION:PT1H\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=40\r\n"; break;
    default: e << "DTSTART;VALUE=DATE:" << day << "\r\nDTEND;VALUE=DATE:" << day << "\r\nRRULE:FREQ=YEARLY\r\n"; break;
  }
  return e.str() + "END:VEVENT\r\n";
}

// Holds the events numbered first to first + count - 1. The number goes into the UID, so callers
// that pass separate ranges get separate UIDs.
std::string calendar_text(int first, int count) {
  std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n") + zone;
  for (int i = first; i < first + count; ++i) text += event(i);
  return text + "END:VCALENDAR\r\n";
}

// An event time as seconds, in the zone its TZID names in the file (as the store reads it).
double seconds_of(icalcomponent* root, icalproperty* prop, icaltimetype t) {
  // An event written with DURATION has no DTEND property, so prop can be null here; that and a
  // missing TZID both leave the zone null.
  icalparameter* tzid = prop ? icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER) : nullptr;
  icaltimezone* zone = tzid ? icalcomponent_get_timezone(root, icalparameter_get_tzid(tzid)) : nullptr;
  // With a zone the clock fields are converted from it, so 10:00 in Berlin in winter becomes
  // 09:00Z. Without one they are counted as if they were UTC.
  return static_cast<double>(zone ? icaltime_as_timet_with_zone(t, zone) : icaltime_as_timet(t));
}

// The baseline: the same files parsed, each event's own start and end read in its zone, nothing
// expanded.
std::size_t read_plain(const std::vector<fs::path>& files) {
  std::size_t seen = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    icalcomponent* root = icalparser_parse_string(text.str().c_str());
    // A file that does not parse is skipped, and there is nothing to free for it.
    if (!root) continue;
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
      icaltimetype start = icalcomponent_get_dtstart(e);
      icaltimetype end = icalcomponent_get_dtend(e);
      const char* summary = icalcomponent_get_summary(e);
      double s = seconds_of(root, icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY), start);
      double t = seconds_of(root, icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY), end);
      // Keeps events that overlap the half-open week: one ending exactly at week_start or starting
      // exactly at week_end is left out. The summary belongs to the component tree, so it is used
      // before the tree is freed.
      if (summary && s <= t && t > week_start && s < week_end) ++seen;
    }
    icalcomponent_free(root);
  }
  return seen;
}

// Times the work with a clock that does not jump when the system time is set, and returns the
// middle round. Rounds of 9, 4, 5, 4 and 6 ms sort to 4, 4, 5, 6, 9 and give 5, so one slow first
// round does not move the result.
double median_ms(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto t = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[rounds / 2];
}

void compare(const char* what, const fs::path& root, double target) {
  std::vector<std::string> ids;
  std::vector<fs::path> files;
  // Identifiers and file paths are gathered before any timing starts. The baseline is handed the
  // finished file list.
  for (const auto& c : vdir::scan(root)) {
    ids.push_back(c.record.id);
    for (const auto& f : fs::directory_iterator(c.folder))
      if (f.path().extension() == ".ics") files.push_back(f.path());
  }
  std::size_t meetings = 0;
  // The scan is inside the timed work, so the store's figure covers finding the calendars as well
  // as reading them.
  double store = median_ms([&] { meetings = vdir::read_events(vdir::scan(root), week_start, week_end, ids).size(); });
  double plain = median_ms([&] { read_plain(files); });
  // The target is printed beside the ratio and not enforced: 30 ms against 20 ms prints 1.50, and
  // the exit status stays the same whatever the ratio.
  std::printf("events_between, %s (%zu meetings in a week): %.1f ms; baseline read with no expansion %.1f ms; "
              "ratio %.2f (target at most %.1f)\n",
              what, meetings, store, plain, store / plain, target);
}

}  // namespace

int main() {
  // The process id keeps the generated files of two runs at the same time apart.
  fs::path root = fs::temp_directory_path() / ("dovrane-bench-calendar-" + std::to_string(getpid()));
  fs::path tree = root / "tree", large = root / "large";
  for (int c = 0; c < 1500; ++c) {
    // Every third calendar sits one level deeper, under an account folder, so the scan meets both
    // layouts: 12 goes to account-2/cal-12 and 13 straight to cal-13.
    fs::path folder = c % 3 == 0 ? tree / ("account-" + std::to_string(c % 10)) / ("cal-" + std::to_string(c))
                                 : tree / ("cal-" + std::to_string(c));
    fs::create_directories(folder);
    // Calendar c gets events 2c and 2c + 1, so the tree holds events 0 to 2999, the same ones as
    // the large file. The temporary stream closes at the end of the statement, which puts the text
    // on disk before compare reads it.
    for (int f = 0; f < 2; ++f) std::ofstream(folder / ("item-" + std::to_string(f) + ".ics")) << calendar_text(c * 2 + f, 1);
  }
  fs::create_directories(large / "export");
  std::ofstream(large / "export" / "calendar.ics") << calendar_text(0, 3000);
  compare("1,500 calendars of two files", tree, 2.0);
  compare("one file of 3,000 events", large, 10.0);
  fs::remove_all(root);
}
