/*
 * Simulates the application, its windows and command replies in memory, without a display server.
 * Tasks from other threads wait in one queue, which drain empties on the calling thread; run
 * drains it once and returns, and wait_until keeps draining until a condition holds. Windows
 * change plain fields and write each operation to the application's shared log, so a test can
 * check the order of effects across windows. Methods such as send_run_event, call and fetch play
 * the part of the system or the page by invoking the registered handlers directly.
 */
#include <algorithm>
#include <stdexcept>

#include "testing.hpp"

namespace dovrane::platform::testing {

TestWindow::TestWindow(TestApplication& app, WindowDescription description)
    : app_(app), description_(std::move(description)) {
  visible = description_.visible;
  // A window built hidden starts unfocused even when its description asks for focus, which is the
  // default.
  focused = description_.visible && description_.focused;
  position = description_.position;
}

// Shared path of the operations that answer an error text. An entry in `fail` works once: with
// fail["show"] = "boom", the next show() returns "boom", leaves the window unchanged and logs
// "show main failed" for a window labelled main; the show() after that succeeds. The window's
// mutex is held while record takes the application's, so code holding the application's mutex must
// not call into act.
std::optional<std::string> TestWindow::act(const std::string& op, const std::function<void()>& change) {
  std::lock_guard lock(mutex_);
  if (auto it = fail.find(op); it != fail.end()) {
    std::string text = it->second;
    fail.erase(it);
    app_.record(op + " " + label() + " failed");
    return text;
  }
  change();
  app_.record(op + " " + label());
  return std::nullopt;
}

std::optional<std::string> TestWindow::show() {
  return act("show", [&] { visible = true; });
}
std::optional<std::string> TestWindow::hide() {
  return act("hide", [&] {
    visible = false;
    focused = false;
  });
}
std::optional<std::string> TestWindow::focus() {
  return act("focus", [&] { focused = true; });
}
std::optional<std::string> TestWindow::unminimize() {
  return act("unminimize", [&] { minimized = false; });
}
std::optional<bool> TestWindow::is_visible() {
  if (visibility_unreadable) return std::nullopt;
  return visible;
}
std::optional<bool> TestWindow::is_minimized() { return minimized; }
std::optional<std::string> TestWindow::set_outer_position(Point logical) {
  return act("move", [&] { position = logical; });
}
std::optional<Point> TestWindow::outer_position() { return position; }
double TestWindow::scale_factor() { return scale; }
bool TestWindow::add_collection_behavior(std::uint64_t bits) {
  std::lock_guard lock(mutex_);
  // Only the presence of the "collection" entry counts: its text is dropped, since this call can
  // answer only false, and nothing is logged. Otherwise bits accumulate, so 0x1 followed by 0x100
  // leaves 0x101.
  if (fail.erase("collection")) return false;
  collection_behavior |= bits;
  app_.record("collection " + label());
  return true;
}
std::optional<std::string> TestWindow::set_theme(std::optional<Theme> value) {
  return act("theme", [&] { theme = value; });
}
std::optional<std::string> TestWindow::start_dragging() {
  return act("drag", [&] { ++drags; });
}

void TestReply::resolve(std::string json) {
  std::lock_guard lock(mutex_);
  // The first answer wins; a later resolve or reject returns here without touching the value or
  // waking waiters.
  if (done_) return;
  done_ = true;
  ok_ = true;
  value_ = std::move(json);
  cv_.notify_all();
}
void TestReply::reject(std::string text) {
  std::lock_guard lock(mutex_);
  if (done_) return;
  done_ = true;
  ok_ = false;
  value_ = std::move(text);
  cv_.notify_all();
}
bool TestReply::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers an answer given before the wait began as well as spurious wake-ups; false
  // means the limit passed with no answer.
  return cv_.wait_for(lock, limit, [&] { return done_; });
}
bool TestReply::answered() {
  std::lock_guard lock(mutex_);
  return done_;
}
bool TestReply::ok() {
  std::lock_guard lock(mutex_);
  return ok_;
}
std::string TestReply::value() {
  std::lock_guard lock(mutex_);
  return value_;
}

