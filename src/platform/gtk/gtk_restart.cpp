// What the new image of a restart must not inherit from the desktop backend: WebKit's helper processes.

#include <signal.h>

#include "platform/gtk/gtk_app.h"
#include "platform/linux/own_children.h"
#include "util/timing.h"

namespace shell::platform::gtk {

void GtkApp::do_before_exec() {
  // WebKit's network and web processes are children of this process, reaped by GLib's child watch. Left to
  // the exec they would end once their connection closes, and stay zombies of the new image, which does not
  // know them. Ended here instead, with the main loop over: WebKit starts no new one meanwhile.
  std::vector<pid_t> helpers;
  for (const auto& child : linux::own_children())
    if (child.command.starts_with("WebKit")) helpers.push_back(child.pid);
  linux::stop_own_children(helpers, {.first_signal = SIGTERM,
                                     .grace = util::scaled(util::WEB_HELPERS_STOP_WAIT),
                                     .poll_step = util::scaled(util::STOP_POLL_STEP),
                                     .last_signal = SIGKILL});
}

}  // namespace shell::platform::gtk
