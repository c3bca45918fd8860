// The shell core: start-up (`run`), managed state by type, setup-hook steps, the command dispatcher
// with its permission gate, events to one label, and the configuration the shell is built from.
//
// A feature module exposes `void install_<module>(Shell&)`. It is called once at start, on the main
// thread, before the loop runs; there it registers its managed state (`manage<T>`), its command
// bodies (`handle`), its setup step (`add_setup_step`) and any links the windows module calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "dovrane/platform/application.hpp"

namespace dovrane {

using Json = nlohmann::ordered_json;

// The shell's own texts.
namespace texts {
inline constexpr std::string_view build_failed = "error while building the Dovrane app";
inline constexpr std::string_view thread_failed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view not_planner = "not the planner window";
inline constexpr std::string_view not_capture = "not the capture window";
inline constexpr std::string_view not_timer = "not the timer window";
// A page-given name as it appears in a rejection: control characters as \u00XX and `\` doubled, so
// the text stays one readable line that names the whole name (a NUL would cut it short).
std::string name(std::string_view text);
// "Command <key> not allowed by ACL"
std::string not_allowed(std::string_view key);
// The rejection of a name no body handles.
std::string not_found(std::string_view command);
// The rejection of a missing, repeated or ill-typed argument, naming the command and the key.
std::string bad_argument(std::string_view command, std::string_view key, std::string_view detail);
// The rejection of a message that is not a command call at all (bad JSON, too large).
std::string bad_message(std::string_view detail);
}  // namespace texts

// Fatal start errors (duplicate managed state, unknown setup step, ...). `run` prints them and
// exits with status 101.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- configuration (generated at build time from app.json and permissions/) ----

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool background_throttling = true;  // "disabled" in app.json makes it false
};

struct CspDirective {
  std::string name;
  std::string sources;  // single-space separated, in order
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool require_signed_version = false;
  Json section;  // the whole section with settings filled in, unknown keys included
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers, without "-"
  std::string build;  // build metadata, without "+"
};
// Strict semantic version ("1.0.0", "2.1.0-beta.1+abc"); none when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

// The resolved permission table: command key -> window labels allowed to call it.
struct Acl {
  struct Permission {
    std::string id;        // "allow-set-tray"
    std::string command;   // "set_tray"
    bool allow = true;
  };
  std::vector<Permission> permissions;                 // the program's own manifest
  std::map<std::string, std::vector<std::string>> grants;  // window label -> permission ids
  std::map<std::string, std::vector<std::string>> resolved;  // command key -> labels (exact)

  bool allows(std::string_view command_key, std::string_view label) const;
  std::size_t window_entries() const;
};

struct Config {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::vector<WindowConfig> windows;
  std::vector<CspDirective> csp;
  UpdaterConfig updater;
  std::string cloud_env;  // "emulator" or "prod"
  Acl acl;

  // "name sources; name sources; ..." with `script_hash` (if any) added to script-src.
  std::string csp_header(std::string_view script_hash = {}) const;
};

// Built by the generated source; parses the version and the grant labels (FatalError on failure).
Config build_config();

// The embedded front end: each file brotli-compressed, and the script-hash source of "/index.html".
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
};
struct AssetTable {
  std::span<const EmbeddedAsset> files;
  std::string_view index_script_hash;  // "'sha256-…='"
};
const AssetTable& embedded_assets();  // generated; linked into the executable only

// ---- commands ----

enum class Mode { sync, async };

// Argument kinds of the command table; `any` is present with any value, read by the body.
enum class Kind { boolean, string, int32, int64, string_or_null, strings_or_null, timer_press, any };

struct ArgSpec {
  std::string_view key;
  Kind kind;
};

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::vector<ArgSpec> args;
  std::string_view guard_label;  // empty: no guard
  std::string_view guard_text;
};

// The 24 commands: names, modes, argument keys in order and guards.
const std::vector<CommandSpec>& command_table();

