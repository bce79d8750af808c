// The loads of a desktop window's main frame: navigations through the filter, a load anew from emptied
// caches, and the events of a load. A load of a loopback origin (the core's pages) that fails shows no error
// page of WebKit's own and goes to the shell as a window event; one that has not committed in time is started
// again (CommitWatch).
// Main thread, but for the `Window` methods, which post there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <expected>
#include <functional>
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

std::string without_fragment(const std::string& url) { return url.substr(0, url.find('#')); }

// Empties WebKit's memory and disk caches of `view`, then calls `done` on the main loop with the outcome.
void clear_caches(WebKitWebView* view, std::function<void(std::expected<void, std::string>)> done) {
  using Done = std::function<void(std::expected<void, std::string>)>;
  auto cleared = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
      return (*done)({});
    std::string text = error != nullptr ? error->message : "the caches could not be emptied";
    g_clear_error(&error);
    (*done)(std::unexpected(text));
  };
  const auto caches =
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
  webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view), caches, 0, nullptr,
                                    cleared, new Done(std::move(done)));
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
  if (!first_page_shown_ || !launch_caches_emptied_) {
    // The first page (the start-up page) shows before anything else: a load asked for now would replace its
    // load (or cut off its scripts) and leave the view blank for as long as the answer takes. It follows
    // once that page has loaded, from caches that hold nothing of an earlier launch.
    held_navigation_ = target;
    return true;
  }
  asked_uri_ = target;
  webkit_web_view_load_uri(view_, target.c_str());
  // Watched from here, not only from the load's start: a web process that is slow to take the load may
  // never report it.
  follow_watch(commit_watch_.asked(target, document_uri()));
  return true;
}

std::string GtkWebWindow::document_uri() const {
  // The back/forward list's current item follows the document's own moves (fragments, history.pushState)
  // and changes for a load only once that load commits; the view's address may read a load still under way
  // or one that never committed.
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
  const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  return uri != nullptr ? uri : url();
}

std::expected<void, std::string> GtkWebWindow::load_fresh(const std::string& url) {
  return app_.on_main([self = shared_from_this(), url] {
    self->empty_caches([self, url] {
      // The document shown is loaded anew at the address it has now: an address that differs from it only
      // by the fragment would merely move within it, keeping the document of the earlier run.
      const std::string shown = self->document_uri();
      const std::string target = resolve_page_url(url, shown);
      const bool same_document = !shown.empty() && without_fragment(target) == without_fragment(shown);
      self->navigate_now(same_document ? shown : url);
    });
  });
}

void GtkWebWindow::empty_caches(std::function<void()> then) {
  clear_caches(view_, [self = shared_from_this(), then = std::move(then)](auto cleared) {
    // Loaded whether or not the caches could be emptied: a page without its rights helps no one.
    if (cleared)
      self->app_.trace().record("window.caches_cleared", {{"label", self->label_}});
    else
      self->app_.trace().record("window.caches_clear_failed",
                                {{"label", self->label_}, {"error", cleared.error()}});
    then();
  });
}

void GtkWebWindow::on_load_started() {
  load_committed_ = load_replaced_ = false;
  follow_watch(commit_watch_.started());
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
  const std::string again = commit_watch_.expired();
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
  load_replaced_ = replaced;
  follow_watch(
      commit_watch_.failed(uri, replaced ? CommitWatch::Failure::replaced : CommitWatch::Failure::ended));
  if (replaced || refused_by_policy(error) || !loopback_origin_port(uri)) return false;
  app_.trace().record("window.load_failed",
                      {{"label", label_}, {"url", uri}, {"error", error != nullptr ? error->message : ""}});
  app_.post_window_event(shared_from_this(), WindowEventKind::load_failed, uri);
  return true;
}

void GtkWebWindow::release_held_navigation() {
  if (!first_page_shown_ || !launch_caches_emptied_) return;
  if (auto held = std::exchange(held_navigation_, std::nullopt)) navigate_now(*held);
}

void GtkWebWindow::on_load_committed() {
  const std::string uri = view_uri(view_);
  follow_watch(commit_watch_.committed(uri));
  load_committed_ = true;
  set_uri(uri);
  app_.page_committed(label_, url());
  app_.trace().record("window.navigate", {{"label", label_}, {"url", url()}});
}

void GtkWebWindow::on_load_finished() {
  // A load stopped or failed before its commit leaves the page shown before it: nothing new has loaded.
  if (std::exchange(load_committed_, false))
    app_.trace().record("window.loaded", {{"label", label_}, {"url", url()}});
  // The first page has loaded, scripts and all, or could not be: what was asked for meanwhile follows. A
  // load that another replaced (the page loaded again after its web process ended) has not ended that.
  if (!first_page_shown_ && !std::exchange(load_replaced_, false)) {
    first_page_shown_ = true;
    release_held_navigation();
  }
}

}  // namespace shell::platform::gtk
