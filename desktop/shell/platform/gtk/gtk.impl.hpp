// Internals shared by the GTK backend's files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dovrane/platform/application.hpp"
#include "gtk.util.hpp"

namespace dovrane::platform::gtk {

// Implements the platform's Application and Window interfaces on GTK and WebKitGTK. GtkApp holds
// the web context, the handlers set by the program and the list of windows; each GtkWin holds one
// native window and its web view. GTK and WebKit signals enter through static callbacks that
// receive the object as a plain pointer, and windows reach shared services through their reference
// to the application. Several methods must run on the main thread, as marked on them.
inline constexpr const char* scheme = "dovrane";
inline constexpr const char* origin = app_origin.data();

class GtkApp;

// Must be owned by a shared_ptr before any member calls shared_from_this; GtkApp's list holds such
// pointers.
class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  // Takes only the application and the description. Creating widgets is left to build(), which can
  // return an error text and runs when a shared_ptr can already own the object.
  GtkWin(GtkApp& app, WindowDescription description);
  ~GtkWin() override;

  // Builds the widgets and starts loading the page. main-thread
  std::optional<std::string> build();

  // The reference points into description_ and is valid only while the window lives.
  const std::string& label() const override { return description_.label; }
  std::optional<std::string> show() override;
  std::optional<std::string> hide() override;
  std::optional<std::string> focus() override;
  std::optional<std::string> unminimize() override;
  // An empty optional is a third answer besides true and false. Testing the optional itself is not
  // enough: one holding false still converts to true.
  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;
  std::optional<std::string> set_outer_position(Point logical) override;
  std::optional<Point> outer_position() override;
  double scale_factor() override;
  bool add_collection_behavior(std::uint64_t bits) override;
  std::optional<std::string> set_theme(std::optional<Theme> theme) override;
  std::optional<std::string> start_dragging() override;

  // Evaluates `script` in the bridge's isolated world. main-thread
  void evaluate_in_bridge(const std::string& script);
  WebKitWebView* view() const { return view_; }

 private:
  // GTK takes C function pointers, so the callbacks are static and must cast self back to the
  // exact type passed when connecting. For those returning gboolean to an event signal, TRUE stops
  // further handling; for a delete event that keeps the window from being destroyed.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  // Returning TRUE tells WebKit the decision has been dealt with here; FALSE leaves it to WebKit's
  // default.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_keys_ready(WebKitUserContentManager*, JSCValue*, gpointer self);
  // A GLib timeout callback: its return value decides whether the timer fires again or is removed.
  static gboolean on_hold_timeout(gpointer self);
  // Delivers the held keys to the page in order and stops holding. main-thread
  void release_keys();

  // Runs `f` on the main thread and waits; the loop-gone text when it cannot.
  std::optional<std::string> on_main(const std::function<std::optional<std::string>()>& f);

  // A plain reference, so the application must outlive every window, including one kept alive by a
  // caller's shared_ptr.
  GtkApp& app_;
  WindowDescription description_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Atomic, so it can be read from another thread without a lock.
  std::atomic<bool> minimized_{false};
  std::optional<std::pair<int, int>> last_position_;
  // Where the window was when it was hidden: a window manager places a re-mapped window anew.
  std::optional<std::pair<int, int>> hidden_at_;
  // A button press in the form gtk_window_begin_move_drag takes: button, root coordinates and
  // event time.
  struct Press {
    int button;
    int root_x;
    int root_y;
    guint32 time;
  };
  std::optional<Press> press_;
  bool holding_keys_ = false;
  // Raw pointers: clearing or destroying the vector does not free the events.
  std::vector<GdkEvent*> held_keys_;
  // A GLib source id; 0 is never a valid one, so it stands for no timer.
  guint hold_timeout_ = 0;
};

class GtkApp final : public Application {
 public:
  explicit GtkApp(Options options);
  ~GtkApp() override;

  // These setters replace the previous handler without taking mutex_, so they must not run while
  // another thread may be using the same handler.
  void on_run_event(RunEventHandler handler) override { run_handler_ = std::move(handler); }
  void on_window_event(WindowEventHandler handler) override { window_handler_ = std::move(handler); }
  void on_second_instance(SecondInstanceHandler handler) override { second_handler_ = std::move(handler); }
  void on_message(MessageHandler handler) override { message_handler_ = std::move(handler); }
  void serve_assets(AssetHandler handler) override { asset_handler_ = std::move(handler); }
  void on_navigation(NavigationHandler handler) override { navigation_handler_ = std::move(handler); }

  std::optional<std::string> build(const std::string& app_id, const std::string& product_name) override;
  void set_version(unsigned major, unsigned minor, unsigned patch) override {
    version_[0] = major, version_[1] = minor, version_[2] = patch;
  }
  int run() override;
  bool post(std::function<void()> task) override;
  bool on_main_thread() const override;
  void request_exit(int code) override;
  void terminate(int status) override;
  // Holds either the window or an error text, so check which alternative is present before using
  // it.
  std::variant<std::shared_ptr<Window>, std::string> create_window(const WindowDescription& description) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  std::optional<std::string> deliver_event(std::string_view label, std::string_view event,
                                           std::string_view payload_json) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::filesystem::path config_dir() const override;
  std::filesystem::path data_dir() const override;

  // For the windows. main-thread
  WebKitWebContext* context() const { return context_; }
  bool automation() const { return options_.automation; }
  Policy window_event(Window& window, const WindowEvent& event);
  // Shared ownership of the reply lets it be answered after this call has returned.
  void message(const std::string& label, std::string text, std::shared_ptr<Reply> reply);
  Policy navigation(const std::string& label, const std::string& url);
  std::shared_ptr<GtkWin> find(std::string_view label);
  // A live view for a new one to share its web process with, or null. main-thread
  WebKitWebView* process_peer();
  // Drops a destroyed window from the list (its label is free again). main-thread
  void forget(const std::string& label);
  // Three cases: dark, light, or no preference given.
  void apply_dark(std::optional<bool> dark);

 private:
  static void on_startup(GApplication*, gpointer self);
  // GApplication uses the returned number as the exit status of the process whose command line is
  // being handled.
  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);
  void ready();

  Options options_;
  std::string app_id_;
  std::string product_name_;
  unsigned version_[3] = {0, 0, 0};
  GApplication* gapp_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  RunEventHandler run_handler_;
  WindowEventHandler window_handler_;
  SecondInstanceHandler second_handler_;
  MessageHandler message_handler_;
  AssetHandler asset_handler_;
  NavigationHandler navigation_handler_;
  std::mutex mutex_;
  // Shared with callers: removing an entry destroys the window only if nobody else still holds a
  // pointer to it.
  std::vector<std::shared_ptr<GtkWin>> windows_;
  bool started_ = false;
  std::atomic<bool> ended_{false};
  // Optional because 0 is a real exit status and must differ from none having been set.
  std::optional<int> status_;
  // Keeps FALSE apart from a value that has not been recorded.
  std::optional<gboolean> initial_dark_;
};

}  // namespace dovrane::platform::gtk