// A result or an error text; `later()` means the body answers through `Call::reply` itself (or,
// like an install that restarts the process, never).
class Outcome {
 public:
  Outcome() = default;  // success with null
  // Success with any value JSON takes: `return nullptr;`, `return true;`, `return json;`.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Outcome> && std::is_constructible_v<Json, T>)
  Outcome(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: success converts
  static Outcome error(std::string text);
  // Null on success, else the error.
  static Outcome from(const std::optional<std::string>& error);
  static Outcome later();

  bool ok() const { return !error_ && !later_; }
  bool is_later() const { return later_; }
  const Json& value() const { return value_; }
  const std::optional<std::string>& error_text() const { return error_; }

 private:
  Json value_;
  std::optional<std::string> error_;
  bool later_ = false;
};

// One call as a body sees it. Arguments were checked against the table before the body runs, so
// the typed readers below do not fail for keys the table lists.
struct Call {
  std::string command;
  std::string caller;  // the label of the window whose channel received the call
  Json args;           // the argument object; for `timer_press` the value is normalised to an object
  std::shared_ptr<platform::Reply> reply;

  bool boolean(std::string_view key) const;
  std::string string(std::string_view key) const;
  std::int32_t int32(std::string_view key) const;
  std::int64_t int64(std::string_view key) const;
  std::optional<std::string> string_or_null(std::string_view key) const;
  std::optional<std::vector<std::string>> strings_or_null(std::string_view key) const;
  const Json& value(std::string_view key) const;
  // The argument error for `key` (for `any` values a body reads itself).
  Outcome bad_argument(std::string_view key, std::string_view detail) const;
};

class Shell;
using Body = std::function<Outcome(Shell&, const Call&)>;

// Reads one argument of `kind` from `args`; the detail text on failure (the caller wraps it in
// texts::bad_argument). On success for `timer_press` `out` holds the normalised object.
std::optional<std::string> read_argument(const Json& args, const ArgSpec& spec, Json& out);

// Maps command names to bodies. Sync bodies run inside `dispatch` on the main thread; async ones on
// the shell's runtime. Arguments are read first (error: no guard, no body), then the guard, then the
// body.
class Dispatcher {
 public:
  explicit Dispatcher(std::vector<CommandSpec> table = command_table());

  // Registers the body of a command of the table; FatalError for a name outside it or twice.
  void handle(std::string_view name, Body body);
  bool handles(std::string_view name) const;
  const CommandSpec* spec(std::string_view name) const;

  // False when no body is registered for the name (the shell then answers texts::not_found).
  bool dispatch(Shell& shell, Call call) const;

