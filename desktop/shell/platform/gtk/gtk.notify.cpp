// Notifications through org.freedesktop.Notifications (libnotify). The protocol cannot list what is
// still shown, so the notifier keeps its own record and drops entries when the server closes them.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "dovrane/platform/library.hpp"
#include "dovrane/platform/notify.hpp"

namespace dovrane::platform {

namespace {

// The freedesktop sound theme's name for an ordinary notification.
constexpr const char* default_sound_name = "message-new-instant";
constexpr const char* tap_action = "default";

// The desktop entry and the icon are both named after the application id, so the desktop shows
// the notification under the installed application's name and icon (libnotify adds the
// "desktop-entry" hint from the same id).
std::string desktop_entry_name() {
  GApplication* app = g_application_get_default();
  const char* id = app ? g_application_get_application_id(app) : nullptr;
  return id ? id : "";
}

// libnotify, opened with the first notification rather than at every start.
struct Libnotify {
  decltype(&notify_is_initted) is_initted;
  decltype(&notify_init) init;
  decltype(&notify_notification_new) notification_new;
  decltype(&notify_notification_set_hint) set_hint;
  decltype(&notify_notification_set_app_name) set_app_name;
  decltype(&notify_notification_add_action) add_action;
  decltype(&notify_notification_show) show;
  decltype(&notify_notification_close) close;
};

const LibraryFunctions<Libnotify>& libnotify() {
  static const auto functions = open_library<Libnotify>("libnotify.so.4", [](auto& lib, Libnotify& n) {
    return lib.bind(n.is_initted, "notify_is_initted") && lib.bind(n.init, "notify_init") &&
           lib.bind(n.notification_new, "notify_notification_new") &&
           lib.bind(n.set_hint, "notify_notification_set_hint") &&
           lib.bind(n.set_app_name, "notify_notification_set_app_name") &&
           lib.bind(n.add_action, "notify_notification_add_action") &&
           lib.bind(n.show, "notify_notification_show") && lib.bind(n.close, "notify_notification_close");
  });
  return functions;
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

class LibnotifyNotifier final : public Notifier {
 public:
  std::optional<std::string> register_action_types(const std::vector<NotificationActionType>& types) override {
    std::lock_guard lock(mutex_);
    for (const auto& type : types) types_[type.id] = type;
    return std::nullopt;
  }

  std::optional<std::string> set_listener(std::function<void(const NotificationResponse&)> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    return std::nullopt;
  }

  std::optional<std::string> show(const NotificationRequest& request) override {
    const Libnotify* n = libnotify().get();
    if (!n) return "could not reach the notification service: " + libnotify().error;
    if (!n->is_initted() && !n->init("Dovrane")) return std::string("could not reach the notification service");
    std::optional<NotificationActionType> type;
    {
      std::lock_guard lock(mutex_);
      if (request.action_type) {
        auto found = types_.find(*request.action_type);
        if (found == types_.end()) return "no action type " + *request.action_type;
        type = found->second;
      }
    }
    const std::string entry = desktop_entry_name();
    NotifyNotification* notification =
        n->notification_new(request.title.c_str(), request.body.c_str(), entry.empty() ? nullptr : entry.c_str());
    if (!request.sound.empty())
      n->set_hint(notification, "sound-name", g_variant_new_string(default_sound_name));
    n->set_app_name(notification, "Dovrane");
    auto key = next_key_++;
    auto* context = new Context{this, key, request.id};
    g_object_set_data_full(G_OBJECT(notification), "dovrane-context", context,
                           [](gpointer data) { delete static_cast<Context*>(data); });
    // The body click: the default action, which servers do not draw as a button; some drop an
    // action without a label, so it carries the product name.
    n->add_action(notification, tap_action, "Dovrane", &LibnotifyNotifier::acted, context, nullptr);
    if (type)
      for (const auto& action : type->actions)
        n->add_action(notification, action.id.c_str(), action.title.c_str(), &LibnotifyNotifier::acted, context,
                      nullptr);
    g_signal_connect(notification, "closed", G_CALLBACK(&LibnotifyNotifier::closed), context);

    GError* error = nullptr;
    if (!n->show(notification, &error)) {
      std::string text = error ? error->message : "could not show the notification";
      g_clear_error(&error);
      g_object_unref(notification);
      return text;
    }
    shown_.emplace(key, Shown{notification, request.id, now_seconds()});
    return std::nullopt;
  }

  std::vector<DeliveredNotification> delivered() override {
    std::vector<DeliveredNotification> out;
    for (const auto& [key, shown] : shown_) out.push_back({key, shown.id, shown.at});
    return out;
  }

  void remove_delivered(std::uint64_t key) override {
    auto found = shown_.find(key);
    if (found == shown_.end()) return;
    NotifyNotification* notification = found->second.notification;
    shown_.erase(found);
    // Only a shown notification is in the record, so the library is open.
    libnotify().get()->close(notification, nullptr);
    g_object_unref(notification);
  }

 private:
  struct Context {
    LibnotifyNotifier* self;
    std::uint64_t key;
    std::int32_t id;
  };
  struct Shown {
    NotifyNotification* notification;
    std::int32_t id;
    double at;
  };

  static void acted(NotifyNotification*, char* action, gpointer data) {
    auto* context = static_cast<Context*>(data);
    NotificationResponse response;
    response.action_id = std::string(action) == tap_action ? "tap" : action;
    response.id = context->id;
    std::function<void(const NotificationResponse&)> listener;
    {
      std::lock_guard lock(context->self->mutex_);
      listener = context->self->listener_;
    }
    if (listener) listener(response);
  }

  static void closed(NotifyNotification*, gpointer data) {
    auto* context = static_cast<Context*>(data);
    auto& shown = context->self->shown_;
    auto found = shown.find(context->key);
    if (found == shown.end()) return;
    NotifyNotification* notification = found->second.notification;
    shown.erase(found);
    // The notification outlives this signal: drop our reference once the emission is over.
    g_idle_add(
        [](gpointer object) -> gboolean {
          g_object_unref(object);
          return G_SOURCE_REMOVE;
        },
        notification);
  }

  std::mutex mutex_;  // action types and the listener; the record is main-thread only
  std::map<std::string, NotificationActionType> types_;
  std::function<void(const NotificationResponse&)> listener_;
  std::map<std::uint64_t, Shown> shown_;  // keys grow, so the map is in delivery order
  std::uint64_t next_key_ = 1;
};

}  // namespace

Notifier* notifier() {
  static LibnotifyNotifier instance;
  return &instance;
}

}  // namespace dovrane::platform
