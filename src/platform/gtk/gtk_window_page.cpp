// The page's side of a desktop window: the calls of its pages to the shell, and what the test controls ask
// of its web view (a script's result, a snapshot). Main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/page_api.h"

namespace shell::platform::gtk {
namespace {

// Reads one property of a JS object as text. A missing property and a non-string property both
// give an empty string, so the caller cannot tell them from an empty value. The property's
// reference is released in every case.
std::string js_value_text(JSCValue* value, const char* name) {
  JSCValue* member = jsc_value_object_get_property(value, name);
  std::string text;
  if (member != nullptr && jsc_value_is_string(member)) {
    char* raw = jsc_value_to_string(member);
    text = raw;
    g_free(raw);
  }
  if (member != nullptr) g_object_unref(member);
  return text;
}

}  // namespace

void GtkWebWindow::on_page_call(void* js_value, void* js_reply) {
  auto* value = static_cast<JSCValue*>(js_value);
  // The reply and the context get their own references because `answer` may run long after this
  // handler returns. The posted task releases both only after it has sent the reply or the error.
  auto* reply = webkit_script_message_reply_ref(static_cast<WebKitScriptMessageReply*>(js_reply));
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Answers on the main loop, whatever thread the shell's handler answers on.
  auto answer = [this, reply, context](PageReply result) {
    app_.post_to_main([reply, context, result = std::move(result)] {
      if (result) {
        // The command's value goes back as JSON text inside a JS string, and the bridge script
        // turns it back into a value with JSON.parse.
        JSCValue* text = jsc_value_new_string(context, result->dump().c_str());
        webkit_script_message_reply_return_value(reply, text);
        g_object_unref(text);
      } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  // A message that is not an object is answered with an error and never reaches the shell.
  if (!jsc_value_is_object(value)) return answer(std::unexpected("malformed call"));
  // Before anything has loaded, the view may have no address. Passing an empty string then means
  // the origin check in read_page_call refuses every call unless the page's href is empty too.
  const char* shown = webkit_web_view_get_uri(view_);
  auto call = read_page_call(js_value_text(value, "call"), js_value_text(value, "href"),
                             shown == nullptr ? "" : shown);
  if (!call) return answer(std::unexpected(call.error()));
  app_.dispatch_page_call(call->command, std::move(call->args), label_, call->href, answer);
}

void GtkWebWindow::evaluate(const std::string& script, bool await_result,
                            std::function<void(std::expected<nlohmann::json, std::string>)> done) {
  using Done = std::function<void(std::expected<nlohmann::json, std::string>)>;
  // The callback goes on the heap because the async API carries only one gpointer. `finished`
  // takes it back into a unique_ptr, so it is freed exactly once, on success and on failure.
  auto* callback = new Done(std::move(done));
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
      std::string text = error != nullptr ? error->message : "the script failed";
      g_clear_error(&error);
      return (*done)(std::unexpected(text));
    }
    // Undefined and null both become JSON null. A value that cannot be serialised, or text that
    // fails to parse (parse without exceptions marks it discarded), also becomes null rather than
    // an error.
    nlohmann::json out = nullptr;
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
      char* json = jsc_value_to_json(value, 0);
      if (json != nullptr) out = nlohmann::json::parse(json, nullptr, false);
      g_free(json);
      if (out.is_discarded()) out = nullptr;
    }
    g_object_unref(value);
    (*done)(std::move(out));
  };
  // With await_result the script runs as the body of an async function, so it must `return` its
  // value and a returned promise is awaited. Otherwise it runs as a plain script and its
  // completion value is the result.
  if (await_result)
    webkit_web_view_call_async_javascript_function(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, finished, callback);
  else
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, finished,
                                        callback);
}

void GtkWebWindow::snapshot(const std::string& path,
                            std::function<void(std::expected<void, std::string>)> done) {
  using Done = std::function<void(std::expected<void, std::string>)>;
  // Path and callback travel together as the async call's single user-data pointer, and `finished`
  // owns and deletes them.
  struct Request {
    std::string path;
    Done done;
  };
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
      std::string text = error != nullptr ? error->message : "no snapshot";
      g_clear_error(&error);
      return request->done(std::unexpected(text));
    }
    // The status is kept before the surface is destroyed and is reported only afterwards, so the
    // surface is freed on both paths.
    const cairo_status_t status = cairo_surface_write_to_png(surface, request->path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return request->done(std::unexpected(cairo_status_to_string(status)));
    request->done({});
  };
  // Only the region currently on screen is captured, not the whole scrollable document.
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               finished, new Request{path, std::move(done)});
}

}  // namespace shell::platform::gtk
