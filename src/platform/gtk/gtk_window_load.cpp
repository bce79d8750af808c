// The loads of a desktop window's main frame: navigations through the filter, a load anew from emptied
// caches, and the events of a load. A load of a loopback origin (the core's pages) that fails shows no error
// page of WebKit's own and goes to the shell as a window event; one that has not committed in time is started
// again (CommitWatch).
// Main thread, but for the `Window` methods, which post there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/page_url.h"
#include "platform/permission_check.h"

namespace shell::platform::gtk {
namespace {

using Weak = std::weak_ptr<GtkWebWindow>;

bool replaced_by_another_load(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

// The view's own refusal of an answer (a download) or of a redirect: the load ends, the page shown stays.
bool refused_by_policy(const GError* error) {
  return g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri == nullptr ? "" : uri;
}

}  // namespace

std::expected<void, std::string> GtkWebWindow::navigate(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] { self->navigate_now(url); });
}

bool GtkWebWindow::navigate_now(const std::string& url) {
  const std::string target = resolve_page_url(url, this->url());
  const bool allowed = !target.empty() && (!filter_ || filter_(target, NavigationTarget::main_frame));
  if (!allowed) {
    app_.trace().record("window.refused", {{"label", label_}, {"url", target.empty() ? url : target}});
    return false;
  }
  if (!first_page_shown_) {
    // The first page (the start-up page) shows before anything else: a load asked for now would replace its
    // load and leave the view blank for as long as the answer takes. It follows once that page is there.
    held_navigation_ = target;
    return true;
  }
  asked_uri_ = target;
  webkit_web_view_load_uri(view_, target.c_str());
  // Watched from here, not only from the load's start: a web process that is slow to take the load may
  // never report it.
  follow_watch(commit_watch_.asked(target, this->url()));
  return true;
}

std::expected<void, std::string> GtkWebWindow::load_fresh(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] {
    using Keep = std::pair<std::shared_ptr<GtkWebWindow>, std::string>;
    auto cleared = [](GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<Keep> load(static_cast<Keep*>(data));
      // Loaded whether or not the caches could be emptied: a page without its rights helps no one.
      (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
      load->first->app_.trace().record("window.caches_cleared", {{"label", load->first->label_}});
      load->first->navigate_now(load->second);
    };
    const auto caches = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                            WEBKIT_WEBSITE_DATA_DISK_CACHE);
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(self->view_), caches, 0,
                                      nullptr, cleared, new Keep(self, url));
  });
}

void GtkWebWindow::on_load_started() {
  load_committed_ = false;
  follow_watch(commit_watch_.started(view_uri(view_)));
}

void GtkWebWindow::follow_watch(CommitWatch::Timer timer) {
  if (timer == CommitWatch::Timer::keep) return;
  if (commit_timer_ != 0) g_source_remove(commit_timer_);
  commit_timer_ = 0;
  {
    std::lock_guard lock(mutex_);
    watched_ = commit_watch_.target();
  }
  if (timer == CommitWatch::Timer::stop) return;
  auto expired = [](gpointer data) -> gboolean {
    if (const auto self = static_cast<Weak*>(data)->lock()) {
      self->commit_timer_ = 0;
      self->restart_watched_load();
    }
    return G_SOURCE_REMOVE;
  };
  const auto wait = static_cast<guint>(std::max<long>(commit_watch_.wait().count(), 1));
  commit_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, wait, expired, new Weak(weak_from_this()),
                                     [](gpointer data) { delete static_cast<Weak*>(data); });
}

void GtkWebWindow::restart_watched_load() {
  const std::string again = commit_watch_.expired(view_uri(view_));
  if (again.empty()) return follow_watch(CommitWatch::Timer::stop);
  app_.trace().record("window.load_restarted", {{"label", label_}, {"url", again}});
  webkit_web_view_stop_loading(view_);
  // Through the filter again: the port may have changed hands meanwhile. Refused, nothing is under way.
  if (!navigate_now(again)) follow_watch(commit_watch_.stop());
}

bool GtkWebWindow::on_load_failed(const std::string& uri, const void* failure) {
  const auto* error = static_cast<const GError*>(failure);
  load_committed_ = false;
  const bool replaced = replaced_by_another_load(error);
  follow_watch(
      commit_watch_.failed(uri, replaced ? CommitWatch::Failure::replaced : CommitWatch::Failure::ended));
  // A first page that cannot be shown holds back nothing asked for after it.
  if (!first_page_shown_ && !replaced)
    app_.post_to_main([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->release_held_navigation();
    });
  if (replaced || refused_by_policy(error) || !loopback_origin_port(uri)) return false;
  app_.trace().record("window.load_failed",
                      {{"label", label_}, {"url", uri}, {"error", error != nullptr ? error->message : ""}});
  app_.post_window_event(shared_from_this(), WindowEventKind::load_failed, uri);
  return true;
}

void GtkWebWindow::release_held_navigation() {
  first_page_shown_ = true;
  if (auto held = std::exchange(held_navigation_, std::nullopt)) navigate_now(*held);
}

void GtkWebWindow::on_load_committed() {
  const std::string uri = view_uri(view_);
  follow_watch(commit_watch_.committed(uri));
  load_committed_ = true;
  set_uri(uri);
  app_.page_committed(label_, url());
  app_.trace().record("window.navigate", {{"label", label_}, {"url", url()}});
  if (!first_page_shown_) release_held_navigation();
}

void GtkWebWindow::on_load_finished() {
  // A load stopped or failed before its commit leaves the page shown before it: nothing new has loaded.
  if (std::exchange(load_committed_, false))
    app_.trace().record("window.loaded", {{"label", label_}, {"url", url()}});
}

}  // namespace shell::platform::gtk
