#pragma once
// The shown top-level windows of a process on this test process's private X server, with the hints a window
// manager reads from them. Read straight from the X server, so a test sees what any window manager would.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell::desktop_test {

struct XWindowHints {
  unsigned long id = 0;
  std::string type;                 // the first _NET_WM_WINDOW_TYPE, e.g. "_NET_WM_WINDOW_TYPE_DIALOG"
  unsigned long transient_for = 0;  // WM_TRANSIENT_FOR; 0 for none
  // Every image of _NET_WM_ICON, in its order: width, height, then ARGB pixels.
  std::vector<std::vector<std::uint32_t>> icons;
};

// The mapped top-level windows whose _NET_WM_PID is `pid`; empty when the private X server cannot be reached.
std::vector<XWindowHints> shown_windows_of(pid_t pid);

// The first of them of `type`, waiting for one; none at the deadline.
std::optional<XWindowHints> wait_shown_window(pid_t pid, const std::string& type);

using Rgb = std::array<int, 3>;

// What window `id` shows at (x, y) of its own, as red, green, blue; none when it cannot be read.
std::optional<Rgb> window_pixel_at(unsigned long id, int x, int y);

// The colour the X server fills window `id` with where nothing is drawn (its background), read at (x, y):
// the window is cleared to its background and read back with the server grabbed, so that no paint of its
// client comes between. A window without a background of its own keeps what was drawn there. None when the
// window cannot be read. (What the client drew is gone until it paints again.)
std::optional<Rgb> window_background_at(unsigned long id, int x, int y);

// Asks window `id` to close, as a window manager's close button does (WM_DELETE_WINDOW).
void close_window(unsigned long id);

}  // namespace shell::desktop_test
