// System formats from ICU's pattern generator and calendar.
#include <cstdlib>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include "formats.hpp"
#include "lib.hpp"

namespace dovrane {

namespace formats {

// Examples: "h a" is a 12-hour pattern, "HH" and "HH 'Uhr'" are 24-hour ones.
bool hour24_from_pattern(std::string_view pattern) { return pattern.find('a') == std::string_view::npos; }

std::string icu_locale_id(std::string_view posix) {
  // The name ends at the codeset or the modifier, whichever comes first; with neither, the whole
  // text is the name.
  auto name = posix.substr(0, posix.find_first_of(".@"));
  std::string_view modifier;
  if (auto at = posix.find('@'); at != std::string_view::npos) modifier = posix.substr(at + 1);
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  std::string id(name);
  // Of the POSIX modifiers only the script ones change the formats; "@euro" and the like do not.
  std::string_view script = modifier == "latin" ? "Latn" : modifier == "cyrillic" ? "Cyrl" : "";
  if (!script.empty()) {
    // ICU expects the script between language and region: "sr_RS@latin" splits into "sr" and "_RS"
    // and becomes "sr_Latn_RS". Without a region, "sr@latin" becomes "sr_Latn".
    auto underscore = id.find('_');
    auto language = id.substr(0, underscore);
    auto rest = underscore == std::string::npos ? std::string() : id.substr(underscore);
    id = language + "_" + std::string(script) + rest;
  }
  return id;
}

std::string process_locale() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, so the search goes on to the next one.
    if (value != nullptr && *value != '\0') return icu_locale_id(value);
  }
  return icu_locale_id("C");
}

std::optional<SystemFormats> formats_for(const std::string& icu_locale) {
  icu::Locale locale(icu_locale.c_str());
  if (locale.isBogus()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return std::nullopt;
  // "j" asks ICU for the hour format the locale prefers, with its day-period marker if it uses
  // one.
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
  if (U_FAILURE(status) || pattern.isEmpty()) return std::nullopt;
  std::string text;
  pattern.toUTF8String(text);

  // ICU calls do nothing when handed a failed status, and warnings may linger in it, so the second
  // half starts from a fresh one.
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || !calendar) return std::nullopt;
  // ICU numbers the days from Sunday as 1 to Saturday as 7, which is the numbering of
  // first_weekday, so no shift is needed.
  int first = static_cast<int>(calendar->getFirstDayOfWeek(status));
  if (U_FAILURE(status) || first < 1 || first > 7) return std::nullopt;
  return SystemFormats{hour24_from_pattern(text), first};
}

nlohmann::ordered_json to_json(const std::optional<SystemFormats>& formats) {
  // Null keeps "could not be determined" apart from the default values of the struct.
  if (!formats) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["hour24"] = formats->hour24;
  out["firstWeekday"] = formats->first_weekday;
  return out;
}

}  // namespace formats

std::optional<SystemFormats> system_formats() { return formats::formats_for(formats::process_locale()); }

}  // namespace dovrane


namespace dovrane {

void install_formats(Shell& shell) {
  shell.handle("system_formats", [](Shell&, const Call&) { return Outcome(formats::to_json(system_formats())); });
}

}  // namespace dovrane
