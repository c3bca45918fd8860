// The system's clock and week conventions (24-hour clock, first weekday) from ICU, for the process
// locale, read anew on every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dovrane {

class Shell;

struct SystemFormats {
  bool hour24 = false;
  int first_weekday = 1;  // 1 = Sunday
  bool operator==(const SystemFormats&) const = default;
};

namespace formats {

// A best pattern for "j" is a 24-hour one when it has no "a" anywhere (quoted literals included).
bool hour24_from_pattern(std::string_view pattern);

// The ICU locale id for a POSIX locale name such as "de_DE.UTF-8", "sr_RS@latin" or "C".
std::string icu_locale_id(std::string_view posix);

// The process locale for time formats: LC_ALL, else LC_TIME, else LANG (first one set and not empty).
std::string process_locale();

std::optional<SystemFormats> formats_for(const std::string& icu_locale);

// {"hour24", "firstWeekday"} or null.
nlohmann::ordered_json to_json(const std::optional<SystemFormats>& formats);

}  // namespace formats

std::optional<SystemFormats> system_formats();

void install_formats(Shell& shell);

}  // namespace dovrane
