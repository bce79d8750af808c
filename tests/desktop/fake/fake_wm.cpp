// A stand-in window manager for the private X server, just enough of the window-manager hints for a test to
// see what an application asks of its window:
//   fake_wm <record file>
// advertises _NET_SUPPORTED (window states, _NET_ACTIVE_WINDOW) through a check window and answers
//   - _NET_WM_STATE requests (add, remove, toggle) by writing the window's _NET_WM_STATE,
//   - an iconify request (WM_CHANGE_STATE) by unmapping the window with _NET_WM_STATE_HIDDEN, which a new
//     map of the window takes away again,
//   - _NET_ACTIVE_WINDOW by raising and focusing the window, recording the request's timestamp and the
//     window's _NET_STARTUP_ID and _NET_WM_USER_TIME as they are then.
// Each record is one JSON line ("ready" first). It does not reparent, place or decorate anything. Ends on
// SIGTERM (the X connection's end).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

Display* g_display = nullptr;
std::ofstream g_record;

void record(const json& line) { g_record << line.dump() << std::endl; }

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

std::string atom_name(Atom value) {
  char* name = XGetAtomName(g_display, value);
  std::string text = name != nullptr ? name : "";
  if (name != nullptr) XFree(name);
  return text;
}

std::vector<Atom> states_of(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<Atom> states;
  if (XGetWindowProperty(g_display, window, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    states.assign(atoms, atoms + count);
  }
  if (data != nullptr) XFree(data);
  return states;
}

void write_states(Window window, const std::vector<Atom>& states) {
  XChangeProperty(g_display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  json names = json::array();
  for (const Atom state : states) names.push_back(atom_name(state));
  record({{"ev", "state"}, {"window", window}, {"states", names}});
}

// action: 0 remove, 1 add, 2 toggle.
void change_state(Window window, long action, Atom first, Atom second) {
  auto states = states_of(window);
  for (const Atom state : {first, second}) {
    if (state == None) continue;
    const auto found = std::find(states.begin(), states.end(), state);
    const bool has = found != states.end();
    if (has && (action == 0 || action == 2))
      states.erase(found);
    else if (!has && (action == 1 || action == 2))
      states.push_back(state);
  }
  write_states(window, states);
}

std::string text_property(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(g_display, window, atom(name), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  return text;
}

long cardinal_property(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(g_display, window, atom(name), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && count == 1)
    value = *reinterpret_cast<const long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

void on_client_message(const XClientMessageEvent& message) {
  const Window window = message.window;
  if (message.message_type == atom("_NET_WM_STATE")) {
    change_state(window, message.data.l[0], static_cast<Atom>(message.data.l[1]),
                 static_cast<Atom>(message.data.l[2]));
  } else if (message.message_type == atom("WM_CHANGE_STATE") && message.data.l[0] == IconicState) {
    auto states = states_of(window);
    if (std::find(states.begin(), states.end(), atom("_NET_WM_STATE_HIDDEN")) == states.end())
      states.push_back(atom("_NET_WM_STATE_HIDDEN"));
    write_states(window, states);
    XUnmapWindow(g_display, window);
    record({{"ev", "iconify"}, {"window", window}});
  } else if (message.message_type == atom("_NET_ACTIVE_WINDOW")) {
    record({{"ev", "activate"},
            {"window", window},
            {"source", message.data.l[0]},
            {"time", static_cast<unsigned long>(message.data.l[1])},
            {"startup_id", text_property(window, "_NET_STARTUP_ID")},
            {"user_time", cardinal_property(window, "_NET_WM_USER_TIME")}});
    XRaiseWindow(g_display, window);
    XSetInputFocus(g_display, window, RevertToPointerRoot, CurrentTime);
  }
}

void on_map(Window window) {
  auto states = states_of(window);
  const auto hidden = std::find(states.begin(), states.end(), atom("_NET_WM_STATE_HIDDEN"));
  if (hidden == states.end()) return;
  states.erase(hidden);
  write_states(window, states);
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may be gone before its request is read

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fake_wm <record file>" << std::endl;
    return 2;
  }
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    std::cerr << "fake_wm: no display" << std::endl;
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  g_record.open(argv[1], std::ios::app);
  const Window root = DefaultRootWindow(g_display);
  Window check = XCreateSimpleWindow(g_display, root, -10, -10, 1, 1, 0, 0, 0);
  for (const Window on : {root, check})
    XChangeProperty(g_display, on, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(g_display, check, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("fake_wm"), 7);
  const Atom supported[] = {atom("_NET_WM_STATE"),
                            atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                            atom("_NET_WM_STATE_MAXIMIZED_HORZ"),
                            atom("_NET_WM_STATE_FULLSCREEN"),
                            atom("_NET_WM_STATE_HIDDEN"),
                            atom("_NET_ACTIVE_WINDOW")};
  XChangeProperty(g_display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), std::size(supported));
  // Requests to the window manager are client messages sent to the root window.
  XSelectInput(g_display, root, SubstructureNotifyMask);
  XSync(g_display, False);
  record({{"ev", "ready"}});
  for (;;) {
    XEvent event;
    XNextEvent(g_display, &event);
    if (event.type == ClientMessage) on_client_message(event.xclient);
    if (event.type == MapNotify) on_map(event.xmap.window);
    XFlush(g_display);
  }
}
