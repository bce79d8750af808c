/*
 * Derives a launcher URI and a D-Bus object path from an application identifier, and emits the
 * launcher-entry Update signal from that path. send_launcher_count packs the count and its
 * visibility into an a{sv} dictionary. It releases its bus reference on every return after
 * connecting.
 */
#include "platform/linux/dbus_launcher_entry.h"

#include <gio/gio.h>

#include "platform/linux/dbus_session.h"

namespace shell::platform::linux {

std::string launcher_app_uri(const std::string& identifier) {
  return "application://" + identifier + ".desktop";
}

std::string launcher_object_path(const std::string& identifier) {
  // An object path's elements hold only ASCII letters, digits and "_".
  std::string path = "/";
  for (const char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Each '.' starts a new path element and any other character outside ASCII letters and digits
    // becomes '_'; "org.my-app" gives "/org/my_app".
    path += c == '.' ? '/' : plain ? c : '_';
  }
  // A trailing '.', or an empty identifier, would leave an empty last element, so '_' fills it: ""
  // gives "/_".
  if (path.back() == '/') path += '_';
  return path + "/LauncherEntry";
}

std::expected<void, std::string> send_launcher_count(const std::string& identifier,
                                                     std::optional<std::int64_t> count) {
  auto connected = session_bus();
  if (!connected) return std::unexpected(connected.error());
  GDBusConnection* bus = *connected;
  GError* error = nullptr;
  const std::string path = launcher_object_path(identifier);
  // Empty inner elements can still occur ("a..b" gives "/a//b"), so the built path is checked
  // before any signal is sent.
  if (!g_variant_is_object_path(path.c_str())) {
    g_object_unref(bus);
    return std::unexpected("no object path for \"" + identifier + "\"");
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // A missing count goes out as 0 with count-visible false, which hides it.
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  const std::string uri = launcher_app_uri(identifier);
  const bool sent =
      g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                    g_variant_new("(sa{sv})", uri.c_str(), &properties), &error) != FALSE;
  g_object_unref(bus);
  if (sent) return {};
  std::string text = error != nullptr ? error->message : "not sent";
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace shell::platform::linux
