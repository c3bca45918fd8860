// Global hot keys on X11: a passive grab of the key on the root window for each combination of the
// lock modifiers (Caps Lock, Num Lock), so the shortcut works whatever their state.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "dovrane/platform/application.hpp"
#include "dovrane/platform/hotkey.hpp"
#include "gtk.util.hpp"

namespace dovrane::platform {

namespace {

// Turns a HotKey's code and modifiers into an X keycode and modifier mask, grabs that pair on the
// root window, and reports presses and releases to one handler. Registering and unregistering run
// on the main thread while the caller waits, since they make the X and GDK calls. Successful grabs
// go into a list that the event filter searches for each key event. One mutex guards that list and
// the handler, which other threads may reach; the Num Lock mask and the filter flag belong to the
// main thread and have no lock.
constexpr const char* taken_text = "the keys are grabbed by another client";

// Letters, digits and function keys are offsets from the first symbol of their run: "KeyC" is XK_a
// + 2, "Digit7" is XK_0 + 7. Matching is case-sensitive, and NoSymbol means the code is not
// supported.
KeySym keysym_for(const std::string& code) {
  if (code.size() == 4 && code.rfind("Key", 0) == 0 && code[3] >= 'A' && code[3] <= 'Z') return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.rfind("Digit", 0) == 0 && code[5] >= '0' && code[5] <= '9') return XK_0 + (code[5] - '0');
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < code.size(); ++i) {
      if (code[i] < '0' || code[i] > '9') return NoSymbol;
      n = n * 10 + (code[i] - '0');
    }
    // For "F12", n goes 1, then 12, giving XK_F1 + 11. "F0" and "F21" fall outside the range and
    // give NoSymbol.
    if (n >= 1 && n <= 20) return XK_F1 + (n - 1);
    return NoSymbol;
  }
  static const std::pair<const char*, KeySym> named[] = {
      {"Space", XK_space},         {"Enter", XK_Return},          {"Tab", XK_Tab},
      {"Backspace", XK_BackSpace}, {"Backquote", XK_grave},       {"Minus", XK_minus},
      {"Equal", XK_equal},         {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash}, {"Semicolon", XK_semicolon},   {"Quote", XK_apostrophe},
      {"Comma", XK_comma},         {"Period", XK_period},         {"Slash", XK_slash},
      {"ArrowUp", XK_Up},          {"ArrowDown", XK_Down},        {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
  };
  for (auto& [name, sym] : named)
    if (code == name) return sym;
  return NoSymbol;
}

