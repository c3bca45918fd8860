// Versions, the release check of the settings and the manifest.
#include <gtest/gtest.h>

#include "updater.hpp"

namespace dovrane::updater {
namespace {

// A text that does not parse is recorded as a failure naming it, and the test then goes on with a
// default SemVer instead of reading an empty optional.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemVer{});
}

TEST(UpdaterVersions, PrecedenceFollowsSemanticVersioning) {
  // Each version is lower than the next one.
  const char* ordered[] = {"0.9.9",         "1.0.0-0",      "1.0.0-2",       "1.0.0-10",    "1.0.0-alpha",
                           "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11",
                           "1.0.0-rc.1",    "1.0.0",        "1.0.1",         "1.1.0",       "1.10.0",
                           "2.0.0",         "10.0.0",       "18446744073709551615.0.0"};
  // Comparing i with every later j, and in both directions, also proves that the order is
  // transitive and symmetric, which neighbours alone would not. The 18 versions give 153 pairs.
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    EXPECT_EQ(compare_versions(v(ordered[i]), v(ordered[i])), 0) << ordered[i];
    for (std::size_t j = i + 1; j < std::size(ordered); ++j) {
      EXPECT_LT(compare_versions(v(ordered[i]), v(ordered[j])), 0) << ordered[i] << " < " << ordered[j];
      EXPECT_GT(compare_versions(v(ordered[j]), v(ordered[i])), 0) << ordered[j] << " > " << ordered[i];
    }
  }
}

TEST(UpdaterVersions, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare_versions(v("1.2.3+build.7"), v("1.2.3")), 0);
  EXPECT_EQ(compare_versions(v("1.2.3-rc.1+a"), v("1.2.3-rc.1+b")), 0);
  // The build texts would sort the other way round, "zzz" after "aaa", so the result can only come
  // from the pre-release: 1.2.3-rc.1 is below 1.2.3.
  EXPECT_LT(compare_versions(v("1.2.3-rc.1+zzz"), v("1.2.3+aaa")), 0);
}

