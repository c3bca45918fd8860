// The application: event loop, main-thread posting, run events, single instance, windows by label,
// the embedded-asset scheme, the command channel and events to one label.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dovrane/platform/window.hpp"

namespace dovrane::platform {

// The error of every call that needs the loop after it has ended.
inline constexpr std::string_view loop_gone_text = "event loop is not running";
// Where the embedded front end is served; every window's own pages are under it.
inline constexpr std::string_view app_origin = "dovrane://localhost/";

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// A monitor: frame and work area in physical pixels.
struct Monitor {
  std::string name;
  Rect frame;
  Rect work_area;
  double scale = 1;
  bool operator==(const Monitor&) const = default;
};

// Run events. Ready comes once, when the loop runs; ExitRequested for every exit request (the
// handler's Policy::block keeps the process running); Reopen when the running application is
// activated again without a new command line.
struct Ready {};
struct ExitRequested {
  std::optional<int> code;
};
struct Reopen {};
using RunEvent = std::variant<Ready, ExitRequested, Reopen>;

// One answer to one command call. Thread-safe; the first answer wins, later ones are ignored. An
// answer never given leaves the page's promise pending.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(std::string json) = 0;   // thread-safe; `json` is the result as JSON text
  virtual void reject(std::string text) = 0;    // thread-safe; the page gets an Error with this message
};

// A file the asset handler answers with.
struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Options {
  std::vector<std::string> args;      // the command line, program name first
  bool automation = false;            // let WebKitWebDriver control the webviews
};

class Application {
 public:
  using RunEventHandler = std::function<Policy(const RunEvent&)>;
  using WindowEventHandler = std::function<Policy(Window&, const WindowEvent&)>;
  using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;
  // `label` is the window whose channel received the message (never read from the page);
  // `message` is the page's JSON text {"cmd": ..., "args": {...}}.
  using MessageHandler = std::function<void(const std::string& label, std::string message, std::shared_ptr<Reply>)>;
  // `path` is the URL path without query, e.g. "/index.html".
  using AssetHandler = std::function<AssetResponse(std::string_view path)>;
  // `url` is a page the top frame of the window `label` is about to load, or one its page asked to
  // open in a new window (never opened). Block keeps the window on the page it shows.
  using NavigationHandler = std::function<Policy(const std::string& label, const std::string& url)>;

  virtual ~Application() = default;

  // Handlers are set before run; all of them are called on the main thread.
  virtual void on_run_event(RunEventHandler handler) = 0;            // main-thread
  virtual void on_window_event(WindowEventHandler handler) = 0;      // main-thread
  virtual void on_second_instance(SecondInstanceHandler handler) = 0;  // main-thread
  virtual void on_message(MessageHandler handler) = 0;               // main-thread
  virtual void serve_assets(AssetHandler handler) = 0;               // main-thread
  virtual void on_navigation(NavigationHandler handler) = 0;         // main-thread

  // Builds the toolkit application for the identity (`app_id`, the bundle identifier, is also the
  // single-instance name on the session bus); the error text on failure. main-thread, once, before run
  virtual std::optional<std::string> build(const std::string& app_id, const std::string& product_name) = 0;
  // The application's version as the toolkit reports it (to an automation driver). main-thread, before run
  virtual void set_version(unsigned major, unsigned minor, unsigned patch) { (void)major, (void)minor, (void)patch; }

  // Runs the loop until exit and answers the exit status. A second launch hands its command line
  // to the running instance and answers 0 at once (main-thread).
  virtual int run() = 0;

  // Runs `task` on the main thread: inline when called there, else queued. False when the loop has
  // ended (the task is dropped). thread-safe
  virtual bool post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;  // thread-safe

  // Raises ExitRequested with `code`; unless a handler blocks it the loop ends with it. thread-safe
  virtual void request_exit(int code) = 0;
  // Ends the loop with `status` without asking anyone (fatal start errors). thread-safe
  virtual void terminate(int status) = 0;

  // A new window; the error text when it cannot be built or the label is taken. thread-safe
  virtual std::variant<std::shared_ptr<Window>, std::string> create_window(const WindowDescription& description) = 0;
  // The window with this label, or null. thread-safe
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  // Sends a named event with a JSON payload (text) to the page of one window only; the error text
  // when there is no such window. thread-safe
  virtual std::optional<std::string> deliver_event(std::string_view label, std::string_view event,
                                                   std::string_view payload_json) = 0;

  virtual std::vector<Monitor> monitors() = 0;            // thread-safe
  virtual std::optional<Monitor> primary_monitor() = 0;   // thread-safe
  // Per-application folders ($XDG_CONFIG_HOME/<app id>, $XDG_DATA_HOME/<app id>). thread-safe
  virtual std::filesystem::path config_dir() const = 0;
  virtual std::filesystem::path data_dir() const = 0;
};

// The backend linked in: the GTK one in the executable, the in-memory one in unit tests.
std::unique_ptr<Application> create_application(const Options& options);

}  // namespace dovrane::platform
