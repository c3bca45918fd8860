/*
 * Checks the notification module, from its pure helpers up to commands run through a shell with a
 * fake notifier. Setup registers the answer buttons and a listener; showing a notification first
 * prunes old ones; an answer travels back from the notifier to the main window as an event. The
 * fake is shared between tests, so the fixture resets it before and after each one. Tests run
 * setup themselves, which lets them arrange failures first.
 */
#include <gtest/gtest.h>

#include "lib.hpp"
#include "notify.hpp"
#include "testing.hpp"
#include "testing.notify.hpp"

using namespace dovrane;
using nlohmann::ordered_json;
using platform::testing::fake_notifier;

namespace {

TEST(StaleDelivered, KeepsTheNewestDatedOnes) {
  using Times = std::vector<std::optional<double>>;
  using Indices = std::vector<std::size_t>;
  // The result lists, in ascending order, the indices to remove so that the newest keep dated
  // entries stay. In the shuffled case twelve entries with keep 9 lose three, the times 1, 3 and 2
  // at indices 1, 3 and 5. Undated entries are neither removed nor counted. On equal times the
  // earlier index counts as newer; -0.0 equals 0.0, so index 2 goes and index 1 stays in the case
  // before 1970.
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
  // An array is read by position as continue, done, pause; an object is read by key, in whatever
  // order the keys come.
  auto array = notify::parse_labels(ordered_json::parse(R"(["A","B","C"])"));
  ASSERT_TRUE(array.labels) << array.error;
  EXPECT_EQ(*array.labels, (notify::AnswerLabels{"A", "B", "C"}));
}

TEST(AnswerLabels, RejectsOtherShapes) {
  // The shape must match exactly: an extra key or a fourth item is refused rather than ignored,
  // and each label must be a string.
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
  // The ids are fixed, since they come back as answers; the labels change just the titles.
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
  // Without an action type the notification carries no answer buttons.
  EXPECT_EQ(with.action_type, std::optional<std::string>("dovrane.overwork"));
  EXPECT_EQ(notify::build_notification(7, "Overwork", "Still going?", false).action_type, std::nullopt);
}

TEST(Answers, TapShowsThePlannerFirst) {
  struct Case {
    const char* id;
    std::optional<std::string> action;
    bool show;
  };
  // Ids are matched exactly, case included, so "Pause" gives no answer. Of the known ones, just
  // tap asks for the planner to be shown.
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
  // The smallest 32-bit integer is written as a difference because 2147483648 doesn't fit an int
  // before the minus is applied.
  EXPECT_EQ(notify::action_payload(-2147483647 - 1, "pause").dump(), R"({"id":-2147483648,"action":"pause"})");
  EXPECT_EQ(notify::action_payload(0, "tap").dump(), R"({"id":0,"action":"tap"})");
}

class NotifyModule : public ::testing::Test {
 protected:
  // Creates a hidden main window by hand, since the shell isn't started here. Events need it as
  // their target, and starting hidden makes it visible when an answer brings it up.
  void SetUp() override {
    platform::testing::reset_notifier();
    install_notify(shell_);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        test_.create_window(platform::WindowDescription{.label = "main", .visible = false})));
  }
  void TearDown() override { platform::testing::reset_notifier(); }

  // Dispatches directly, past message parsing and the permission gate. It expects the answer on
  // return, so it suits commands that reply synchronously, and it folds success and value into one
  // string for comparing.
  std::string call(const std::string& command, ordered_json args) {
    auto reply = std::make_shared<platform::testing::TestReply>();
    Call call{command, "main", std::move(args), reply};
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, call));
    EXPECT_TRUE(reply->answered());
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }
  // id is 64 bits wide so that tests can pass values outside the 32-bit range.
  std::string show(std::int64_t id, bool answers) {
    return call("show_notification", {{"id", id}, {"title", "Title"}, {"body", "Body"}, {"answers", answers}});
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : test_.delivered()) out.push_back(d.label + " " + d.event + " " + d.payload);
    return out;
  }

  // Declaration order matters: test_ refers to the application that app_ owns, and shell_ is built
  // on it and destroyed first.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(NotifyModule, SetupRegistersTheOverworkAnswers) {
  EXPECT_EQ(shell_.run_setup(), std::nullopt);
  auto& fake = fake_notifier();
  ASSERT_EQ(fake.registrations.size(), 1u);
  ASSERT_EQ(fake.registrations[0].size(), 1u);
  const auto& type = fake.registrations[0][0];
  EXPECT_EQ(type.id, "dovrane.overwork");
  ASSERT_EQ(type.actions.size(), 3u);
  EXPECT_EQ(type.actions[0].id, "continue");
  EXPECT_EQ(type.actions[0].title, "계속");
  EXPECT_EQ(type.actions[1].id, "done");
  EXPECT_EQ(type.actions[1].title, "끝냈어요");
  EXPECT_EQ(type.actions[2].id, "pause");
  EXPECT_EQ(type.actions[2].title, "잠시 멈춤");
  EXPECT_TRUE(fake.listener);
}

