// The loads of a desktop window's main frame: navigations through the filter, a load anew from emptied
// caches, and the events of a load. A load of a loopback origin (the core's pages) that fails shows no error
// page of WebKit's own and goes to the shell as a window event; one that has not committed in time is started
// again (WebKit's network process can hold a connection without sending its request).
// Main thread, but for the `Window` methods, which post there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/page_url.h"
#include "platform/permission_check.h"
#include "util/timing.h"

namespace shell::platform::gtk {
namespace {

using Weak = std::weak_ptr<GtkWebWindow>;

bool replaced_by_another_load(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

}  // namespace

std::expected<void, std::string> GtkWebWindow::navigate(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] { self->navigate_now(url); });
}

bool GtkWebWindow::navigate_now(const std::string& url) {
  const std::string target = resolve_page_url(url, this->url());
  const bool allowed = !target.empty() && (!filter_ || filter_(target));
  if (!allowed) {
    app_.trace().record("window.refused", {{"label", label_}, {"url", target.empty() ? url : target}});
    return false;
  }
  first_load_pending_ = false;  // a navigation before the first page's load replaces it
  webkit_web_view_load_uri(view_, target.c_str());
  // Watched from here, not only from the load's start: a web process that is slow to take the load may
  // never report it.
  watch_load(target);
  return true;
}

std::expected<void, std::string> GtkWebWindow::reload_fresh() {
  return app_.on_main([self = shared_from_this()] {
    using Keep = std::shared_ptr<GtkWebWindow>;
    auto cleared = [](GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<Keep> window(static_cast<Keep*>(data));
      // Loaded whether or not the caches could be emptied: a page without its rights helps no one.
      (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
      (*window)->navigate_now((*window)->url());
    };
    const auto caches = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                            WEBKIT_WEBSITE_DATA_DISK_CACHE);
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(self->view_), caches, 0,
                                      nullptr, cleared, new Keep(self));
  });
}

void GtkWebWindow::on_load_started() {
  const char* uri = webkit_web_view_get_uri(view_);
  watch_load(uri == nullptr ? "" : uri);
}

void GtkWebWindow::watch_load(const std::string& target) {
  if (!loopback_origin_port(target)) return stop_watching_commit();
  // A load of its own, or one after a commit, waits the first time; a load started again waits longer.
  if (target != restarting_) {
    restarting_ = target;
    commit_wait_ = util::scaled_timeout(util::PAGE_COMMIT_WAIT);
    std::lock_guard lock(mutex_);
    watched_ = restarting_;
  }
  watch_commit(commit_wait_);
}

void GtkWebWindow::watch_commit(std::chrono::milliseconds wait) {
  if (commit_timer_ != 0) g_source_remove(commit_timer_);
  auto expired = [](gpointer data) -> gboolean {
    const auto self = static_cast<Weak*>(data)->lock();
    if (!self) return G_SOURCE_REMOVE;
    self->commit_timer_ = 0;
    self->app_.trace().record("window.load_restarted", {{"label", self->label_}, {"url", self->restarting_}});
    self->commit_wait_ *= 2;
    const std::string again = self->restarting_;
    webkit_web_view_stop_loading(self->view_);
    // Through the filter again: the port may have changed hands meanwhile.
    self->navigate_now(again);
    return G_SOURCE_REMOVE;
  };
  commit_timer_ =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long>(wait.count(), 1)), expired,
                         new Weak(weak_from_this()), [](gpointer data) { delete static_cast<Weak*>(data); });
}

void GtkWebWindow::stop_watching_commit() {
  if (commit_timer_ != 0) g_source_remove(commit_timer_);
  commit_timer_ = 0;
  restarting_.clear();
  std::lock_guard lock(mutex_);
  watched_.clear();
}

bool GtkWebWindow::on_load_failed(const std::string& uri, const void* failure) {
  const auto* error = static_cast<const GError*>(failure);
  if (replaced_by_another_load(error)) return false;
  stop_watching_commit();
  if (!loopback_origin_port(uri)) return false;
  app_.trace().record("window.load_failed",
                      {{"label", label_}, {"url", uri}, {"error", error != nullptr ? error->message : ""}});
  app_.post_window_event(shared_from_this(), WindowEventKind::load_failed, uri);
  return true;
}

void GtkWebWindow::on_load_committed() {
  stop_watching_commit();
  const char* uri = webkit_web_view_get_uri(view_);
  set_uri(uri == nullptr ? "" : uri);
  app_.page_committed(label_, url());
  app_.trace().record("window.navigate", {{"label", label_}, {"url", url()}});
}

void GtkWebWindow::on_load_finished() {
  app_.trace().record("window.loaded", {{"label", label_}, {"url", url()}});
}

}  // namespace shell::platform::gtk
