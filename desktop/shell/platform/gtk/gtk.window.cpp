#include <cstring>

#include "gtk.bridge.hpp"
#include "gtk.impl.hpp"

namespace dovrane::platform::gtk {

void handle_script_message(GtkApp& app, const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);

namespace {

constexpr const char* hidden_timer_throttling = "HiddenPageDOMTimerThrottling";
constexpr guint keys_hold_limit_ms = 5000;

void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(f), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

GtkWin::GtkWin(GtkApp& app, WindowDescription description) : app_(app), description_(std::move(description)) {}

GtkWin::~GtkWin() {
  if (hold_timeout_ != 0) g_source_remove(hold_timeout_);
  for (GdkEvent* e : held_keys_) gdk_event_free(e);
}

std::optional<std::string> GtkWin::on_main(const std::function<std::optional<std::string>()>& f) {
  std::optional<std::string> result;
  if (!invoke_on_main_and_wait([&] { result = window_ ? f() : std::optional<std::string>("the window is closed"); }))
    return std::string(loop_gone_text);
  return result;
}

std::optional<std::string> GtkWin::build() {
  const auto& d = description_;
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, bridge_handler, bridge_world);
  std::string signal = std::string("script-message-with-reply-received::") + bridge_handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
  // Only the application's own pages get the entry point; a page of any other origin gets nothing.
  std::string own_pages = std::string(origin) + "*";
  const gchar* allow[] = {own_pages.c_str(), nullptr};
  std::string page = page_script(d.label);
  WebKitUserScript* entry = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  std::string relay = relay_script();
  WebKitUserScript* relay_script_ = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
      allow, nullptr);
  webkit_user_content_manager_add_script(content_, relay_script_);
  webkit_user_content_manager_add_script(content_, entry);
  webkit_user_script_unref(relay_script_);
  webkit_user_script_unref(entry);
  if (d.hold_keys_until_ready) {
    webkit_user_content_manager_register_script_message_handler_in_world(content_, keys_ready_handler, bridge_world);
    std::string ready_signal = std::string("script-message-received::") + keys_ready_handler;
    g_signal_connect(content_, ready_signal.c_str(), G_CALLBACK(on_keys_ready), this);
    std::string ready = keys_ready_script();
    WebKitUserScript* ready_script = webkit_user_script_new_for_world(
        ready.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
        allow, nullptr);
    webkit_user_content_manager_add_script(content_, ready_script);
    webkit_user_script_unref(ready_script);
  }

