// Which navigations of a web view may hand their address to the desktop's opener: only those the user
// started, and a few a second at most. A page's own scripts, frames, refreshes and redirects are refused.

#include "platform/gtk/gtk_app.h"

namespace shell::platform::gtk {

bool GtkApp::decide_navigation(bool by_user, const std::function<bool()>& filter) {
  navigation_by_user_ = by_user;
  const bool allowed = filter();
  navigation_by_user_.reset();
  return allowed;
}

bool GtkApp::may_hand_over(const std::string& target) {
  if (!navigation_by_user_) return true;  // not a navigation: a page command or the shell itself
  const char* reason = !*navigation_by_user_                                 ? "not started by the user"
                       : !handover_limit_.allow(HandoverLimit::Clock::now()) ? "too many at once"
                                                                             : nullptr;
  if (reason == nullptr) return true;
  trace().record("open.refused", {{"target", target}, {"reason", reason}});
  return false;
}

}  // namespace shell::platform::gtk
