/*
 * Checks how the shell reads clock and week settings from the process locale: first the two pure
 * steps (hour pattern to flag, POSIX name to ICU id), then the combined result, its JSON and the
 * command that serves it. The later tests change environment variables of the whole process, so
 * each clears LC_ALL and LC_TIME before it relies on LANG.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "formats.hpp"
#include "lib.hpp"
#include "testing.hpp"

using namespace dovrane;

namespace {

TEST(HourPattern, TwentyFourHoursWithoutA) {
  struct Case {
    const char* pattern;
    bool hour24;
  };
  // The expected flag turns on whether the letter a occurs in the pattern, quoted text included:
  // "h 'at' B" gives false through its literal, while "h B" and "hh" give true.
  const Case cases[] = {
      {"HH", true},        {"H", true},         {"H時", true},      {"HH 'Uhr'", true}, {"h a", false},
      {"a h", false},      {"a h시", false},    {"h 'at' B", false}, {"h B", true},     {"hh", true},
      {"K:mm a", false},   {"H 'heures'", true}, {"ah時", false},
  };
  for (const auto& c : cases) EXPECT_EQ(formats::hour24_from_pattern(c.pattern), c.hour24) << c.pattern;
}

TEST(LocaleId, FromPosixNames) {
  struct Case {
    const char* posix;
    const char* icu;
  };
  // Codeset and modifier are dropped, except that @latin becomes the script part before the
  // region. C, with or without a codeset, and POSIX become en_US_POSIX.
  const Case cases[] = {
      {"de_DE.UTF-8", "de_DE"}, {"ko_KR.UTF-8", "ko_KR"}, {"fr_FR@euro", "fr_FR"},
      {"de_DE.UTF-8@euro", "de_DE"}, {"sr_RS@latin", "sr_Latn_RS"}, {"C", "en_US_POSIX"},
      {"C.UTF-8", "en_US_POSIX"}, {"POSIX", "en_US_POSIX"}, {"ja_JP", "ja_JP"}, {"en", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(formats::icu_locale_id(c.posix), c.icu) << c.posix;
}

TEST(SystemFormatsTest, FollowTheProcessLocaleOnEveryCall) {
  struct Case {
    const char* lang;
    bool hour24;
    int first;
  };
  const Case cases[] = {
      {"en_US.UTF-8", false, 1},
      {"de_DE.UTF-8", true, 2},
      {"ja_JP.UTF-8", true, 1},
      {"ko_KR.UTF-8", false, 1},
      {"en_GB.UTF-8", true, 2},
  };
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TIME");
  for (const auto& c : cases) {
    ::setenv("LANG", c.lang, 1);
    auto formats = system_formats();
    ASSERT_TRUE(formats) << c.lang;
    EXPECT_EQ(formats->hour24, c.hour24) << c.lang;
    EXPECT_EQ(formats->first_weekday, c.first) << c.lang;
  }
  // LC_TIME wins over LANG, and LC_ALL over both.
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::setenv("LC_TIME", "de_DE.UTF-8", 1);
  // LANG alone would give {false, 1} here, so these values can come only from LC_TIME.
  EXPECT_EQ(system_formats(), (SystemFormats{true, 2}));
  ::setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(system_formats(), (SystemFormats{false, 1}));
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TIME");
}

TEST(SystemFormatsTest, JsonShape) {
  EXPECT_EQ(formats::to_json(SystemFormats{true, 2}).dump(), R"({"hour24":true,"firstWeekday":2})");
  EXPECT_EQ(formats::to_json(std::nullopt).dump(), "null");
}

TEST(SystemFormatsTest, TheCommandReadsAfreshEachCall) {
  auto app = platform::create_application({});
  Shell shell(*app);
  install_formats(shell);
  auto call = [&] {
    auto reply = std::make_shared<platform::testing::TestReply>();
    EXPECT_TRUE(shell.dispatcher().dispatch(shell, Call{"system_formats", "main", nlohmann::ordered_json::object(), reply}));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  };
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TIME");
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // The same shell then answers for two locales in turn, so a value cached at install or first
  // call would fail the second check.
  EXPECT_EQ(call(), R"(ok {"hour24":true,"firstWeekday":2})");
  ::setenv("LANG", "ko_KR.UTF-8", 1);
  EXPECT_EQ(call(), R"(ok {"hour24":false,"firstWeekday":1})");
}

}  // namespace