  // Settings go in at construction: changing the compositing policy of a view that shares a web
  // process with another one crashes that process.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!d.background_throttling) disable_feature(settings, hidden_timer_throttling);
  // Every window after the first shares its web process: each process costs more memory than
  // the small pages in it. A related view takes its context and automation from the peer.
  if (WebKitWebView* peer = app_.process_peer()) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "settings", settings,
                                         "user-content-manager", content_, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.context(), "settings", settings,
                                         "user-content-manager", content_, "is-controlled-by-automation",
                                         app_.automation() ? TRUE : FALSE, nullptr));
  }
  g_object_unref(settings);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, d.title.c_str());
  gtk_window_set_decorated(w, d.decorations);
  gtk_window_set_keep_above(w, d.always_on_top);
  if (d.all_workspaces) gtk_window_stick(w);
  gtk_window_set_focus_on_map(w, d.focused);
  gtk_window_set_resizable(w, d.resizable);
  int width = static_cast<int>(d.inner_size.width), height = static_cast<int>(d.inner_size.height);
  if (d.resizable) {
    gtk_window_set_default_size(w, width, height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  }
  if (d.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(d.min_size->width);
    geometry.min_height = static_cast<int>(d.min_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (d.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (d.position) gtk_window_move(w, static_cast<int>(d.position->x), static_cast<int>(d.position->y));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (d.hold_keys_until_ready) {
    holding_keys_ = true;
    // Runs before the window hands the key to the webview.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
    // A page that never focuses a field must not swallow the keys for good.
    hold_timeout_ = g_timeout_add(keys_hold_limit_ms, on_hold_timeout, this);
  }
  gtk_widget_show(GTK_WIDGET(view_));

  // The load goes first: the web process starts while the window is realised.
  std::string uri = std::string(origin) + d.url;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_realize(window_);
  if (d.visible) {
    gtk_widget_show(window_);
    if (d.focused) gtk_window_present(w);
  }
  return std::nullopt;
}

void GtkWin::evaluate_in_bridge(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::optional<std::string> GtkWin::show() {
  return on_main([&]() -> std::optional<std::string> {
    bool was_hidden = !gtk_widget_get_visible(window_);
    gtk_widget_show(window_);
    // Moved once mapped: a move before the map is only a hint, which the window manager places anew.
    if (hidden_at_ && was_hidden) {
      gtk_window_move(GTK_WINDOW(window_), hidden_at_->first, hidden_at_->second);
    }
    hidden_at_.reset();
    return std::nullopt;
  });
}

std::optional<std::string> GtkWin::hide() {
  return on_main([&]() -> std::optional<std::string> {
    if (gtk_widget_get_visible(window_)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      hidden_at_ = std::pair{x, y};
    }
    gtk_widget_hide(window_);
    return std::nullopt;
  });
}

std::optional<std::string> GtkWin::focus() {
  return on_main([&]() -> std::optional<std::string> {
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return std::nullopt;
  });
}

std::optional<std::string> GtkWin::unminimize() {
  return on_main([&]() -> std::optional<std::string> {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return std::nullopt;
  });
}

std::optional<bool> GtkWin::is_visible() {
  bool visible = false;
  if (on_main([&]() -> std::optional<std::string> {
        visible = gtk_widget_get_visible(window_);
        return std::nullopt;
      }))
    return std::nullopt;
  return visible;
}

std::optional<bool> GtkWin::is_minimized() {
  bool iconified = false;
  if (on_main([&]() -> std::optional<std::string> {
        GdkWindow* g = gtk_widget_get_window(window_);
        iconified = minimized_ || (g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED));
        return std::nullopt;
      }))
    return std::nullopt;
  return iconified;
}

std::optional<std::string> GtkWin::set_outer_position(Point logical) {
  return on_main([&]() -> std::optional<std::string> {
    hidden_at_.reset();  // a place asked for wins over the remembered one
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(logical.x), static_cast<int>(logical.y));
    return std::nullopt;
  });
}

std::optional<Point> GtkWin::outer_position() {
  int x = 0, y = 0;
  if (on_main([&]() -> std::optional<std::string> {
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        return std::nullopt;
      }))
    return std::nullopt;
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

double GtkWin::scale_factor() {
  int scale = 1;
  on_main([&]() -> std::optional<std::string> {
    scale = gtk_widget_get_scale_factor(window_);
    return std::nullopt;
  });
  return scale;
}

bool GtkWin::add_collection_behavior(std::uint64_t bits) {
  // Linux has no collection behaviour: joining all spaces is sticking to every workspace, and a
  // full-screen auxiliary window is one kept above.
  return !on_main([&]() -> std::optional<std::string> {
    if (bits & 0x1) gtk_window_stick(GTK_WINDOW(window_));
    if (bits & 0x100) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    return std::nullopt;
  });
}

std::optional<std::string> GtkWin::set_theme(std::optional<Theme> theme) {
  return on_main([&]() -> std::optional<std::string> {
    // GTK 3 keeps one preference for the whole application.
    app_.apply_dark(theme ? std::optional<bool>(*theme == Theme::dark) : std::nullopt);
    return std::nullopt;
  });
}

std::optional<std::string> GtkWin::start_dragging() {
  return on_main([&]() -> std::optional<std::string> {
    if (!press_) return std::string("no pointer press to drag from");
    gtk_window_begin_move_drag(GTK_WINDOW(window_), press_->button, press_->root_x, press_->root_y, press_->time);
    press_.reset();
    return std::nullopt;
  });
}

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  return self->app_.window_event(*self, CloseRequested{}) == Policy::block;
}

void GtkWin::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->app_.forget(self->label());
}

gboolean GtkWin::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
  int scale = gtk_widget_get_scale_factor(self->window_);
  std::pair<int, int> now{x * scale, y * scale};
  if (self->last_position_ != now) {
    bool first = !self->last_position_;
    self->last_position_ = now;
    if (!first) self->app_.window_event(*self, Moved{now.first, now.second});
  }
  return FALSE;
}

gboolean GtkWin::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkWin::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                         event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->press_.reset();
  }
  return FALSE;
}

gboolean GtkWin::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // No remote origin is granted anything: answer only while the window shows one of our pages.
  const gchar* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || std::strncmp(uri, origin, std::strlen(origin)) != 0) {
    webkit_script_message_reply_return_error_message(reply, "commands are answered only for the application's own pages");
    return TRUE;
  }
  // The caller's label is the one of the window whose content manager got the message.
  handle_script_message(self->app_, self->label(), value, reply);
  return TRUE;
}

GtkWidget* GtkWin::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Frames inside a page load freely; only the top frame's own page and new windows are asked about.
// Navigation actions do not tell the top frame from a subframe, so the top frame is judged on its
// response; a page that wants a new window never gets one.
gboolean GtkWin::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) (void)self->app_.navigation(self->label(), uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (uri && self->app_.navigation(self->label(), uri) == Policy::allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A top-frame load that fails before any response (an unknown host, a scheme nobody serves) would
// replace the page with an error page; a foreign one is routed instead and the page stays.
gboolean GtkWin::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // Our own refusal of a response ends the load this way; that link was routed already.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return TRUE;
  auto* self = static_cast<GtkWin*>(data);
  if (!uri || std::strncmp(uri, origin, std::strlen(origin)) == 0) return FALSE;
  (void)self->app_.navigation(self->label(), uri);
  return TRUE;
}

gboolean GtkWin::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (!self->holding_keys_) return FALSE;
  self->held_keys_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

void GtkWin::on_keys_ready(WebKitUserContentManager*, JSCValue*, gpointer data) {
  static_cast<GtkWin*>(data)->release_keys();
}

gboolean GtkWin::on_hold_timeout(gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->hold_timeout_ = 0;
  self->release_keys();
  return G_SOURCE_REMOVE;
}

void GtkWin::release_keys() {
  if (!holding_keys_) return;
  holding_keys_ = false;
  if (hold_timeout_ != 0) {
    g_source_remove(hold_timeout_);
    hold_timeout_ = 0;
  }
  std::vector<GdkEvent*> keys;
  keys.swap(held_keys_);
  for (GdkEvent* e : keys) {
    if (view_) gtk_widget_event(GTK_WIDGET(view_), e);
    gdk_event_free(e);
  }
}

}  // namespace dovrane::platform::gtk
