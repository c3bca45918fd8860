// The in-memory backend: records what was asked of it and lets a test inject run events, window
// events, second launches and page messages. The test's thread is the main thread; posts from
// other threads queue until `drain` (or `wait_until`) runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dovrane/platform/application.hpp"

namespace dovrane::platform::testing {

class TestApplication;

class TestWindow final : public Window {
 public:
  TestWindow(TestApplication& app, WindowDescription description);

  const std::string& label() const override { return description_.label; }
  std::optional<std::string> show() override;
  std::optional<std::string> hide() override;
  std::optional<std::string> focus() override;
  std::optional<std::string> unminimize() override;
  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;
  std::optional<std::string> set_outer_position(Point logical) override;
  std::optional<Point> outer_position() override;
  double scale_factor() override;
  bool add_collection_behavior(std::uint64_t bits) override;
  std::optional<std::string> set_theme(std::optional<Theme> theme) override;
  std::optional<std::string> start_dragging() override;

  // State a test reads or sets.
  const WindowDescription& description() const { return description_; }
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<Point> position;
  std::uint64_t collection_behavior = 0;
  std::optional<Theme> theme;
  int drags = 0;
  double scale = 1;
  bool visibility_unreadable = false;
  // The next call of `op` ("show", "hide", "focus", "unminimize", ...) fails with this text.
  std::map<std::string, std::string> fail;

 private:
  std::optional<std::string> act(const std::string& op, const std::function<void()>& change);
  std::mutex mutex_;
  TestApplication& app_;
  WindowDescription description_;
};

// One delivered event.
struct Delivered {
  std::string label;
  std::string event;
  std::string payload;  // JSON text
};

// A reply a test can wait for.
class TestReply final : public Reply {
 public:
  void resolve(std::string json) override;
  void reject(std::string text) override;
  // Waits for the answer; false on time-out.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool answered();
  bool ok();
  std::string value();  // the JSON text or the error text

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  std::string value_;
};

class TestApplication final : public Application {
 public:
  explicit TestApplication(Options options = {});

  void on_run_event(RunEventHandler handler) override { run_handler_ = std::move(handler); }
  void on_window_event(WindowEventHandler handler) override { window_handler_ = std::move(handler); }
  void on_second_instance(SecondInstanceHandler handler) override { second_handler_ = std::move(handler); }
  void on_message(MessageHandler handler) override { message_handler_ = std::move(handler); }
  void serve_assets(AssetHandler handler) override { asset_handler_ = std::move(handler); }
  void on_navigation(NavigationHandler handler) override { navigation_handler_ = std::move(handler); }

  // Sends Ready and returns at once with the status (0, or what `terminate` gave during Ready);
  // the loop then counts as running until `request_exit` is allowed or `terminate` is called.
  std::optional<std::string> build(const std::string& app_id, const std::string& product_name) override;
  int run() override;
  bool post(std::function<void()> task) override;
  bool on_main_thread() const override;
  void request_exit(int code) override;
  void terminate(int status) override;
  std::variant<std::shared_ptr<Window>, std::string> create_window(const WindowDescription& description) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  std::optional<std::string> deliver_event(std::string_view label, std::string_view event,
                                           std::string_view payload_json) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::filesystem::path config_dir() const override;
  std::filesystem::path data_dir() const override;

  // ---- for tests ----
  std::shared_ptr<TestWindow> test_window(std::string_view label);
  Policy send_run_event(const RunEvent& event);
  Policy send_window_event(std::string_view label, const WindowEvent& event);
  void second_launch(std::vector<std::string> args, std::string cwd);
  // A page message from the window `label`, as the channel hands it over.
  std::shared_ptr<TestReply> call(const std::string& label, std::string message);
  AssetResponse fetch(std::string_view path);
  // A page the window's top frame is about to load, as the backend asks about it.
  Policy navigate(const std::string& label, const std::string& url) {
    return navigation_handler_ ? navigation_handler_(label, url) : Policy::allow;
  }
  // Runs queued posts (main thread only).
  void drain();
  // Runs queued posts until `done` holds or the limit passes.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::vector<Delivered> delivered();
  std::vector<std::string> log();  // "create timer", "show main", "exit 0", ...
  void record(std::string entry);
  bool running() const;  // true until an allowed exit or `terminate` (also before `run`)
  std::optional<int> exit_status() const;
  std::vector<std::string> created_order();  // labels in creation order
  const Options& options() const { return options_; }

  std::vector<Monitor> monitor_list;
  std::optional<std::size_t> primary_index = 0;
  std::filesystem::path config_root = "/tmp/dovrane-test/config";
  std::filesystem::path data_root = "/tmp/dovrane-test/data";
  std::optional<std::string> fail_next_create;
  std::optional<std::string> fail_build;
  std::string app_id = "com.talveno.dovrane.desktop";
  std::string product_name = "Dovrane";
  bool refuse_posts = false;  // as after the loop ended

 private:
  Options options_;
  std::thread::id main_;
  RunEventHandler run_handler_;
  WindowEventHandler window_handler_;
  SecondInstanceHandler second_handler_;
  MessageHandler message_handler_;
  AssetHandler asset_handler_;
  NavigationHandler navigation_handler_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<TestWindow>> windows_;
  std::vector<Delivered> delivered_;
  std::vector<std::string> log_;
  bool running_ = false;
  std::optional<int> status_;
};

// The backend behind the interface of `create_application` in unit tests.
TestApplication& test_app(Application& app);

}  // namespace dovrane::platform::testing
