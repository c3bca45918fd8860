/*
 * Runs the GTK side of the shell: the single-instance hand-off, one WebKit context, the list of
 * windows and the passing of page messages to the handlers. build() comes before run() and, in a
 * second instance, stops before any WebKit set-up. The first command line or activation leads to
 * ready(), which holds the loop open; terminate() records a status, closes the task queue and
 * quits. Window creation, monitor queries and event delivery move to the main thread, while mutex_
 * guards the window list and the exit status.
 */
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <iostream>

#include "gtk.bridge.hpp"
#include "gtk.impl.hpp"

namespace dovrane::platform::gtk {

namespace {

// One reply to one script message; the WebKit object is touched on the main thread only.
//
// Every answer crosses as plain text (see reply_text): WebKit serialises a reply value in a JS
// context of its own that it drops and replaces after a while idle, so a JSCValue made in any
// other context, or kept for a later reply, mixes two engines and corrupts the heap. An error
// message is a string with no engine behind it.
class GtkReply final : public Reply {
 public:
  // Owns one reference to the WebKit reply. The last holder may let go on any thread, so the
  // destructor sends the release to the main thread when it is not already there.
  struct Held {
    WebKitScriptMessageReply* reply;
    explicit Held(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    // A copy would release the single reference twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      // The pointer is copied out because the release may run after this object is gone.
      auto* r = reply;
      auto release = [r] { webkit_script_message_reply_unref(r); };
      if (is_main_thread()) release();
      else invoke_on_main(release);
    }
  };

  explicit GtkReply(WebKitScriptMessageReply* reply) : held_(std::make_shared<Held>(reply)) {}

  // A result takes the same error channel as a failure; the "1:" or "0:" that reply_text puts in
  // front tells the relay which of the two it is.
  void resolve(std::string json) override { answer(reply_text(true, json)); }
  void reject(std::string text) override { answer(reply_text(false, text)); }

 private:
  void answer(std::string text) {
    // The first answer wins. The atomic exchange lets resolve and reject race from different
    // threads with just one of them reaching WebKit.
    if (done_.exchange(true)) return;
    // The task shares ownership of the reply, so the answer still goes out if the GtkReply is
    // destroyed before the main thread gets to it.
    invoke_on_main([held = held_, text = std::move(text)] {
      webkit_script_message_reply_return_error_message(held->reply, text.c_str());
    });
  }