 private:
  std::vector<CommandSpec> table_;
  std::unordered_map<std::string, std::pair<const CommandSpec*, Body>> bodies_;
};

// The shell's own page commands (granted through the same table).
namespace shell_commands {
inline constexpr std::string_view listen = "shell:listen";            // {event, target}
inline constexpr std::string_view unlisten = "shell:unlisten";        // {event, id}
inline constexpr std::string_view emit_to = "shell:emit_to";          // {label, event, payload}
inline constexpr std::string_view set_theme = "shell:set_theme";      // {label, theme: "light"|"dark"|null}
inline constexpr std::string_view start_dragging = "shell:start_dragging";  // {}
// Builds that are not for release only, granted to every window: answers `value` at once or, with
// `later`, from a runtime thread after `delayMs`. The bridge's load tests drive it.
inline constexpr std::string_view test_echo = "shell:test_echo";  // {value, later, delayMs}
}  // namespace shell_commands

// Messages from a page larger than this are refused unread.
inline constexpr std::size_t max_message_bytes = 8 * 1024 * 1024;

// ---- setup hook ----

// The setup hook's steps by name, in the order they run. A module registers its step by name.
inline constexpr std::string_view setup_order[] = {"calendar", "tray", "notify", "ticker"};
using SetupStep = std::function<std::optional<std::string>(Shell&)>;  // error text or none

// Links from the windows module and the run events into modules that may be absent from a build;
// a module sets its own entries in install_<module>. Set before the loop, read afterwards.
struct Links {
  // capture: remember the frontmost other application before "capture" shows.
  std::function<void(Shell&)> remember_front_app;
  // capture: hide "capture" and, with give_back, re-activate the remembered application.
  std::function<std::optional<std::string>(Shell&, bool give_back)> hide_capture;
  // tray: the check mark of the menu's timer item.
  std::function<void(Shell&, bool checked)> set_timer_checked;
  // timer_window: where a new "timer" window opens (logical points), and its moves (physical pixels).
  std::function<std::optional<platform::Point>(Shell&)> timer_initial_position;
  std::function<void(Shell&, std::string_view label, int x, int y)> timer_moved;
  // updater: called on every exit request on the main thread; true holds the exit back (reads
  // InstallGate.installing and sets exit_requested under UpdateState.gate).
  std::function<bool(Shell&)> hold_exit;
};

// ---- the shell ----

class Shell {
 public:
  explicit Shell(platform::Application& app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  platform::Application& app() { return app_; }

  // Managed state: one object per type for the life of the process. main-thread at install;
  // lookups are thread-safe. A second registration of a type is a FatalError; so is looking up a
  // type never registered with `state`.
  template <class T, class... A>
  T& manage(A&&... a) {
    auto object = std::make_shared<T>(std::forward<A>(a)...);
    T& ref = *object;
    put_state(std::type_index(typeid(T)), std::move(object), typeid(T).name());
    return ref;
  }
  template <class T>
  T& state() {
    if (T* p = try_state<T>()) return *p;
    throw FatalError(std::string("state not managed: ") + typeid(T).name());
  }
  template <class T>
  T* try_state() {
    return static_cast<T*>(get_state(std::type_index(typeid(T))));
  }
  // Type names in registration order.
  std::vector<std::string> state_order() const;

  // Commands: register a body for a name of the command table.
  void handle(std::string_view name, Body body) { dispatcher_.handle(name, std::move(body)); }
  Dispatcher& dispatcher() { return dispatcher_; }

  // Setup hook: `name` must be one of setup_order (FatalError otherwise, or when given twice).
  void add_setup_step(std::string_view name, SetupStep step);
  // Runs the registered steps in setup_order; the first error stops it and is returned.
  std::optional<std::string> run_setup();

  Links& links() { return links_; }

  // Events: `payload` to the page of `label` only; the error text when there is no such window.
  // thread-safe
  std::optional<std::string> emit_to(std::string_view label, std::string_view event, const Json& payload);

  // Main thread: `post` runs inline when already there; false when the loop has ended. thread-safe
  bool post(std::function<void()> task) { return app_.post(std::move(task)); }
  // Runs `task` on the main thread and waits for it; the loop-gone text when it cannot. thread-safe
  std::optional<std::string> run_on_main(const std::function<void()>& task);

  // The async runtime: runs `task` on a worker thread (a new one when none is idle, so blocking
  // tasks never starve others). An exception ends only that task. thread-safe
  void spawn(std::function<void()> task);

  // Windows by label (null when absent). thread-safe
  std::shared_ptr<platform::Window> window(std::string_view label) { return app_.window(label); }

  // The configuration and embedded front end; set once before `start`.
  void configure(Config config, const AssetTable* assets);
  const Config& config() const { return config_; }

  // Serves one asset path as the custom scheme does (tests use it too). main-thread
  platform::AssetResponse serve(std::string_view path) const;

  // Handles one page message as the channel does: size and JSON checks, the permission table,
  // the shell's own commands, then the dispatcher. main-thread
  void receive(const std::string& label, std::string message, std::shared_ptr<platform::Reply> reply);

  // Installs the handlers on the platform application. Then `app().run()`.
  void start();

  // The run-event callback and the window-event handler, public for tests. main-thread
  platform::Policy on_run_event(const platform::RunEvent& event);
  platform::Policy on_window_event(platform::Window& window, const platform::WindowEvent& event);
  void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

  // The last fatal setup error, if the start stopped there.
  const std::optional<std::string>& start_error() const { return start_error_; }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> object, const char* name);
  void* get_state(std::type_index type) const;
  bool shell_command(const std::string& label, const std::string& command, const Json& args,
                     const std::shared_ptr<platform::Reply>& reply);

  struct Runtime;
  platform::Application& app_;
  Dispatcher dispatcher_;
  Links links_;
  Config config_;
  const AssetTable* assets_ = nullptr;
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::string> state_names_;
  std::map<std::string, SetupStep, std::less<>> setup_steps_;
  std::mutex listen_mutex_;
  std::uint32_t next_listener_ = 1;
  std::optional<std::string> start_error_;
  std::unique_ptr<Runtime> runtime_;
};

// Decompresses a brotli stream; none when it is corrupt.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// Parses a page message strictly: an object with string "cmd" and object "args"; repeated keys at
// any depth are refused. On failure `error` holds the shell's text.
struct Message {
  std::string cmd;
  Json args;
};
std::optional<Message> parse_message(std::string_view text, std::string& error);

// Calls every install_<module> of the build (generated from the module list).
void install_modules(Shell& shell);

// The entry point: builds the application and runs it; ends the process with the exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace dovrane
