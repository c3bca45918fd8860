#include <gtest/gtest.h>

#include "notify.hpp"

using namespace dovrane;
using nlohmann::ordered_json;

namespace {

TEST(StaleDelivered, KeepsTheNewestDatedOnes) {
  using Times = std::vector<std::optional<double>>;
  using Indices = std::vector<std::size_t>;
  struct Case {
    const char* name;
    Times times;
    std::size_t keep;
    Indices stale;
  };
  Times twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(1000.0 + i);
  Times shuffled = {5.0, 1.0, 9.0, 3.0, 7.0, 2.0, 8.0, 4.0, 6.0, 10.0, 12.0, 11.0};
  const Case cases[] = {
      {"twelve in order", twelve, 9, {0, 1, 2}},
      {"twelve shuffled", shuffled, 9, {1, 3, 5}},
      {"nine", Times(twelve.begin(), twelve.begin() + 9), 9, {}},
      {"empty", {}, 9, {}},
      {"undated never go nor count", {std::nullopt, 1.0, std::nullopt, 2.0, 3.0, std::nullopt}, 2, {1}},
      {"only undated", {std::nullopt, std::nullopt, std::nullopt}, 0, {}},
      {"same time: the earlier entry is newer", {5.0, 5.0, 5.0}, 1, {1, 2}},
      {"same time, keep two", {5.0, 4.0, 5.0}, 2, {1}},
      {"fractions", {1.25, 1.5, 1.125}, 1, {0, 2}},
      {"before 1970", {-10.0, 0.0, -0.0, 3.0}, 2, {0, 2}},
      {"keep none", {1.0, std::nullopt, 2.0}, 0, {0, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(notify::stale_delivered(c.times, c.keep), c.stale) << c.name;
}

TEST(AnswerLabels, ReadsObjectsAndArraysOfThree) {
  auto read = notify::parse_labels(ordered_json::parse(R"({"pause":"Pause","continue":"Go on","done":"Done"})"));
  ASSERT_TRUE(read.labels) << read.error;
  EXPECT_EQ(*read.labels, (notify::AnswerLabels{"Go on", "Done", "Pause"}));
  auto array = notify::parse_labels(ordered_json::parse(R"(["A","B","C"])"));
  ASSERT_TRUE(array.labels) << array.error;
  EXPECT_EQ(*array.labels, (notify::AnswerLabels{"A", "B", "C"}));
}

TEST(AnswerLabels, RejectsOtherShapes) {
  for (const char* text : {
           R"({"continue":"A","done":"B","pause":"C","stop":"D"})",
           R"({"continue":"A","done":"B"})",
           R"({"continue":"A","done":"B","pause":false})",
           R"(["A","B"])",
           R"(["A","B","C","D"])",
           R"([1,"B","C"])",
           R"("A")",
           R"(null)",
       }) {
    auto read = notify::parse_labels(ordered_json::parse(text));
    EXPECT_FALSE(read.labels) << text;
    EXPECT_FALSE(read.error.empty()) << text;
  }
}

TEST(AnswerLabels, DefaultsAreKorean) {
  notify::AnswerLabels labels;
  auto type = notify::overwork_type(labels);
  EXPECT_EQ(type.id, "dovrane.overwork");
  EXPECT_EQ(type.actions, (std::vector<notify::Action>{{"continue", "계속"}, {"done", "끝냈어요"}, {"pause", "잠시 멈춤"}}));
}

TEST(Notification, AnswersOnlyWhenAsked) {
  auto with = notify::build_notification(7, "Overwork", "Still going?", true);
  EXPECT_EQ(with.id, 7);
  EXPECT_EQ(with.title, "Overwork");
  EXPECT_EQ(with.body, "Still going?");
  EXPECT_EQ(with.sound, "NSUserNotificationDefaultSoundName");
  EXPECT_EQ(with.action_type, std::optional<std::string>("dovrane.overwork"));
  EXPECT_EQ(notify::build_notification(7, "Overwork", "Still going?", false).action_type, std::nullopt);
}

TEST(Answers, TapShowsThePlannerFirst) {
  struct Case {
    const char* id;
    std::optional<std::string> action;
    bool show;
  };
  const Case cases[] = {
      {"tap", "tap", true},          {"continue", "continue", false}, {"done", "done", false},
      {"pause", "pause", false},     {"dismiss", std::nullopt, false}, {"", std::nullopt, false},
      {"default", std::nullopt, false}, {"Pause", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto answer = notify::answer_for(c.id);
    EXPECT_EQ(answer ? std::optional<std::string>(answer->action) : std::nullopt, c.action) << c.id;
    if (answer) {
      EXPECT_EQ(answer->show_planner, c.show) << c.id;
    }
  }
}

TEST(Answers, PayloadKeepsKeyOrder) {
  EXPECT_EQ(notify::action_payload(-2147483647 - 1, "pause").dump(), R"({"id":-2147483648,"action":"pause"})");
  EXPECT_EQ(notify::action_payload(0, "tap").dump(), R"({"id":0,"action":"tap"})");
}

}  // namespace
