/*
 * Reads the private X server named by the desktop session's DISPLAY, each public call opening a
 * connection of its own that closes on return. shown_windows_of walks the root window's children,
 * keeps the viewable ones whose _NET_WM_PID matches, and turns each into hints through
 * long_property and atom_name; wait_shown_window polls it. The reads swap in a handler that
 * swallows X errors and put the previous one back after an XSync, so errors raised by their
 * requests land on the swallowing handler.
 */
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "backends.h"

namespace shell::desktop_test {
namespace {

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// The 32-bit items of a property (Xlib hands them over as longs); empty when it is missing.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name, Atom type) {
  Atom actual;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // Reads from offset 0 up to 1<<20 units of 32 bits, without deleting the property; a property of
  // another format leaves the list empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 20, False, type,
                         &actual, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib returns format-32 data as an array of C longs, whatever the width of long, so it is
    // read as unsigned long.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  // Freed whenever Xlib allocated it, including when the format check rejected the data.
  if (data != nullptr) XFree(data);
  return items;
}

std::string atom_name(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  std::string text = name != nullptr ? name : "";
  if (name != nullptr) XFree(name);
  return text;
}

// Returning 0 lets Xlib carry on after an error such as BadWindow instead of running its default
// handler, which ends the process.
int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is read

XWindowHints hints_of(Display* display, Window window) {
  XWindowHints hints{.id = window};
  if (const auto types = long_property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM); !types.empty())
    hints.type = atom_name(display, types.front());
  if (const auto parent = long_property(display, window, "WM_TRANSIENT_FOR", XA_WINDOW); !parent.empty())
    hints.transient_for = parent.front();
  const auto icon = long_property(display, window, "_NET_WM_ICON", XA_CARDINAL);
  // Images one after the other, each whole; a cut-off end is left out.
  for (std::size_t at = 0; at + 2 <= icon.size() && icon.size() - at - 2 >= icon[at] * icon[at + 1];) {
    const std::size_t end = at + 2 + icon[at] * icon[at + 1];
    hints.icons.emplace_back(icon.begin() + static_cast<std::ptrdiff_t>(at),
                             icon.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return hints;
}

// The pixel at (x, y) of window `id`, after clearing the window to its background when `clear`, with the
// server grabbed throughout.
std::optional<Rgb> read_pixel(unsigned long id, int x, int y, bool clear) {
  const auto* session = DesktopSession::get();
  if (session == nullptr) return std::nullopt;
  DisplayPtr display(XOpenDisplay(session->environment().at("DISPLAY").c_str()), XCloseDisplay);
  if (!display) return std::nullopt;
  const auto previous = XSetErrorHandler(ignore_errors);
  // Grabbed so no other client paints between the clear and the read.
  XGrabServer(display.get());
  // A width and height of 0 clear to the window's edges; False sends no Expose events, so the
  // client is not asked to repaint.
  if (clear) XClearArea(display.get(), id, 0, 0, 0, 0, False);
  XImage* image = XGetImage(display.get(), id, x, y, 1, 1, AllPlanes, ZPixmap);
  XUngrabServer(display.get());
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Each channel scaled from its mask to 0…255.
  const auto channel = [pixel](unsigned long mask) {
    // A visual without this channel reads as 0.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // Example: a 5-bit mask 0xF800 holding all ones gives shift 11 and 31*255/31 = 255; mask
    // 0xFF0000 holding 0x80 gives 128.
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
  };
  const Rgb rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}

}  // namespace

std::vector<XWindowHints> shown_windows_of(pid_t pid) {
  const auto* session = DesktopSession::get();
  if (session == nullptr) return {};
  DisplayPtr display(XOpenDisplay(session->environment().at("DISPLAY").c_str()), XCloseDisplay);
  if (!display) return {};
  // Only for this connection's reads: GDK in this process (the widget tests) keeps its own handler.
  const auto previous = XSetErrorHandler(ignore_errors);
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<XWindowHints> found;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) {
    XSetErrorHandler(previous);
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // Unmapped or unviewable children are skipped, and so is a child that has gone, since the call
    // then fails.
    if (!XGetWindowAttributes(display.get(), children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    const auto owner = long_property(display.get(), children[i], "_NET_WM_PID", XA_CARDINAL);
    if (owner.empty() || static_cast<pid_t>(owner.front()) != pid) continue;
    found.push_back(hints_of(display.get(), children[i]));
  }
  if (children != nullptr) XFree(children);
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return found;
}

std::optional<XWindowHints> wait_shown_window(pid_t pid, const std::string& type) {
  std::optional<XWindowHints> found;
  e2e::eventually([&] {
    for (auto& window : shown_windows_of(pid))
      if (window.type == type) return found = std::move(window), true;
    return false;
  });
  // Still empty when eventually gives up.
  return found;
}

std::optional<Rgb> window_pixel_at(unsigned long id, int x, int y) { return read_pixel(id, x, y, false); }

std::optional<Rgb> window_background_at(unsigned long id, int x, int y) { return read_pixel(id, x, y, true); }

void close_window(unsigned long id) {
  const auto* session = DesktopSession::get();
  if (session == nullptr) return;
  DisplayPtr display(XOpenDisplay(session->environment().at("DISPLAY").c_str()), XCloseDisplay);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the window with no event mask, so only the client that created it receives the
  // message.
  XSendEvent(display.get(), id, False, NoEventMask, &event);
  // Flushed before the connection closes, so the message is not lost.
  XSync(display.get(), False);
}

}  // namespace shell::desktop_test