  std::shared_ptr<Held> held_;
  std::atomic<bool> done_{false};
};

// Takes the first usable name in the user's order of preference. For "de_DE.UTF-8", "de_DE", "de",
// "C" the first is skipped for its encoding part and "de_DE" becomes "de-DE", the form WebKit
// expects. If only "C" or "POSIX" names are there, the result is "en-US".
std::string preferred_language() {
  for (const gchar* const* names = g_get_language_names(); *names; ++names) {
    std::string n = *names;
    if (n == "C" || n == "POSIX" || n.find('.') != std::string::npos || n.find('@') != std::string::npos) continue;
    std::replace(n.begin(), n.end(), '_', '-');
    return n;
  }
  return "en-US";
}

// GLib runs this from the main loop and not inside the signal handler, so ordinary code may be
// called. The source stays installed: when the exit handler refuses one signal, the next one asks
// again.
gboolean on_signal(gpointer self) {
  static_cast<GtkApp*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

// Returning G_SOURCE_REMOVE makes this run once when it has been queued on the main context.
gboolean quit_now(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Records the constructing thread as the main one, so the object has to be made on the thread that
// will call run().
GtkApp::GtkApp(Options options) : options_(std::move(options)) { set_main_thread(); }

GtkApp::~GtkApp() = default;

// Returns an error text on failure and nothing on success. A second instance also counts as
// success: it returns early, and run() then forwards its command line.
std::optional<std::string> GtkApp::build(const std::string& app_id, const std::string& product_name) {
  app_id_ = app_id;
  product_name_ = product_name;
  // Unlike gtk_init, this reports a missing display to the caller instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
  g_set_application_name(product_name.c_str());
  // Checked first because g_application_new requires a valid id.
  if (!g_application_id_is_valid(app_id.c_str())) return "invalid application id " + app_id;
  // A plain GApplication: the single-instance hand-off is all the shell needs, and GtkApplication
  // adds its own session-bus set-up (exported menus, the session manager) to every start.
  auto make = [this, &app_id](GApplicationFlags flags) {
    // With this flag a later launch reaches the first instance as a command-line signal that
    // carries its arguments and working directory.
    auto all = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | flags);
    gapp_ = g_application_new(app_id.c_str(), all);
    g_signal_connect(gapp_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
    g_signal_connect(gapp_, "activate", G_CALLBACK(on_activate), this);
  };
  make(G_APPLICATION_DEFAULT_FLAGS);

  // Without a session bus there is no hand-off: start as the only instance.
  GError* error = nullptr;
  // Registering here, ahead of run(), settles whether another instance already owns the id, so the
  // WebKit set-up can be skipped for a second one.
  if (!g_application_register(gapp_, nullptr, &error)) {
    std::cerr << "Dovrane starts without the single-instance hand-off: " << (error ? error->message : "") << std::endl;
    if (error) g_error_free(error);
    // The signal connections go with the dropped object, so make() creates the replacement and
    // connects it anew.
    g_object_unref(gapp_);
    make(G_APPLICATION_NON_UNIQUE);
  }
  if (g_application_get_is_remote(gapp_)) return std::nullopt;  // run() hands over

  std::string data = (std::filesystem::path(g_get_user_data_dir()) / app_id).string();
  std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / app_id).string();
  data_manager_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string language = preferred_language();
  // The list ends with a null entry and borrows the buffer of language, so that string has to
  // outlive the call below.
  const gchar* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);
  // The handler gets this object as its data, so the application must outlive loads in the
  // context.
  webkit_web_context_register_uri_scheme(context_, scheme, on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
  }
  return std::nullopt;
}

// Blocks until the loop ends. In a second instance it forwards the arguments to the first and
// returns the status sent back.
int GtkApp::run() {
  std::vector<char*> argv;
  // The pointers lead into options_.args, so that list must not change while the loop runs.
  for (auto& a : options_.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status = g_application_run(gapp_, static_cast<int>(options_.args.size()), argv.data());
  // Repeats what terminate() does, for a loop that ended without it: from here post() and
  // create_window() refuse work.
  ended_ = true;
  close_main();
  std::lock_guard lock(mutex_);
  // A status recorded by terminate() wins over the one GApplication returns.
  return status_.value_or(status);
}

void GtkApp::on_startup(GApplication*, gpointer) {}

// Runs in the first instance for its own start and for later launches. A remote line goes to the
// second-instance handler; the local one starts the shell, unless activation already has.
int GtkApp::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (g_application_command_line_get_is_remote(line)) {
    gchar** args = g_application_command_line_get_arguments(line, nullptr);
    std::vector<std::string> list;
    for (gchar** a = args; a && *a; ++a) list.emplace_back(*a);
    // The arguments were copied into list first, as this frees the strings they came from.
    g_strfreev(args);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (self->second_handler_) self->second_handler_(std::move(list), cwd ? cwd : "");
    // This becomes the exit status of the second process.
    return 0;
  }
  if (!self->started_) self->ready();
  return 0;
}

// The first activation counts as a start; one that comes later is reported as a request to reopen.
void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (!self->started_) {
    self->ready();
    return;
  }
  if (self->run_handler_) self->run_handler_(Reopen{});
}

void GtkApp::ready() {
  // Set before the handler runs, so an activation that arrives meanwhile is taken as a reopen and
  // not as a second start.
  started_ = true;
  // A plain GApplication does not count GTK windows as a reason to stay alive, so without this
  // hold the loop would end once the command line is handled. Quitting in terminate() ends it
  // despite the hold.
  g_application_hold(gapp_);
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  if (run_handler_) run_handler_(Ready{});
}

// False means the task will not run because the loop has ended.
bool GtkApp::post(std::function<void()> task) {
  if (ended_) return false;
  return invoke_on_main(std::move(task));
}

bool GtkApp::on_main_thread() const { return is_main_thread(); }

// May be called from any thread; the decision is made on the main thread. A handler that answers
// with anything but allow keeps the application running, and with no handler the exit goes ahead.
void GtkApp::request_exit(int code) {
  invoke_on_main([this, code] {
    Policy policy = run_handler_ ? run_handler_(ExitRequested{code}) : Policy::allow;
    if (policy == Policy::allow) terminate(code);
  });
}

void GtkApp::terminate(int status) {
  {
    std::lock_guard lock(mutex_);
    // The first exit status stands: after terminate(3) a later terminate(0) returns here, and
    // run() reports 3. The inner block lets go of the mutex before the queue is closed.
    if (status_) return;
    status_ = status;
  }
  ended_ = true;
  close_main();
  // Queued tasks are dropped from now on; the quit itself bypasses that queue.
  g_main_context_invoke(nullptr, quit_now, gapp_);
}

// Returns the window or an error text. The lambda may capture locals by reference because the
// caller waits for it to finish.
std::variant<std::shared_ptr<Window>, std::string> GtkApp::create_window(const WindowDescription& description) {
  std::variant<std::shared_ptr<Window>, std::string> result = std::string(loop_gone_text);
  if (ended_) return result;
  bool ran = invoke_on_main_and_wait([&] {
    // The check and the insertion below both run in one main-thread task, so two threads asking
    // for the same label cannot both get a window.
    if (find(description.label)) {
      result = "a window with the label `" + description.label + "` already exists";
      return;
    }
    auto window = std::make_shared<GtkWin>(*this, description);
    // A window joins the list after it has been built; a failed one is dropped here and its label
    // stays free.
    if (auto error = window->build()) {
      result = *error;
      return;
    }
    {
      // Locked for the insertion alone, since find() takes the same mutex.
      std::lock_guard lock(mutex_);
      windows_.push_back(window);
    }
    result = std::shared_ptr<Window>(window);
  });
  if (!ran) return std::string(loop_gone_text);
  return result;
}

// Hands out a shared pointer, so the window outlives the lock even if forget() removes it right
// afterwards.
std::shared_ptr<GtkWin> GtkApp::find(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// The first window in creation order that has a view, or null. No reference is taken for the
// caller.
WebKitWebView* GtkApp::process_peer() {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->view()) return w->view();
  return nullptr;
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) { return find(label); }

void GtkApp::forget(const std::string& label) {
  // Callers holding the window keep the object; its calls now answer that it is closed.
  std::shared_ptr<GtkWin> keep;
  // Locked after keep is declared, and locals are destroyed in reverse order: the mutex is
  // released first, then perhaps the last reference to the window. Swapping the two would run the
  // window's destructor under the lock.
  std::lock_guard lock(mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if ((*it)->label() != label) continue;
    keep = *it;
    // Erasing invalidates the iterator, so the loop has to stop here.
    windows_.erase(it);
    break;
  }
}

// Queues the event and does not wait: an empty result means the script was accepted for the main
// thread, not that the page has seen it. The task holds the window, so closing it meanwhile leaves
// a valid object to call.
std::optional<std::string> GtkApp::deliver_event(std::string_view label, std::string_view event,
                                                 std::string_view payload_json) {
  auto w = find(label);
  if (!w) return "no window with the label `" + std::string(label) + "`";
  std::string script = event_script(event, payload_json);
  if (!invoke_on_main([w, script = std::move(script)] { w->evaluate_in_bridge(script); }))
    return std::string(loop_gone_text);
  return std::nullopt;
}

// Lists the monitors in GDK's order, which primary_monitor() relies on for its index. The list is
// empty without a display or once the loop is gone.
std::vector<Monitor> GtkApp::monitors() {
  std::vector<Monitor> out;
  invoke_on_main_and_wait([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g, w;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &w);
      // GDK reports sizes in logical units, so they are multiplied into device pixels: 1920 by
      // 1080 at a factor of 2 becomes 3840 by 2160.
      double s = gdk_monitor_get_scale_factor(m);
      const char* model = gdk_monitor_get_model(m);
      // A monitor without a model name is called by its position, such as "monitor-0".
      out.push_back(Monitor{model ? model : "monitor-" + std::to_string(i),
                            {g.x * s, g.y * s, g.width * s, g.height * s},
                            {w.x * s, w.y * s, w.width * s, w.height * s},
                            s});
    }
  });
  return out;
}