TEST(UpdaterVersions, LongNumericPreReleaseIdentifiersCompareByValue) {
  // Both numbers are above 2^64-1, so they cannot be compared as 64-bit integers. Comparing them
  // character by character fails too, as "9" sorts after "1". The first has one digit fewer and is
  // therefore smaller.
  EXPECT_LT(compare_versions(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")), 0);
  // A numeric identifier ranks below one with letters, and one too long for an integer must still
  // count as numeric.
  EXPECT_LT(compare_versions(v("1.0.0-99999999999999999999"), v("1.0.0-a")), 0);
}

// The rules run in a fixed order: a section that is an object, then the public key, then the
// dangerous keys, then the endpoints. Cases with two faults pin that order: {"endpoints":"x"} has
// no key and no usable endpoints, and the answer names the key.
TEST(UpdaterSettings, ReleaseCheckAnswersTheFirstFailingRule) {
  const Json good = Json::parse(R"({"endpoints":["https://example.org/latest.json"],"pubkey":"a2V5",
                                   "requireSignedVersion":true})");
  // Each case works on its own copy of the good section. In a merge patch a null removes the key,
  // so {"pubkey":null} tests a missing key and not a null one.
  auto with = [&](const char* patch) {
    Json s = good;
    s.merge_patch(Json::parse(patch));
    return s;
  };
  struct Case {
    const char* name;
    // An empty optional stands for no section at all, while Json(nullptr) is a section that is
    // present but null. Both must give the same answer.
    std::optional<Json> section;
    // Empty means the section is accepted.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"good", good, std::nullopt},
      {"missing", std::nullopt, "no updater configuration"},
      {"not an object", Json::array({1}), "no updater configuration"},
      {"null", Json(nullptr), "no updater configuration"},
      {"no pubkey", with(R"({"pubkey":null})"), "no update public key"},
      {"pubkey number", with(R"({"pubkey":7})"), "no update public key"},
      {"pubkey empty", with(R"({"pubkey":""})"), "no update public key"},
      {"pubkey before endpoints", Json::parse(R"({"endpoints":"x"})"), "no update public key"},
      {"dangerous true", with(R"({"dangerousInsecureTransportProtocol":true})"),
       "dangerousInsecureTransportProtocol is not allowed in a release"},
      {"dangerous false", with(R"({"dangerousInsecureTransportProtocol":false})"), std::nullopt},
      {"dangerous string false", with(R"({"dangerousAcceptInvalidCerts":"false"})"),
       "dangerousAcceptInvalidCerts is not allowed in a release"},
      {"dangerous null", [&] {
         Json s = good;
         s["dangerousAcceptInvalidHostnames"] = nullptr;  // a merge patch would drop it
         return s;
       }(),
       "dangerousAcceptInvalidHostnames is not allowed in a release"},
      {"dangerous in byte order", with(R"({"dangerousZ":1,"dangerousA":0,"dangerousB":false})"),
       "dangerousA is not allowed in a release"},
      {"upper-case D is another key", with(R"({"DangerousX":true})"), std::nullopt},
      {"dangerous before endpoints", Json::parse(R"({"pubkey":"k","dangerousX":true})"),
       "dangerousX is not allowed in a release"},
      {"no endpoints", Json::parse(R"({"pubkey":"k"})"), "no update endpoint"},
      {"endpoints not an array", with(R"({"endpoints":"https://example.org"})"), "no update endpoint"},
      {"endpoints empty", with(R"({"endpoints":[]})"), "update endpoints must be https"},
      {"endpoint http", with(R"({"endpoints":["http://example.org/latest.json"]})"), "update endpoints must be https"},
      {"second endpoint http", with(R"({"endpoints":["https://a.org/l.json","http://b.org/l.json"]})"),
       "update endpoints must be https"},
      {"endpoint upper-case scheme", with(R"({"endpoints":["HTTPS://a.org/l.json"]})"), "update endpoints must be https"},
      {"endpoint not text", with(R"({"endpoints":[1]})"), "update endpoints must be https"},
  };
  for (const auto& c : cases) {
    // check_config takes a pointer, with null for an absent section. It points into the case,
    // which outlives the call.
    const Json* section = c.section ? &*c.section : nullptr;
    EXPECT_EQ(check_config(section, true), c.want) << c.name;
    EXPECT_EQ(check_config(section, false), std::nullopt) << c.name;  // only a release is checked
  }
}

TEST(UpdaterSettings, SectionFromTheConfiguration) {
  // The generated configuration carries the whole section, so keys the shell does not model still
  // meet the release check.
  Config c;
  c.updater.section = Json::parse(
      R"({"endpoints":["https://example.org/desktop/mac/latest.json"],"pubkey":"cHVi","requireSignedVersion":true})");
  // The result is a value of its own, so a later change to the configuration shows up only after
  // updater_section is called again, as below.
  Json s = updater_section(c);
  EXPECT_EQ(s["endpoints"], Json::array({"https://example.org/desktop/mac/latest.json"}));
  EXPECT_EQ(s["pubkey"], "cHVi");
  EXPECT_EQ(check_config(&s, true), std::nullopt);
  c.updater.section["dangerousInsecureTransportProtocol"] = true;
  s = updater_section(c);
  EXPECT_EQ(check_config(&s, true), "dangerousInsecureTransportProtocol is not allowed in a release");
}

TEST(UpdaterManifest, ReadsThePlatformFormAndTheFlatForm) {
  // The mac entry comes first and has a different url and signature, so taking the first entry
  // instead of the one for the requested platform would fail the checks below.
  auto platforms = parse_manifest(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2024-05-01T12:30:00Z",
      "platforms":{"darwin-x86_64":{"url":"https://h/mac.tar.gz","signature":"mac"},
                   "linux-x86_64":{"url":"https://h/linux.tar.gz","signature":"sig"}}})",
                                  "linux-x86_64");
  // The text after << is evaluated only when the assertion fails. The variant then holds the
  // string, so std::get does not throw.
  ASSERT_TRUE(std::holds_alternative<Release>(platforms)) << std::get<std::string>(platforms);
  const Release& p = std::get<Release>(platforms);
  EXPECT_EQ(p.version, "1.2.0");
  EXPECT_EQ(p.url, "https://h/linux.tar.gz");
  EXPECT_EQ(p.signature, "sig");
  EXPECT_EQ(p.notes, "Fixes");
  EXPECT_EQ(p.pub_date, "2024-05-01T12:30:00Z");

  // Without a platforms object, url and signature are read from the top level. Absent notes and
  // pub_date stay empty optionals and do not become empty strings.
  auto flat = parse_manifest(R"({"version":"2.0.0-beta.1","url":"https://h/a.tar.gz","signature":"s"})", "linux-x86_64");
  ASSERT_TRUE(std::holds_alternative<Release>(flat));
  EXPECT_EQ(std::get<Release>(flat).url, "https://h/a.tar.gz");
  EXPECT_EQ(std::get<Release>(flat).notes, std::nullopt);
  EXPECT_EQ(std::get<Release>(flat).pub_date, std::nullopt);
}

TEST(UpdaterManifest, RefusesWhatItCannotUse) {
  struct Case {
    const char* body;
    const char* want;
  };
  // A value of the wrong type counts as missing for version, but has its own text for notes and
  // platforms. A platforms value that is not an object is refused even when a usable url and
  // signature stand beside it, so there is no fall back to the flat form. An empty signature
  // counts as none. Dates are checked for range as well as shape, hence month 13.
  const Case cases[] = {
      {"not json", "the manifest is not JSON"},
      {"[1]", "the manifest is not a JSON object"},
      {R"({"url":"https://h/a","signature":"s"})", "the manifest has no version"},
      {R"({"version":1,"url":"https://h/a","signature":"s"})", "the manifest has no version"},
      {R"({"version":"v1.0.0","url":"https://h/a","signature":"s"})",
       "the manifest's version v1.0.0 is not a semantic version"},
      {R"({"version":"1.0","url":"https://h/a","signature":"s"})", "the manifest's version 1.0 is not a semantic version"},
      {R"({"version":"1.0.0","notes":5,"url":"https://h/a","signature":"s"})", "the manifest's notes are not text"},
      {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://h/a","signature":"s"})",
       "the manifest's pub_date is not a date-time"},
      {R"({"version":"1.0.0","pub_date":"2024-13-01T00:00:00Z","url":"https://h/a","signature":"s"})",
       "the manifest's pub_date is not a date-time"},
      {R"({"version":"1.0.0","platforms":[],"url":"https://h/a","signature":"s"})",
       "the manifest's platforms are not an object"},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"s"}}})",
       "the manifest has no release for linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://h/a"}})",
       "the manifest's release for linux-x86_64 is not an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "the release has no url"},
      {R"({"version":"1.0.0","signature":"s"})", "the release has no url"},
      {R"({"version":"1.0.0","url":"https://h/a"})", "the release has no signature"},
      {R"({"version":"1.0.0","url":"https://h/a","signature":""})", "the release has no signature"},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.body, "linux-x86_64");
    // The string alternative carries the reason for the refusal. ASSERT ends the whole test here,
    // because std::get on a Release would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.body;
    EXPECT_EQ(std::get<std::string>(r), c.want) << c.body;
  }
}

TEST(UpdaterManifest, DateTimesWithFractionsAndOffsets) {
  // A fraction, a numeric offset and a lower-case "t" are accepted.
  for (const char* ok : {"2024-05-01T12:30:00.123Z", "2024-05-01T12:30:00+09:00", "2024-05-01t12:30:00-00:30"}) {
    // The raw string ends with the opening quote of pub_date, so the closing quote and brace are
    // added after the value.
    std::string body = std::string(R"({"version":"1.0.0","url":"https://h/a","signature":"s","pub_date":")") + ok + "\"}";
    EXPECT_TRUE(std::holds_alternative<Release>(parse_manifest(body, "linux-x86_64"))) << ok;
  }
  // The faults are, in order: no time, no offset, a fraction without digits, hour 24, a one-digit
  // offset hour, and text after the end.
  for (const char* bad : {"2024-05-01", "2024-05-01T12:30:00", "2024-05-01T12:30:00.Z", "2024-05-01T24:00:00Z",
                          "2024-05-01T12:30:00+9:00", "2024-05-01T12:30:00Zjunk"}) {
    std::string body = std::string(R"({"version":"1.0.0","url":"https://h/a","signature":"s","pub_date":")") + bad + "\"}";
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_manifest(body, "linux-x86_64"))) << bad;
  }
}

TEST(UpdaterTexts, FillTheirBraces) {
  EXPECT_EQ(unavailable_text("no client"), "updater unavailable: no client");
  EXPECT_EQ(check_failed_text("timed out"), "update check failed: timed out");
  EXPECT_EQ(refused_text("1.2.0", "bad signature"), "update 1.2.0 refused: bad signature");
  EXPECT_EQ(install_failed_text("read-only"), "update could not be installed: read-only");
  // This is the same text check_config answers for such a key.
  EXPECT_EQ(dangerous_key_text("dangerousX"), "dangerousX is not allowed in a release");
}

// Fields are separated by a tab or a space, and the value ends at the next separator:
// "version:2.0.0-rc.1 file:x" gives 2.0.0-rc.1. The field name must match as a whole, so
// "theversion:" is not taken, and an empty value counts as no version.
TEST(UpdaterSignedVersion, ReadsTheVersionFieldOfTheTrustedComment) {
  EXPECT_EQ(signed_version("timestamp:1700000000\tfile:dovrane.tar.gz\tversion:1.2.3"), "1.2.3");
  EXPECT_EQ(signed_version("version:2.0.0-rc.1 file:x"), "2.0.0-rc.1");
  EXPECT_EQ(signed_version("timestamp:1700000000\tfile:dovrane.tar.gz"), std::nullopt);
  EXPECT_EQ(signed_version("theversion:1.0.0"), std::nullopt);
  EXPECT_EQ(signed_version("version:"), std::nullopt);
}

}  // namespace
}  // namespace dovrane::updater
