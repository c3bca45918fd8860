// The release check of the updater settings, the texts, and the update manifest.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "updater.hpp"

namespace dovrane::updater {

std::string dangerous_key_text(std::string_view key) { return std::string(key) + " is not allowed in a release"; }
std::string unavailable_text(std::string_view why) { return "updater unavailable: " + std::string(why); }
std::string check_failed_text(std::string_view why) { return "update check failed: " + std::string(why); }
std::string refused_text(std::string_view version, std::string_view why) {
  return "update " + std::string(version) + " refused: " + std::string(why);
}
std::string install_failed_text(std::string_view why) { return "update could not be installed: " + std::string(why); }

// Returns the text of the first rule that fails, or nothing when the section passes. Builds that
// are not releases are not checked at all.
std::optional<std::string> check_config(const Json* section, bool release) {
  if (!release) return std::nullopt;
  if (!section || !section->is_object()) return std::string(no_configuration_text);
  auto pubkey = section->find("pubkey");
  if (pubkey == section->end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty())
    return std::string(no_pubkey_text);
  std::vector<std::string> keys;
  for (auto it = section->begin(); it != section->end(); ++it) keys.push_back(it.key());
  // With several offending keys, sorting makes the reported one independent of their order in the
  // section.
  std::sort(keys.begin(), keys.end());  // std::string compares by byte
  for (const auto& key : keys) {
    if (key.rfind("dangerous", 0) != 0) continue;
    const Json& value = section->at(key);
    // Only the literal false is accepted: null, 0 and the string "false" are all reported.
    if (!(value.is_boolean() && value.get<bool>() == false)) return dangerous_key_text(key);
  }
  auto endpoints = section->find("endpoints");
  if (endpoints == section->end() || !endpoints->is_array()) return std::string(no_endpoint_text);
  // An empty list would pass the loop below without a single test, so it is refused here.
  if (endpoints->empty()) return std::string(endpoints_https_text);
  for (const auto& e : *endpoints)
    if (!e.is_string() || e.get_ref<const std::string&>().rfind("https://", 0) != 0)
      return std::string(endpoints_https_text);
  return std::nullopt;
}

Json updater_section(const Config& config) { return config.updater.section; }

// Fixed when the program is built, not read from the running machine.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

namespace {

// A range that runs past the end gives false instead of reading beyond the text.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Does no checking of its own: digits must already have accepted the same range.
int number(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// RFC 3339 date-time: "2024-05-01T12:00:00Z", with optional fraction and a numeric offset.
bool date_time(std::string_view s) {
  // The length test comes before the first direct index. Twenty characters is the least possible:
  // 19 for the date and time up to the seconds, and one for "Z".
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2))
    return false;
  int month = number(s, 5, 2), day = number(s, 8, 2), hour = number(s, 11, 2), minute = number(s, 14, 2),
      second = number(s, 17, 2);
  // Second 60 is let through because RFC 3339 allows for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  // Index 19 is the first character after the seconds, where either a fraction or the zone must
  // start.
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot needs at least one digit after it, so "12:00:00.Z" is refused.
    if (i == start) return false;
  }
  // The zone has to end the text; anything after it makes the whole value invalid.
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  // A numeric offset is exactly six characters, such as "+02:00". The length is compared first, so
  // the index of the colon is within the text.
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    return i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2) &&
           number(s, i + 1, 2) <= 23 && number(s, i + 4, 2) <= 59;
  return false;
}

}  // namespace

// Returns the release for the given platform, or a message for the first thing found wrong.
// Unknown fields are ignored.
std::variant<Release, std::string> parse_manifest(std::string_view body, std::string_view platform) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value that
  // the next line tests.
  Json m = Json::parse(body.begin(), body.end(), nullptr, false);
  if (m.is_discarded()) return std::string("the manifest is not JSON");
  if (!m.is_object()) return std::string("the manifest is not a JSON object");
  Release r;
  auto version = m.find("version");
  if (version == m.end() || !version->is_string()) return std::string("the manifest has no version");
  r.version = version->get<std::string>();
  if (!parse_semver(r.version)) return "the manifest's version " + r.version + " is not a semantic version";
  // A null in notes or pub_date counts as absent, while any other wrong type fails the whole
  // manifest.
  if (auto notes = m.find("notes"); notes != m.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::string("the manifest's notes are not text");
    r.notes = notes->get<std::string>();
  }
  if (auto date = m.find("pub_date"); date != m.end() && !date->is_null()) {
    if (!date->is_string() || !date_time(date->get_ref<const std::string&>()))
      return std::string("the manifest's pub_date is not a date-time");
    r.pub_date = date->get<std::string>();
  }
  // Without a "platforms" field, url and signature are read from the top level of the manifest.
  // Once that field exists only the platform's own entry counts: a missing entry is an error and
  // does not fall back to the top level.
  const Json* entry = &m;
  if (auto platforms = m.find("platforms"); platforms != m.end()) {
    if (!platforms->is_object()) return std::string("the manifest's platforms are not an object");
    auto it = platforms->find(std::string(platform));
    if (it == platforms->end()) return "the manifest has no release for " + std::string(platform);
    if (!it->is_object()) return "the manifest's release for " + std::string(platform) + " is not an object";
    // The pointer refers into m, which must stay alive and unchanged until url and signature have
    // been copied out.
    entry = &*it;
  }
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty())
    return std::string("the release has no url");
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty())
    return std::string("the release has no signature");
  r.url = url->get<std::string>();
  r.signature = signature->get<std::string>();
  return r;
}

}  // namespace dovrane::updater
