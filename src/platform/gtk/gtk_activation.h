#pragma once
// What a window system needs to let a window come to the front at the user's request: the time of the event
// that asked for it, or the activation token the desktop handed over with it (a notification's action, a
// second launch). A window presented without either may only be marked as wanting attention.

#include <cstdint>
#include <string>

namespace shell::platform::gtk {

struct Activation {
  std::uint32_t time = 0;  // the triggering event's time in the window system's clock; 0: unknown
  std::string token;       // an X11 startup id or a Wayland activation token; empty: none
};

// The time a startup id carries ("…_TIME<decimal>"); 0 when it carries none. Any thread.
std::uint32_t startup_id_time(const std::string& token);

}  // namespace shell::platform::gtk