// The modifier bit a key symbol is mapped to in the server's modifier map, or 0.
unsigned mask_of(Display* x, KeySym sym) {
  KeyCode code = XKeysymToKeycode(x, sym);
  // Unused slots in the modifier map hold 0, so searching for key code 0 would match one of them
  // and return a wrong bit.
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(x);
  if (!map) return 0;
  unsigned mask = 0;
  // The map is eight rows of max_keypermod key codes, and row m stands for bit 1 << m. With four
  // keys per row, entry 18 is row 4, so the mask is 16 (Mod2Mask). The break leaves only the inner
  // loop; the test of mask ends the outer one.
  for (int m = 0; m < 8 && !mask; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == code) {
        mask = 1u << m;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

// The left key decides, then the right one; the fallback serves keymaps where neither is bound to
// a modifier.
unsigned first_mask(Display* x, KeySym a, KeySym b, unsigned fallback) {
  if (unsigned m = mask_of(x, a)) return m;
  if (unsigned m = mask_of(x, b)) return m;
  return fallback;
}

// What was asked for, with the key code and mask sent to the server. mods leaves out the lock
// variants, so the filter can compare it with an event state stripped of lock bits.
struct Grab {
  HotKey key;
  KeyCode keycode = 0;
  unsigned mods = 0;
};

class X11HotKeys final : public HotKeys {
 public:
  void set_handler(std::function<void(const HotKey&, KeyState)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<std::string> register_key(const HotKey& key) override {
    // Starts as the failure text, so a task that never runs reports an error; an empty result
    // means success. Capturing locals by reference relies on the call waiting.
    std::optional<std::string> result = std::string(loop_gone_text);
    gtk::invoke_on_main_and_wait([&] { result = grab(key); });
    return result;
  }

  std::optional<std::string> unregister_key(const HotKey& key) override {
    std::optional<std::string> result = std::string(loop_gone_text);
    gtk::invoke_on_main_and_wait([&] { result = ungrab(key); });
    return result;
  }

  bool is_registered(const HotKey& key) override {
    std::lock_guard lock(mutex_);
    return find(key) != grabs_.end();
  }

 private:
  // The caller must hold mutex_ and keep it for as long as it uses the iterator.
  std::vector<Grab>::iterator find(const HotKey& key) {
    return std::find_if(grabs_.begin(), grabs_.end(),
                        [&](const Grab& g) { return g.key.modifiers == key.modifiers && g.key.code == key.code; });
  }

  // The lock-modifier combinations every grab is repeated for.
  std::vector<unsigned> lock_variants(unsigned numlock) const {
    // With Num Lock on Mod2Mask (16) the list is 0, 2, 16 and 18. A Num Lock mask of 0, or one
    // equal to LockMask, would only repeat the first two.
    std::vector<unsigned> out{0, LockMask};
    if (numlock && numlock != LockMask) {
      out.push_back(numlock);
      out.push_back(numlock | LockMask);
    }
    return out;
  }

  // main-thread
  std::optional<std::string> grab(const HotKey& key) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::string("global shortcuts need an X11 display");
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    KeySym sym = keysym_for(key.code);
    if (sym == NoSymbol) return "no key for " + key.code;
    KeyCode keycode = XKeysymToKeycode(x, sym);
    if (keycode == 0) return "no key code for " + key.code + " in this keymap";
    {
      std::lock_guard lock(mutex_);
      // X accepts a second grab of the same keys from the same client, so the duplicate has to be
      // caught here. Releasing the lock before the X calls leaves no gap, because only main-thread
      // code changes the list.
      if (find(key) != grabs_.end()) return std::string("already registered");
    }
    unsigned mods = 0;
    if (key.modifiers & hotkey_control) mods |= ControlMask;
    if (key.modifiers & hotkey_shift) mods |= ShiftMask;
    // Control and Shift have fixed bits, but the keymap decides which bits Alt and Super use.
    if (key.modifiers & hotkey_alt) mods |= first_mask(x, XK_Alt_L, XK_Alt_R, Mod1Mask);
    if (key.modifiers & hotkey_super) mods |= first_mask(x, XK_Super_L, XK_Super_R, Mod4Mask);
    // Must be set before the variants are built; the filter also uses it to strip Num Lock from
    // event states.
    numlock_ = mask_of(x, XK_Num_Lock);
    ::Window root = DefaultRootWindow(x);

    gdk_x11_display_error_trap_push(display);
    for (unsigned variant : lock_variants(numlock_))
      XGrabKey(x, keycode, mods | variant, root, False, GrabModeAsync, GrabModeAsync);
    // Pops after a round trip, so a BadAccess from another client's grab is seen here.
    int error = gdk_x11_display_error_trap_pop(display);
    if (error) {
      // Each variant is a separate request, so some may have succeeded before another was refused.
      // All are released, and errors from those that were not held are ignored.
      gdk_x11_display_error_trap_push(display);
      for (unsigned variant : lock_variants(numlock_)) XUngrabKey(x, keycode, mods | variant, root);
      gdk_x11_display_error_trap_pop_ignored(display);
      return error == BadAccess ? std::string(taken_text) : "the keys could not be grabbed (X error " + std::to_string(error) + ")";
    }
    if (!filter_installed_) {
      // A null window makes GDK pass the filter events for every window, which is needed as the
      // grabs are on the root. One installation serves all later grabs.
      gdk_window_add_filter(nullptr, &X11HotKeys::filter, this);
      filter_installed_ = true;
    }
    std::lock_guard lock(mutex_);
    grabs_.push_back({key, keycode, mods});
    return std::nullopt;
  }

  // main-thread
  std::optional<std::string> ungrab(const HotKey& key) {
    Grab grab;
    {
      std::lock_guard lock(mutex_);
      auto it = find(key);
      if (it == grabs_.end()) return std::string("not registered");
      // Copied before erasing, because the X calls below run without the lock and still need the
      // key code and mask.
      grab = *it;
      grabs_.erase(it);
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    for (unsigned variant : lock_variants(numlock_)) XUngrabKey(x, grab.keycode, grab.mods | variant, DefaultRootWindow(x));
    gdk_x11_display_error_trap_pop_ignored(display);
    return std::nullopt;
  }

  // main-thread: key events of our grabs arrive at the root window before GDK translates them.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotKeys*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Caps Lock, Num Lock, pointer buttons and the keyboard group are dropped from the state.
    // Control+Shift with Num Lock on Mod2 arrives as 21 and is reduced to 5, which equals the
    // recorded mods.
    unsigned relevant = (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~self->numlock_;
    unsigned state = event->xkey.state & relevant;
    std::function<void(const HotKey&, KeyState)> handler;
    HotKey key;
    {
      std::lock_guard lock(self->mutex_);
      auto it = std::find_if(self->grabs_.begin(), self->grabs_.end(), [&](const Grab& g) {
        return g.keycode == event->xkey.keycode && g.mods == state;
      });
      if (it == self->grabs_.end()) return GDK_FILTER_CONTINUE;
      key = it->key;
      handler = self->handler_;
    }
    // Called on a copy after the lock is released, so the handler may itself call methods that
    // take mutex_, which is not recursive.
    if (handler) handler(key, event->type == KeyPress ? KeyState::pressed : KeyState::released);
    return GDK_FILTER_REMOVE;
  }

  std::mutex mutex_;
  std::function<void(const HotKey&, KeyState)> handler_;
  std::vector<Grab> grabs_;
  unsigned numlock_ = 0;        // main-thread
  bool filter_installed_ = false;  // main-thread
};

}  // namespace

HotKeys& hotkeys() {
  // Lives for the process: the event filter keeps a pointer to it.
  static auto* instance = new X11HotKeys();
  return *instance;
}

}  // namespace dovrane::platform