std::optional<Monitor> GtkApp::primary_monitor() {
  std::optional<int> index;
  invoke_on_main_and_wait([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i)
      if (gdk_display_get_monitor(display, i) == primary) index = i;
    // Without a monitor marked primary (as under Xvfb) the first one is it.
    if (!index && n > 0) index = 0;
  });
  if (!index) return std::nullopt;
  auto all = monitors();
  // The index and the list come from two separate trips to the main thread. A monitor unplugged
  // between them can leave the index past the end.
  if (*index >= static_cast<int>(all.size())) return std::nullopt;
  return all[*index];
}

std::filesystem::path GtkApp::config_dir() const { return std::filesystem::path(g_get_user_config_dir()) / app_id_; }
std::filesystem::path GtkApp::data_dir() const { return std::filesystem::path(g_get_user_data_dir()) / app_id_; }

// Without a handler the event is allowed; navigation() follows the same rule.
Policy GtkApp::window_event(Window& window, const WindowEvent& event) {
  return window_handler_ ? window_handler_(window, event) : Policy::allow;
}

Policy GtkApp::navigation(const std::string& label, const std::string& url) {
  return navigation_handler_ ? navigation_handler_(label, url) : Policy::allow;
}

void GtkApp::message(const std::string& label, std::string text, std::shared_ptr<Reply> reply) {
  // The reply is passed on to the handler, which has to answer it. With no handler it is rejected
  // here, so the page gets a definite error text.
  if (message_handler_) message_handler_(label, std::move(text), std::move(reply));
  else reply->reject("no command handler");
}