// The constructing thread counts as the main thread until run claims that role for its caller. The
// one default monitor has a 30-pixel strip reserved at the top, hence a work area 1080 - 30 = 1050
// high.
TestApplication::TestApplication(Options options) : options_(std::move(options)), main_(std::this_thread::get_id()) {
  monitor_list.push_back(Monitor{"test-0", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1});
}

std::optional<std::string> TestApplication::build(const std::string& id, const std::string& product) {
  // Unlike fail_next_create, this failure is not cleared, so every further build fails too until
  // the field is reset.
  if (fail_build) return fail_build;
  app_id = id;
  product_name = product;
  record("build " + id);
  return std::nullopt;
}

int TestApplication::run() {
  {
    std::lock_guard lock(mutex_);
    main_ = std::this_thread::get_id();
    running_ = true;
  }
  record("run");
  // Ready is delivered before the queue is drained, so tasks queued earlier by other threads see
  // an application that has handled it. An empty queue ends run with status 0 unless terminate has
  // set another.
  if (run_handler_) run_handler_(Ready{});
  drain();
  std::lock_guard lock(mutex_);
  return status_.value_or(0);
}

bool TestApplication::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // The lock ends with this block because an inline task may itself call post, record or
    // terminate, which all take the same mutex.
    if (refuse_posts || status_) return false;
  }
  if (on_main_thread()) {
    task();
    return true;
  }
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  posted_.notify_all();
  return true;
}

bool TestApplication::on_main_thread() const { return std::this_thread::get_id() == main_; }

void TestApplication::request_exit(int code) {
  // The handler has to run on the main thread, so other threads queue this step. It goes straight
  // into the queue instead of through post, so refuse_posts does not drop it. An allowed request
  // for code 3 logs "exit requested 3" and then "terminate 3"; a blocked one logs only "exit
  // requested 3 blocked".
  auto ask = [this, code] {
    Policy policy = run_handler_ ? run_handler_(ExitRequested{code}) : Policy::allow;
    record("exit requested " + std::to_string(code) + (policy == Policy::block ? " blocked" : ""));
    if (policy == Policy::allow) terminate(code);
  };
  if (on_main_thread()) {
    ask();
  } else {
    std::lock_guard lock(mutex_);
    queue_.push_back(ask);
    posted_.notify_all();
  }
}

void TestApplication::terminate(int status) {
  std::lock_guard lock(mutex_);
  // The first status stands. Tasks already queued are kept, and drain still runs them because it
  // does not look at the status.
  if (status_) return;
  status_ = status;
  running_ = false;
  log_.push_back("terminate " + std::to_string(status));
}

