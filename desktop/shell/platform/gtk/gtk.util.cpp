/*
 * Hands work to GLib's default main context and lets other threads wait for it. The closed flag,
 * once set, stays set: new calls are refused and queued tasks are deleted without running. A
 * waiting call learns of this through a broken promise or its own polling.
 */
#include "gtk.util.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace dovrane::platform::gtk {

namespace {

std::atomic<bool> closed{false};
std::thread::id main_thread = std::this_thread::get_id();

gboolean run_task(gpointer data) {
  // Takes ownership before the check, so a dropped task is deleted too, and its share of the
  // promise with it.
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  if (!closed.load()) (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool invoke_on_main(std::function<void()> task) {
  if (closed.load()) return false;
  GMainContext* context = g_main_context_default();
  if (is_main_thread()) {
    task();
    return true;
  }
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                             nullptr);
  return true;
}

bool invoke_on_main_and_wait(const std::function<void()>& task) {
  if (closed.load()) return false;
  if (is_main_thread()) {
    task();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (!invoke_on_main([task, done] {
        task();
        done->set_value();
      }))
    return false;
  // Leaves the queued task as the promise's last holder; otherwise deleting that task unrun could
  // not break it.
  done.reset();
  // A task dropped at shutdown breaks the promise; poll so a closed loop also ends the wait.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (closed.load()) return false;
  }
  try {
    future.get();
  } catch (const std::future_error&) {
    return false;
  }
  return true;
}

void close_main() { closed.store(true); }
bool main_closed() { return closed.load(); }
void set_main_thread() { main_thread = std::this_thread::get_id(); }
bool is_main_thread() { return std::this_thread::get_id() == main_thread; }

}  // namespace dovrane::platform::gtk
