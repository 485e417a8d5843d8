// A stand-in for the user at a native file dialog: waits for the dialog
// window the application opened, gives it the keyboard, selects the name
// field's text and types a full path and Return through real X input, as a
// person would answer the dialog. Used by the window journey to save a file.
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/host_tool/modes.h"

namespace twk_host_tool {

namespace {

using Clock = std::chrono::steady_clock;

bool is_dialog(Display* d, Window w) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, w, &attrs) == 0 || attrs.map_state != IsViewable) return false;
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) != Success) {
    return false;
  }
  bool found = false;
  if (data != nullptr && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == dialog;
  }
  if (data != nullptr) XFree(data);
  return found;
}

// The first viewable top-level window that calls itself a dialog; None if there is none.
Window find_dialog(Display* d) {
  Window root_return = None, parent = None;
  Window* children = nullptr;
  unsigned int n = 0;
  Window found = None;
  if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n) != 0) {
    for (unsigned int i = 0; i < n && found == None; ++i) {
      if (is_dialog(d, children[i])) found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void key(Display* d, KeySym sym, bool shift, bool control = false) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return;
  const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  const KeyCode control_code = XKeysymToKeycode(d, XK_Control_L);
  if (control) XTestFakeKeyEvent(d, control_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(d, control_code, False, CurrentTime);
  XSync(d, False);
  // The dialog reads its keys at its own pace; one key at a time, as typed.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// Printable ASCII: the keysym equals the character; Shift when the key's
// first level gives another symbol.
void type_char(Display* d, char c) {
  const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
  const KeyCode code = XKeysymToKeycode(d, sym);
  key(d, sym, code != 0 && XkbKeycodeToKeysym(d, code, 0, 0) != sym);
}

// Windows come and go while the tree is walked: a window listed by
// XQueryTree can be gone by the time it is asked about. Xlib's own handler
// would end the process on that BadWindow; the query just reports failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int run_dialog_typist(const std::string& text) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  XSetErrorHandler(ignore_x_error);
  // A guard against a hang only: each step waits for the dialog itself.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  Window dialog = None;
  while ((dialog = find_dialog(d)) == None && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (dialog == None) {
    XCloseDisplay(d);
    return 1;
  }
  // No window manager hands out the keyboard: take it to the dialog, and keep
  // the pointer there too.
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, dialog, &attrs);
  XTestFakeMotionEvent(d, -1, attrs.x + attrs.width / 2, attrs.y + 10, CurrentTime);
  XRaiseWindow(d, dialog);
  XSetInputFocus(d, dialog, RevertToParent, CurrentTime);
  XSync(d, False);
  Window focus = None;
  int revert = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XGetInputFocus(d, &focus, &revert);
  } while (focus != dialog && Clock::now() < deadline);

  key(d, XK_a, false, /*control=*/true);
  for (char c : text) type_char(d, c);
  key(d, XK_Return, false);

  // Done once the dialog has gone.
  while (find_dialog(d) != None && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool gone = find_dialog(d) == None;
  XCloseDisplay(d);
  return gone ? 0 : 1;
}

}  // namespace twk_host_tool