std::variant<std::shared_ptr<Window>, std::string> TestApplication::create_window(const WindowDescription& description) {
  std::lock_guard lock(mutex_);
  if (status_) return std::string(loop_gone_text);
  // Tested before the duplicate label, so a prepared failure is used up even by a call whose label
  // is already taken.
  if (fail_next_create) {
    std::string text = *fail_next_create;
    fail_next_create.reset();
    return text;
  }
  for (auto& w : windows_)
    if (w->label() == description.label) return "a window with the label `" + description.label + "` already exists";
  auto window = std::make_shared<TestWindow>(*this, description);
  windows_.push_back(window);
  // Written directly because the mutex is already held here and record would lock it again.
  log_.push_back("create " + description.label);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> TestApplication::window(std::string_view label) { return test_window(label); }

std::shared_ptr<TestWindow> TestApplication::test_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::optional<std::string> TestApplication::deliver_event(std::string_view label, std::string_view event,
                                                          std::string_view payload_json) {
  // The lookup takes the mutex itself, so it has to finish before the lock below.
  if (!test_window(label)) return "no window with the label `" + std::string(label) + "`";
  std::lock_guard lock(mutex_);
  delivered_.push_back({std::string(label), std::string(event), std::string(payload_json)});
  return std::nullopt;
}

std::vector<Monitor> TestApplication::monitors() {
  std::lock_guard lock(mutex_);
  return monitor_list;
}
std::optional<Monitor> TestApplication::primary_monitor() {
  std::lock_guard lock(mutex_);
  // An index past the list reads as no primary monitor: with the single default monitor, index 1
  // gives none.
  if (!primary_index || *primary_index >= monitor_list.size()) return std::nullopt;
  return monitor_list[*primary_index];
}
std::filesystem::path TestApplication::config_dir() const { return config_root / app_id; }
std::filesystem::path TestApplication::data_dir() const { return data_root / app_id; }

Policy TestApplication::send_run_event(const RunEvent& event) {
  // Runs the handler on the calling thread, and an allowed exit request ends the application as
  // request_exit would, with status 0 when it carries no code. No "exit requested" line is logged
  // on this path.
  if (std::holds_alternative<ExitRequested>(event)) {
    Policy policy = run_handler_ ? run_handler_(event) : Policy::allow;
    if (policy == Policy::allow) terminate(std::get<ExitRequested>(event).code.value_or(0));
    return policy;
  }
  return run_handler_ ? run_handler_(event) : Policy::allow;
}

Policy TestApplication::send_window_event(std::string_view label, const WindowEvent& event) {
  auto w = test_window(label);
  // An unknown label is a mistake in the test, so it throws instead of passing for an allowed
  // event.
  if (!w) throw std::logic_error("no test window " + std::string(label));
  return window_handler_ ? window_handler_(*w, event) : Policy::allow;
}

void TestApplication::second_launch(std::vector<std::string> args, std::string cwd) {
  if (second_handler_) second_handler_(std::move(args), std::move(cwd));
}

std::shared_ptr<TestReply> TestApplication::call(const std::string& label, std::string message) {
  auto reply = std::make_shared<TestReply>();
  // With no handler set the reply stays unanswered, like a page's pending promise, and waiting on
  // it runs into the limit.
  if (message_handler_) message_handler_(label, std::move(message), reply);
  return reply;
}

AssetResponse TestApplication::fetch(std::string_view path) {
  if (!asset_handler_) return AssetResponse{404, "text/plain", "", {}};
  return asset_handler_(path);
}

void TestApplication::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      // Each task is taken out under the lock but run without it, so it may call back into the
      // application. Whatever it queues is run by this same loop before drain returns.
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

bool TestApplication::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Draining and testing come before the deadline check, so even a zero limit tests the
    // condition once.
    drain();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= end) return false;
    // The wait is cut into 5 ms slices because the condition can become true without a post, for
    // instance when another thread answers a TestReply, which does not signal `posted_`.
    posted_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

std::vector<Delivered> TestApplication::delivered() {
  std::lock_guard lock(mutex_);
  return delivered_;
}
std::vector<std::string> TestApplication::log() {
  std::lock_guard lock(mutex_);
  return log_;
}
void TestApplication::record(std::string entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}
bool TestApplication::running() const {
  std::lock_guard lock(mutex_);
  // Follows the exit status alone, so it is true before run and stays true after a run that ended
  // merely because the queue was empty.
  return !status_;
}
std::optional<int> TestApplication::exit_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}
std::vector<std::string> TestApplication::created_order() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& w : windows_) out.push_back(w->label());
  return out;
}

TestApplication& test_app(Application& app) {
  auto* t = dynamic_cast<TestApplication*>(&app);
  if (!t) throw std::logic_error("not the testing backend");
  return *t;
}

}  // namespace dovrane::platform::testing

namespace dovrane::platform {
// Defines the factory declared in application.hpp, so the executable that links this file gets the
// in-memory backend; test_app then recovers the concrete type.
std::unique_ptr<Application> create_application(const Options& options) {
  return std::make_unique<testing::TestApplication>(options);
}
}  // namespace dovrane::platform
