// Desktop notifications with action types (answer buttons) and one response listener, plus our own
// record of the notifications still delivered, since the protocol cannot list them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dovrane::platform {

struct NotificationAction {
  std::string id;
  std::string title;
};

struct NotificationActionType {
  std::string id;
  std::vector<NotificationAction> actions;
};

struct NotificationRequest {
  std::int32_t id = 0;
  std::string title;
  std::string body;
  std::string sound;                        // the system's default sound when not empty
  std::optional<std::string> action_type;   // the registered type whose actions become buttons
};

// A notification still shown by the server, with when it was delivered (seconds since 1970).
struct DeliveredNotification {
  std::uint64_t key = 0;
  std::int32_t id = 0;
  std::optional<double> delivered_at;
};

// A user response: "tap" for the notification itself, else the pressed action's id; the
// notification's id when it is known.
struct NotificationResponse {
  std::string action_id;
  std::optional<std::int32_t> id;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Thread-safe. Replaces types with the same ids.
  virtual std::optional<std::string> register_action_types(const std::vector<NotificationActionType>& types) = 0;
  // Thread-safe. One listener for the process; it may be called on any thread.
  virtual std::optional<std::string> set_listener(std::function<void(const NotificationResponse&)> listener) = 0;
  // Main-thread.
  virtual std::optional<std::string> show(const NotificationRequest& request) = 0;
  // Main-thread. A snapshot in delivery order.
  virtual std::vector<DeliveredNotification> delivered() = 0;
  // Main-thread.
  virtual void remove_delivered(std::uint64_t key) = 0;
};

// Thread-safe: the process's notifier, created on first use (each backend defines it). None when the
// platform has no notification service at all.
Notifier* notifier();

}  // namespace dovrane::platform
