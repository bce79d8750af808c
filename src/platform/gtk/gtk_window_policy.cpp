// The web view's policy decisions: navigations pass the window's navigation filter, a new window never
// opens, and no answer becomes a download (the pages have their own commands for files).

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"

namespace shell::platform::gtk {
namespace {

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  if (headers == nullptr || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
    return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

}  // namespace

bool GtkWebWindow::on_decide_policy(void* decision, int type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    if (!is_attachment(response) && webkit_response_policy_decision_is_mime_type_supported(answer))
      return false;
    refuse_download(webkit_uri_response_get_uri(response));
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the user's own click or key hands an address to the opener; a page's scripts, frames, refreshes
  // and redirects never do. WebKit does not tell a frame's navigation from the top page's here.
  const bool by_user =
      webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
  // A new window never opens: its address passes the filter like a navigation, which hands an outside
  // address to the opener, but it never replaces the page. Besides the loads the shell asks for, only the
  // user's navigations count as the main frame's: a frame's load cannot be told from the top page's
  // otherwise.
  const bool main_frame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                          (by_user || (!asked_uri_.empty() && uri == asked_uri_));
  if (main_frame) asked_uri_.clear();
  const auto target = main_frame ? NavigationTarget::main_frame : NavigationTarget::other;
  const bool allowed = app_.decide_navigation(by_user, [&] { return !filter_ || filter_(uri, target); }) &&
                       type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  if (allowed) {
    const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
    commit_watch_.decided(uri, method == nullptr ? "GET" : method);
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  } else {
    commit_watch_.refused(uri);
    app_.trace().record("window.refused", {{"label", label_}, {"url", uri}});
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  }
  return true;
}

void GtkWebWindow::refuse_download(const std::string& uri) {
  std::cerr << "web view " << label_ << ": refused a download of " << uri << std::endl;
  app_.trace().record("window.download_refused", {{"label", label_}, {"url", uri}});
}

}  // namespace shell::platform::gtk
