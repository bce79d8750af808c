// Windows of the desktop backend: the web context with the application's own origin, window creation with
// the stored geometry, and the application menu in each window's menu bar.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <iostream>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/linux/asset_protocol.h"
#include "platform/page_url.h"
#include "platform/window_state.h"
#include "util/url.h"

namespace shell::platform::gtk {
namespace {

void answer(WebKitURISchemeRequest* request, const linux::AssetResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  if (!response.mime.empty()) webkit_uri_scheme_response_set_content_type(reply, response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!response.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// In a test run, BREVANTO_DESKTOP_TEST_ASSET_DELAY_MS holds back every embedded file but the pages
// themselves for that long, as a busy machine can: what a page loads after its commit comes late.
guint test_asset_delay_ms() {
  static const guint delay = [] {
    const char* data_dir = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
    const char* value = std::getenv("BREVANTO_DESKTOP_TEST_ASSET_DELAY_MS");
    if (data_dir == nullptr || *data_dir == '\0' || value == nullptr) return 0u;
    return static_cast<guint>(std::strtoul(value, nullptr, 10));
  }();
  return delay;
}

// The embedded pages on "app://localhost/…", with the content security policy as a response header.
void serve_embedded_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = static_cast<GtkApp*>(data)->config();
  const auto parts = util::parse_url(webkit_uri_scheme_request_get_uri(request), {.any_scheme = true});
  linux::AssetResponse response;
  if (parts && parts->host == "localhost") {
    std::string path = parts->path.value_or("/");
    response = linux::serve_asset(config.assets, config.content_security_policy, path);
  }
  if (test_asset_delay_ms() == 0 || response.mime.starts_with("text/html")) return answer(request, response);
  struct Later {
    WebKitURISchemeRequest* request;
    linux::AssetResponse response;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, test_asset_delay_ms(),
      [](gpointer data) -> gboolean {
        const auto* later = static_cast<Later*>(data);
        answer(later->request, later->response);
        return G_SOURCE_REMOVE;
      },
      new Later{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(response)},
      [](gpointer data) {
        const auto* later = static_cast<Later*>(data);
        g_object_unref(later->request);
        delete later;
      });
}

// What the page's policy lets through as a download anyway (a link with the download attribute) stops here,
// before WebKit chooses a file: the view writes nothing to the user's folders.
void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::string shown = uri != nullptr ? uri : "";
  std::cerr << "web view: refused a download of " << shown << std::endl;
  static_cast<GtkApp*>(data)->trace().record("window.download_refused", {{"url", shown}});
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) -> gboolean { return TRUE; }), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

WebKitWebContext* GtkApp::web_context(bool ephemeral) {
  if (web_context_ != nullptr) return web_context_;
  if (ephemeral) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  } else {
    web_context_ = webkit_web_context_new();
  }
  const auto local = util::parse_url(LOCAL_ORIGIN, {.any_scheme = true});
  const std::string scheme = local && local->scheme ? *local->scheme : "app";
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_embedded_page, this, nullptr);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(refuse_download), this);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  return web_context_;
}

std::expected<std::shared_ptr<Window>, std::string> GtkApp::do_create_window(WindowAttributes attributes,
                                                                             const std::string& url) {
  std::expected<std::shared_ptr<Window>, std::string> result = std::unexpected("the event loop has ended");
  auto made = on_main([&] {
    const auto geometry = initial_geometry_of(attributes);
    const nlohmann::json fields = window_create_json(attributes, url, geometry);
    if (window(attributes.label)) {
      result = std::unexpected("a window labelled " + attributes.label + " exists");
      return;
    }
    const bool visible = attributes.visible;
    auto window = std::make_shared<GtkWebWindow>(*this, web_context(attributes.ephemeral_data),
                                                 std::move(attributes), url, geometry);
    if (auto added = add_window(window, fields); !added) {
      result = std::unexpected(added.error());
      return;
    }
    window->start();
    if (visible) (void)window->show();
    result = window;
  });
  if (!made) return std::unexpected(made.error());
  // Created from another thread: wait until the main loop has built it.
  if (!on_main_thread()) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (post_to_main([done] { done->set_value(); })) future.wait();
  }
  return result;
}

void GtkApp::do_show_menu() {
  for (const auto& window : gtk_windows()) window->rebuild_menu_bar();
}

void GtkApp::menu_activated(const std::string& id, std::uint32_t time) {
  // A menu bar being rebuilt from inside its own activation is replaced only after the handler returns.
  post_to_main([this, id, time] { with_activation({.time = time}, [&] { deliver_menu_click(id); }); });
}

void GtkApp::with_activation(Activation activation, const std::function<void()>& fn) {
  Activation before = std::exchange(activation_, std::move(activation));
  fn();
  activation_ = std::move(before);
}

std::vector<std::shared_ptr<GtkWebWindow>> GtkApp::gtk_windows() const {
  std::vector<std::shared_ptr<GtkWebWindow>> list;
  for (const auto& [label, window] : windows())
    list.push_back(std::static_pointer_cast<GtkWebWindow>(window));
  return list;
}

}  // namespace shell::platform::gtk
