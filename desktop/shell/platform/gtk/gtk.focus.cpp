// The frontmost application on X11 through the window manager's EWMH hints: the root's
// `_NET_ACTIVE_WINDOW` and that window's `_NET_WM_PID`; re-activation is a `_NET_ACTIVE_WINDOW`
// client message to the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <optional>

#include "dovrane/platform/focus.hpp"

namespace dovrane::platform {

namespace {

Display* x_display(GdkDisplay*& display) {
  display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

// One 32-bit item of a window property (a window or a cardinal); none when absent or the window
// is gone. The caller holds an error trap.
std::optional<unsigned long> property_item(Display* x, Window window, const char* name, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Atom atom = XInternAtom(x, name, False);
  int status = XGetWindowProperty(x, window, atom, 0, 1, False, type, &actual_type, &actual_format, &items, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && data && actual_type == type && actual_format == 32 && items == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// The process of a client window: its own `_NET_WM_PID`, else its client leader's.
std::optional<std::int32_t> pid_of(Display* x, Window window) {
  auto pid = property_item(x, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid) {
    if (auto leader = property_item(x, window, "WM_CLIENT_LEADER", XA_WINDOW); leader && *leader)
      pid = property_item(x, static_cast<Window>(*leader), "_NET_WM_PID", XA_CARDINAL);
  }
  if (!pid || *pid == 0 || *pid > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

class X11Focus final : public Focus {
 public:
  std::optional<FrontApp> front_app() override {
    GdkDisplay* display = nullptr;
    Display* x = x_display(display);
    if (!x) return std::nullopt;
    gdk_x11_display_error_trap_push(display);
    std::optional<FrontApp> front;
    auto active = property_item(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active) {
      if (auto pid = pid_of(x, static_cast<Window>(*active))) front = FrontApp{*pid, *active};
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return front;
  }

  bool activate(const FrontApp& app) override {
    GdkDisplay* display = nullptr;
    Display* x = x_display(display);
    if (!x || app.window == 0) return false;
    auto window = static_cast<Window>(app.window);
    gdk_x11_display_error_trap_push(display);
    // Gone, or the id now names another program's window: leave it alone.
    auto pid = pid_of(x, window);
    if (!pid || *pid != app.pid) {
      gdk_x11_display_error_trap_pop_ignored(display);
      return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2 (a pager-like request) is honoured without focus-stealing prevention.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_display_get_user_time(display));
    event.xclient.data.l[2] = 0;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    return gdk_x11_display_error_trap_pop(display) == 0;
  }
};

}  // namespace

Focus& focus() {
  static X11Focus instance;
  return instance;
}

}  // namespace dovrane::platform
