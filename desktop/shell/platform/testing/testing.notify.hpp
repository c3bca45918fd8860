// In-memory notifier for unit tests: records registrations and shown notifications, keeps a
// delivered list a test can fill, and lets a test answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dovrane/platform/notify.hpp"

namespace dovrane::platform::testing {

class FakeNotifier final : public Notifier {
 public:
  std::optional<std::string> register_action_types(const std::vector<NotificationActionType>& types) override;
  std::optional<std::string> set_listener(std::function<void(const NotificationResponse&)> value) override;
  std::optional<std::string> show(const NotificationRequest& request) override;
  std::vector<DeliveredNotification> delivered() override { return delivered_list; }
  void remove_delivered(std::uint64_t key) override;

  // Adds a delivered notification as if shown earlier; returns its key.
  std::uint64_t add_delivered(std::int32_t id, std::optional<double> at);
  // Answers as the user would.
  void respond(const NotificationResponse& response) {
    if (listener) listener(response);
  }
  std::vector<std::int32_t> delivered_ids() const;

  std::map<std::string, NotificationActionType> types;
  std::vector<std::vector<NotificationActionType>> registrations;
  std::vector<NotificationRequest> shown;
  // What was delivered when each show happened (ids), to see that pruning ran first.
  std::vector<std::vector<std::int32_t>> delivered_at_show;
  std::vector<DeliveredNotification> delivered_list;
  std::vector<std::uint64_t> removed;
  std::function<void(const NotificationResponse&)> listener;
  std::optional<std::string> fail_register;
  std::optional<std::string> fail_listener;
  std::optional<std::string> fail_show;
  double clock = 1000;  // delivery time of the next shown notification
  std::uint64_t next_key = 1;
};

FakeNotifier& fake_notifier();
// A fresh notifier and no "no service" state.
void reset_notifier();
// notifier() answers null, as on a system without any notification service.
void set_no_notifier(bool none);

}  // namespace dovrane::platform::testing
