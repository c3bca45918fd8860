// Small owners for GLib/GObject values used by the GTK backend files.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>

namespace dovrane::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using gerror_ptr = std::unique_ptr<GError, GErrorDeleter>;

// Runs `task` on the default main context: inline when already its owner, else queued. False
// when the loop has ended. thread-safe
bool invoke_on_main(std::function<void()> task);
// Runs `task` on the main context and waits for it; false when the loop has ended. thread-safe
bool invoke_on_main_and_wait(const std::function<void()>& task);
// Marks the loop as ended: later invocations answer false and queued ones are dropped.
void close_main();
bool main_closed();
// The thread that runs the loop (the one that created the application). thread-safe
void set_main_thread();
bool is_main_thread();

}  // namespace dovrane::platform::gtk
