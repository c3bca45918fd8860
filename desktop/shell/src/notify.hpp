// System notifications for the planner's work alerts, the overwork question's answer buttons, and
// the answers brought back to the planner as "notification-action".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dovrane {

class Shell;

namespace notify {

inline constexpr std::string_view action_type_id = "dovrane.overwork";
inline constexpr std::string_view event_name = "notification-action";
// The system's default notification sound; the backend names its own equivalent.
inline constexpr std::string_view default_sound = "NSUserNotificationDefaultSoundName";
inline constexpr std::size_t kept_delivered = 9;

struct AnswerLabels {
  std::string continue_ = "계속";
  std::string done = "끝냈어요";
  std::string pause = "잠시 멈춤";
  bool operator==(const AnswerLabels&) const = default;
};

struct LabelsResult {
  std::optional<AnswerLabels> labels;
  std::string error;
};
// An object of exactly "continue", "done", "pause" (strings), or an array of three strings.
LabelsResult parse_labels(const nlohmann::ordered_json& value);

struct Action {
  std::string id;
  std::string title;
  bool operator==(const Action&) const = default;
};
struct ActionType {
  std::string id;
  std::vector<Action> actions;
  bool operator==(const ActionType&) const = default;
};
// "dovrane.overwork" with continue, done and pause titled from the labels.
ActionType overwork_type(const AnswerLabels& labels);

struct Notification {
  std::int32_t id = 0;
  std::string title;
  std::string body;
  std::string sound;
  std::optional<std::string> action_type;  // only when answers are asked for
  bool operator==(const Notification&) const = default;
};
Notification build_notification(std::int32_t id, std::string title, std::string body, bool answers);

// Indices (ascending) of the delivered notifications to remove so that `keep` dated ones stay;
// undated entries are never removed, equal times count the earlier entry as newer.
std::vector<std::size_t> stale_delivered(const std::vector<std::optional<double>>& times, std::size_t keep);

// What an answer does: the word sent to the planner, and whether the planner is shown first.
struct Answer {
  std::string action;
  bool show_planner = false;
};
std::optional<Answer> answer_for(std::string_view action_id);

// {"id": id, "action": action}
nlohmann::ordered_json action_payload(std::int32_t id, std::string_view action);

std::optional<std::string> setup(Shell& shell);
std::optional<std::string> register_answers(Shell& shell, const AnswerLabels& labels);
std::optional<std::string> set_notification_answers(Shell& shell, const AnswerLabels& labels);
std::optional<std::string> show_notification(Shell& shell, std::int32_t id, std::string title, std::string body,
                                             bool answers);
void prune_delivered(Shell& shell, std::size_t keep);

}  // namespace notify

void install_notify(Shell& shell);

}  // namespace dovrane
