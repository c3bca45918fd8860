// Work alerts as system notifications; the overwork question's answers come back to the planner.
#include "notify.hpp"

#include "dovrane/platform/notify.hpp"
#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::notify {

namespace {

constexpr std::string_view no_service_text = "no notification service";

// Runs for each response to a notification. An action id that answer_for does not know is dropped
// without an event. A response without a notification id is sent to the planner as id 0.
void on_action(Shell& shell, const platform::NotificationResponse& response) {
  auto answer = answer_for(response.action_id);
  if (!answer) return;
  if (answer->show_planner) windows::show_planner_window(shell);
  (void)shell.emit_to(main_label, event_name, action_payload(response.id.value_or(0), answer->action));
}

}  // namespace

// Returns an error text, or nothing on success. One type with three buttons is registered, its
// titles taken from the labels, so a change of labels means registering it again.
std::optional<std::string> register_answers(Shell&, const AnswerLabels& labels) {
  auto* notifier = platform::notifier();
  if (!notifier) return std::string(no_service_text);
  auto type = overwork_type(labels);
  platform::NotificationActionType platform_type{type.id, {}};
  for (auto& action : type.actions) platform_type.actions.push_back({action.id, action.title});
  return notifier->register_action_types({platform_type});
}

// The default labels are registered first, so the buttons have titles before the front end sends
// its own through set_notification_answers.
std::optional<std::string> setup(Shell& shell) {
  if (auto error = register_answers(shell, AnswerLabels{})) return error;
  // Not null here: register_answers has already returned an error when there is no notifier.
  auto* notifier = platform::notifier();
  return notifier->set_listener(
      [&shell](const platform::NotificationResponse& response) { on_action(shell, response); });
}

std::optional<std::string> set_notification_answers(Shell& shell, const AnswerLabels& labels) {
  return register_answers(shell, labels);
}

void prune_delivered(Shell&, std::size_t keep) {
  auto* notifier = platform::notifier();
  if (!notifier) return;
  // One snapshot serves the whole pass. The indices from stale_delivered point into times, which
  // has one entry per snapshot entry in the same order, so undated entries must be pushed too.
  auto snapshot = notifier->delivered();
  std::vector<std::optional<double>> times;
  times.reserve(snapshot.size());
  for (const auto& entry : snapshot) times.push_back(entry.delivered_at);
  for (auto index : stale_delivered(times, keep)) notifier->remove_delivered(snapshot[index].key);
}

std::optional<std::string> show_notification(Shell& shell, std::int32_t id, std::string title, std::string body,
                                             bool answers) {
  // Already on the main thread, so the post runs now: the clean-up happens before the new one shows.
  (void)shell.post([&shell] { prune_delivered(shell, kept_delivered); });
  auto* notifier = platform::notifier();
  // The pruning step copes with a missing notifier by itself; only here does its absence become an
  // error for the caller.
  if (!notifier) return std::string(no_service_text);
  auto notification = build_notification(id, std::move(title), std::move(body), answers);
  platform::NotificationRequest request{notification.id, notification.title, notification.body, notification.sound,
                                        notification.action_type};
  return notifier->show(request);
}

}  // namespace dovrane::notify

namespace dovrane {

void install_notify(Shell& shell) {
  shell.handle("show_notification", [](Shell& s, const Call& call) {
    return Outcome::from(notify::show_notification(s, call.int32("id"), call.string("title"), call.string("body"),
                                                   call.boolean("answers")));
  });
  shell.handle("set_notification_answers", [](Shell& s, const Call& call) {
    auto read = notify::parse_labels(call.value("labels"));
    // Malformed labels are refused before anything is registered, so the earlier titles stay in
    // use.
    if (!read.labels) return call.bad_argument("labels", read.error);
    return Outcome::from(notify::set_notification_answers(s, *read.labels));
  });
  // Registering the answers needs no front end, so it runs as a setup step and not as a command.
  shell.add_setup_step("notify", notify::setup);
}

}  // namespace dovrane
