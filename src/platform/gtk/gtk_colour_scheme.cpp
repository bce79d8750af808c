#include "platform/gtk/gtk_colour_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace shell::platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOUR_SCHEME_KEY = "color-scheme";
constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";

ColourScheme* colour_scheme_of(gpointer data) { return static_cast<ColourScheme*>(data); }

struct PortalRead {
  ColourScheme* scheme;
  const char* method;
};

void on_portal_read(GObject* source, GAsyncResult* result, gpointer data) {
  const PortalRead read = *static_cast<PortalRead*>(data);
  delete static_cast<PortalRead*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Cancelled: the scheme is gone. A portal older than ReadOne still has Read.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool no_read_one = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (!cancelled && no_read_one && std::string(read.method) == "ReadOne") read.scheme->read_portal("Read");
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  read.scheme->portal_said(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
  // Whoever owns the portal's name may send any body: only the portal's own is read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string(name_space) == APPEARANCE && std::string(key) == COLOUR_SCHEME_KEY)
    colour_scheme_of(data)->portal_said(value);
  g_variant_unref(value);
}

void on_source_changed(gpointer data) { colour_scheme_of(data)->update(); }

ColourScheme::Preference gsettings_preference(GSettings* settings) {
  if (settings == nullptr) return ColourScheme::Preference::none;
  char* value = g_settings_get_string(settings, COLOUR_SCHEME_KEY);
  const std::string text = value != nullptr ? value : "";
  g_free(value);
  if (text == "prefer-dark") return ColourScheme::Preference::dark;
  if (text == "prefer-light") return ColourScheme::Preference::light;
  return ColourScheme::Preference::none;
}

bool theme_name_is_dark() {
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  const bool dark = name != nullptr && std::string(name).ends_with("-dark");
  g_free(name);
  return dark;
}

// Whether the schema has the key as a text (an enumeration is one), which is how it is read.
bool has_text_key(GSettingsSchema* schema) {
  if (!g_settings_schema_has_key(schema, COLOUR_SCHEME_KEY)) return false;
  GSettingsSchemaKey* key = g_settings_schema_get_key(schema, COLOUR_SCHEME_KEY);
  const bool text = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING);
  g_settings_schema_key_unref(key);
  return text;
}

// GSettings of the desktop interface, only where the schema with the key is installed: GSettings aborts
// the process on a schema it does not know, and reading a key as a text of another type is an error.
GSettings* interface_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings = has_text_key(schema) ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
  g_settings_schema_unref(schema);
  return settings;
}

}  // namespace

ColourScheme::ColourScheme(std::function<void()> changed) : changed_(std::move(changed)) {
  gsettings_ = interface_settings();
  if (gsettings_ != nullptr)
    g_signal_connect_swapped(gsettings_, "changed::color-scheme", G_CALLBACK(on_source_changed), this);
  theme_name_handler_ = g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-theme-name",
                                                 G_CALLBACK(on_source_changed), this);
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ != nullptr) {
    cancellable_ = g_cancellable_new();
    portal_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, PORTAL_NAME, PORTAL_SETTINGS, "SettingChanged", PORTAL_PATH, APPEARANCE,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);
    read_portal("ReadOne");
  }
  dark_.store(now_dark());
}

ColourScheme::~ColourScheme() {
  if (bus_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_dbus_connection_signal_unsubscribe(bus_, portal_subscription_);
    g_object_unref(bus_);
  }
  g_signal_handler_disconnect(gtk_settings_get_default(), theme_name_handler_);
  if (gsettings_ != nullptr) {
    g_signal_handlers_disconnect_by_data(gsettings_, this);
    g_object_unref(gsettings_);
  }
}

void ColourScheme::read_portal(const char* method) {
  g_dbus_connection_call(bus_, PORTAL_NAME, PORTAL_PATH, PORTAL_SETTINGS, method,
                         g_variant_new("(ss)", APPEARANCE, COLOUR_SCHEME_KEY), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_portal_read,
                         new PortalRead{this, method});
}

void ColourScheme::portal_said(GVariant* value) {
  // Read wraps the value in one more variant than ReadOne and SettingChanged.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // A value of another type says nothing: the scheme stays as it was.
  const bool number = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
  const guint32 scheme = number ? g_variant_get_uint32(inner) : 0;
  g_variant_unref(inner);
  if (!number) return;
  portal_ = scheme == 1 ? Preference::dark : scheme == 2 ? Preference::light : Preference::none;
  update();
}

bool ColourScheme::now_dark() const {
  // The portal, once it answered, speaks for the desktop; without a preference the theme's name decides.
  const Preference preference = portal_ ? *portal_ : gsettings_preference(gsettings_);
  return preference == Preference::none ? theme_name_is_dark() : preference == Preference::dark;
}

void ColourScheme::update() {
  const bool dark = now_dark();
  if (dark_.exchange(dark) != dark && changed_) changed_();
}

}  // namespace shell::platform::gtk