TEST_F(NotifyModule, SetupErrorsStopTheStart) {
  fake_notifier().fail_register = "registration refused";
  EXPECT_EQ(shell_.run_setup(), std::optional<std::string>("registration refused"));
  // Clears the registration failure, so that the second run gets as far as the listener and
  // reports that error instead.
  platform::testing::reset_notifier();
  fake_notifier().fail_listener = "no listener";
  EXPECT_EQ(shell_.run_setup(), std::optional<std::string>("no listener"));
}

TEST_F(NotifyModule, ShowsWithAnswersOnlyWhenAsked) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  EXPECT_EQ(show(41, true), "ok null");
  // The same id again is shown again; the module doesn't merge the two calls.
  EXPECT_EQ(show(41, false), "ok null");
  auto& shown = fake_notifier().shown;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, 41);
  EXPECT_EQ(shown[0].title, "Title");
  EXPECT_EQ(shown[0].body, "Body");
  EXPECT_EQ(shown[0].sound, "NSUserNotificationDefaultSoundName");
  EXPECT_EQ(shown[0].action_type, std::optional<std::string>("dovrane.overwork"));
  EXPECT_EQ(shown[1].action_type, std::nullopt);
}

TEST_F(NotifyModule, PrunesToNineBeforeShowing) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  auto& fake = fake_notifier();
  // Twelve dated ones, oldest at 1, 2, 3, not in list order; two undated ones on top.
  const double times[] = {5, 1, 9, 3, 7, 2, 8, 4, 6, 10, 12, 11};
  // Times 1, 3 and 2 fall on i = 1, 3 and 5, so 101, 103 and 105 should go. Nine dated entries
  // stay, plus the two undated ones.
  for (int i = 0; i < 12; ++i) fake.add_delivered(100 + i, times[i]);
  fake.add_delivered(200, std::nullopt);
  fake.add_delivered(201, std::nullopt);
  fake.clock = 50;
  EXPECT_EQ(show(7, false), "ok null");
  // Pruning ran before the new notification was shown.
  EXPECT_EQ(fake.delivered_at_show.back(),
            (std::vector<std::int32_t>{100, 102, 104, 106, 107, 108, 109, 110, 111, 200, 201}));
  // The limit of nine applies before showing, so the new notification comes on top of it.
  EXPECT_EQ(fake.delivered_ids(), (std::vector<std::int32_t>{100, 102, 104, 106, 107, 108, 109, 110, 111, 200, 201, 7}));
}

TEST_F(NotifyModule, ShowFailuresAreTheServicesText) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  fake_notifier().fail_show = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no notification server";
  // The service's text comes through unchanged; "error " is added by call.
  EXPECT_EQ(show(1, false), "error GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no notification server");
}

TEST_F(NotifyModule, IdsMustBe32Bit) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  // The nearest values outside the 32-bit range on either side. They must be refused, not wrapped,
  // and the text has to name the argument.
  for (std::int64_t id : {std::int64_t{2147483648}, std::int64_t{-2147483649}}) {
    auto answer = show(id, false);
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
    EXPECT_NE(answer.find("id"), std::string::npos) << answer;
  }
  EXPECT_EQ(call("show_notification", {{"id", 1.5}, {"title", "t"}, {"body", "b"}, {"answers", false}}).rfind("error ", 0), 0u);
  EXPECT_EQ(call("show_notification", {{"id", 1}, {"title", "t"}, {"body", "b"}, {"answers", "yes"}}).rfind("error ", 0), 0u);
  // None of the refused calls reached the notifier; the two limits themselves are accepted below.
  EXPECT_TRUE(fake_notifier().shown.empty());
  EXPECT_EQ(show(2147483647, false), "ok null");
  EXPECT_EQ(show(-2147483648LL, false), "ok null");
}

