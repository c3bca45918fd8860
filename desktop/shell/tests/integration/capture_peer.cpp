// Another X client for the quick-capture and shortcut tests:
//   capture_peer window <title>        a plain top-level window that names its process (prints its id)
//   capture_peer grab <mods> <keysym>  holds a key grab on the root window (prints "grabbed" or "refused")
//   capture_peer locks                 prints the locked modifiers ("caps", "num") and ends
// mods: letters c (Control), a (Alt), s (Shift), w (Super); keysym: an X key name such as "j".
// The first two run until killed.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int last_error = 0;
int on_error(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

unsigned mask_of(Display* x, KeySym sym, unsigned fallback) {
  KeyCode code = XKeysymToKeycode(x, sym);
  XModifierKeymap* map = XGetModifierMapping(x);
  unsigned mask = 0;
  for (int m = 0; m < 8 && !mask && code; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == code) mask = 1u << m;
  XFreeModifiermap(map);
  return mask ? mask : fallback;
}

int window(Display* x, const char* title) {
  ::Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 320, 200, 0, 0, 0xFFFFFF);
  XStoreName(x, w, title);
  Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  XChangeProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  long pid = getpid();
  XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(x, w, &hints);
  XSelectInput(x, w, FocusChangeMask | StructureNotifyMask);
  XMapWindow(x, w);
  XFlush(x);
  std::printf("0x%lx\n", w);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
  }
}

int grab(Display* x, const char* mods, const char* name) {
  KeySym sym = XStringToKeysym(name);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
  if (!code) {
    std::printf("no key %s\n", name);
    return 2;
  }
  unsigned mask = 0;
  for (const char* m = mods; *m; ++m) {
    if (*m == 'c') mask |= ControlMask;
    if (*m == 's') mask |= ShiftMask;
    if (*m == 'a') mask |= mask_of(x, XK_Alt_L, Mod1Mask);
    if (*m == 'w') mask |= mask_of(x, XK_Super_L, Mod4Mask);
  }
  unsigned numlock = mask_of(x, XK_Num_Lock, 0);
  XSetErrorHandler(on_error);
  for (unsigned variant : {0u, static_cast<unsigned>(LockMask), numlock, numlock | LockMask})
    XGrabKey(x, code, mask | variant, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  std::printf(last_error ? "refused\n" : "grabbed\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && argc == 3) return window(x, argv[2]);
  if (mode == "grab" && argc == 4) return grab(x, argv[2], argv[3]);
  if (mode == "locks") {
    XkbStateRec state{};
    XkbGetState(x, XkbUseCoreKbd, &state);
    unsigned numlock = mask_of(x, XK_Num_Lock, 0);
    std::printf("%s%s\n", state.locked_mods & LockMask ? "caps " : "", numlock && (state.locked_mods & numlock) ? "num" : "");
    return 0;
  }
  std::fprintf(stderr, "usage: capture_peer window <title> | grab <mods> <keysym> | locks\n");
  return 2;
}