// An empty value goes back to the user's own preference: starting from light, true sets dark and a
// later empty value sets light again.
void GtkApp::apply_dark(std::optional<bool> dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Has to be read before the first write below, or the remembered value would be the
  // application's own.
  if (!initial_dark_) {
    gboolean value = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &value, nullptr);
    initial_dark_ = value;
  }
  gboolean value = dark ? (*dark ? TRUE : FALSE) : *initial_dark_;
  g_object_set(settings, "gtk-application-prefer-dark-theme", value, nullptr);
}

// Answers one load of the shell's scheme from the asset handler, or with 404 when no handler is
// set.
void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse r = self->asset_handler_ ? self->asset_handler_(path ? path : "/") : AssetResponse{404, "text/plain", "", {}};
  // Copies the body, because WebKit may read the stream after r is gone.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, r.status, nullptr);
  std::string type = r.mime;
  // Text and JSON are declared as UTF-8, so "text/html" becomes "text/html; charset=utf-8" while
  // "image/png" stays as it is.
  if (type.rfind("text/", 0) == 0 || type == "application/json") type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  for (auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Takes ownership of the headers, which is why they are missing from the releases at the end.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Introduces the application to the driver's session. The application has to outlive the session,
// as the signal below carries a plain pointer to it.
void GtkApp::on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->product_name_.c_str());
  webkit_application_info_set_version(info, self->version_[0], self->version_[1], self->version_[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* GtkApp::on_automation_view(WebKitAutomationSession*, gpointer data) {
  // The driver's session takes over the planner rather than opening a window of its own.
  auto main = static_cast<GtkApp*>(data)->find("main");
  return main ? main->view() : nullptr;
}

// Copies the text out of the JS value before handing it on, so the handler keeps nothing that
// belongs to the script engine. The relay sends strings; any other kind of value is rejected at
// once.
void handle_script_message(GtkApp& app, const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<GtkReply>(reply);
  if (!jsc_value_is_string(value)) {
    answer->reject("invalid command message: not text");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  app.message(label, std::move(message), std::move(answer));
}

}  // namespace dovrane::platform::gtk

namespace dovrane::platform {
// Call this on the thread that will run the loop, since the constructor records it as the main
// thread.
std::unique_ptr<Application> create_application(const Options& options) {
  return std::make_unique<gtk::GtkApp>(options);
}
}  // namespace dovrane::platform