TEST_F(NotifyModule, AnswersReachThePlanner) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  auto& fake = fake_notifier();
  // An answer button is reported without bringing the hidden window up; the tap that follows does
  // both.
  fake.respond({"pause", 12});
  EXPECT_FALSE(test_.test_window("main")->visible);
  fake.respond({"tap", 13});
  EXPECT_TRUE(test_.test_window("main")->visible);
  // An answer without a notification id is reported with id 0, and the unknown "dismissed" sends
  // no event at all.
  fake.respond({"done", std::nullopt});
  fake.respond({"dismissed", 14});
  fake.respond({"continue", -5});
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(main notification-action {"id":12,"action":"pause"})",
                          R"(main notification-action {"id":13,"action":"tap"})",
                          R"(main notification-action {"id":0,"action":"done"})",
                          R"(main notification-action {"id":-5,"action":"continue"})",
                      }));
  auto log = test_.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "show main"), log.end());
}

TEST_F(NotifyModule, NewAnswerTitlesReplaceTheOld) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  auto& fake = fake_notifier();
  // Labels of the wrong shape are refused before registration, so the titles from setup stay in
  // force.
  auto answer = call("set_notification_answers",
                     {{"labels", ordered_json::parse(R"({"continue":"A","done":"B","pause":"C","stop":"D"})")}});
  EXPECT_EQ(answer.rfind("error ", 0), 0u);
  EXPECT_EQ(fake.registrations.size(), 1u);
  EXPECT_EQ(fake.types["dovrane.overwork"].actions[0].title, "계속");
  EXPECT_EQ(call("set_notification_answers",
                 {{"labels", ordered_json::parse(R"({"continue":"Keep going","done":"Done","pause":"Pause"})")}}),
            "ok null");
  // New titles are registered again under the same type id and replace the old ones.
  EXPECT_EQ(fake.registrations.size(), 2u);
  EXPECT_EQ(fake.types["dovrane.overwork"].actions[0].title, "Keep going");
  EXPECT_EQ(fake.types["dovrane.overwork"].actions[2].title, "Pause");
  fake.fail_register = "refused";
  // The labels are valid here, so the error is the notifier's own refusal.
  EXPECT_EQ(call("set_notification_answers", {{"labels", {"a", "b", "c"}}}), "error refused");
}

TEST_F(NotifyModule, RepeatedAnswerKeysAreRefusedUnread) {
  ASSERT_EQ(shell_.run_setup(), std::nullopt);
  shell_.configure(build_config(), nullptr);
  auto reply = std::make_shared<platform::testing::TestReply>();
  // Uses raw text through receive because a parsed JSON object could no longer hold the repeated
  // key; call would hide the case.
  shell_.receive("main",
                 R"({"cmd":"set_notification_answers","args":{"labels":{"continue":"A","done":"B","pause":"C",)"
                 R"("done":"D"}}})",
                 reply);
  ASSERT_TRUE(test_.wait_until([&] { return reply->answered(); }));
  EXPECT_FALSE(reply->ok());
  EXPECT_NE(reply->value().find("repeated"), std::string::npos) << reply->value();
  // The one registration is from setup.
  EXPECT_EQ(fake_notifier().registrations.size(), 1u);
}

TEST_F(NotifyModule, NoServiceIsAnErrorNotACrash) {
  // Without a notifier setup reports an error, and both commands still answer with an error
  // instead of leaving the reply open.
  platform::testing::set_no_notifier(true);
  EXPECT_TRUE(shell_.run_setup().has_value());
  EXPECT_EQ(show(1, true).rfind("error ", 0), 0u);
  EXPECT_EQ(call("set_notification_answers", {{"labels", {"a", "b", "c"}}}).rfind("error ", 0), 0u);
}

}  // namespace
