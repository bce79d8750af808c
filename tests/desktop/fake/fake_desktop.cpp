// Small stand-ins for the services of a Linux desktop, on the session bus the test gives it:
//   fake_desktop serve <record file> [<capabilities> [<color scheme>]]
//     owns org.freedesktop.Notifications (records Notify, CloseNotification and GetCapabilities, which
//     answers the comma-separated capabilities given, by default "actions,body"; its extra method
//     org.brevanto.test.FakeDesktop.Click(u) sends ActionInvoked(id, "default") back, ClickWithToken(us)
//     sends ActivationToken(id, token) before it, Dismiss(u) sends NotificationClosed(id, 2) as a user's
//     dismissal) and
//     org.kde.StatusNotifierWatcher (records RegisterStatusNotifierItem), and records every
//     com.canonical.Unity.LauncherEntry.Update signal; given a color scheme (0 no preference, 1 dark,
//     2 light), also owns org.freedesktop.portal.Desktop with the settings portal's Read as Debian 12's
//     portal has it (version 1: no ReadOne), answering org.freedesktop.appearance color-scheme; its extra
//     method org.brevanto.test.FakeDesktop.SetColorScheme(u) changes it and emits SettingChanged, and
//     EmitSettingChanged(av) emits one SettingChanged a value, each value its whole body, as given (whatever
//     its type). Each record is one JSON line; "ready" comes first, with the server's unique bus name.
//   fake_desktop color-scheme <n>               asks the server above to change the color scheme
//   fake_desktop setting-changed <body>...       asks the server above to emit SettingChanged with each body
//                                                (GVariant text, e.g. "('ns', 'key', <uint32 1>)"), in order
//   fake_desktop click <id> [<token>]            asks the server above to send the click (with the token)
//   fake_desktop dismiss <id>                    asks the server above to report the notification dismissed
//   fake_desktop item <bus name> <object path>   prints a StatusNotifierItem's properties and its menu (read
//                                                through com.canonical.dbusmenu.GetLayout) as JSON
//   fake_desktop menu-event <bus name> <object path> <item id> <event> [<time>]
//                                                sends a dbusmenu event ("clicked", "opened") to an item
//                                                (at the given X server time, else 0),
//                                                or with "about-to-show" calls AboutToShow
// The server ends with status 0 on SIGTERM.

#include "fake_desktop.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using fake_desktop::call;
using fake_desktop::PORTAL_PATH;

using nlohmann::json;

constexpr const char* NOTIFICATIONS_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.brevanto.test.FakeDesktop">
    <method name="Click"><arg type="u" direction="in"/></method>
    <method name="ClickWithToken"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* PORTAL_XML = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.brevanto.test.FakeDesktop">
    <method name="SetColorScheme"><arg type="u" direction="in"/></method>
    <method name="EmitSettingChanged"><arg type="av" direction="in"/></method>
  </interface>
</node>)";

std::ofstream g_record;
std::string g_capabilities = "actions,body";
std::optional<guint32> g_color_scheme;  // the settings portal's, when it is served
guint32 g_next_id = 1;
int g_owned = 0;
GMainLoop* g_loop = nullptr;

void record(const json& line) { g_record << line.dump() << std::endl; }

void on_notifications_call(GDBusConnection* bus, const char*, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const char *app, *icon, *title, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &title, &body, &actions, &hints,
                  &timeout);
    json action_list = json::array();
    const char* action;
    while (g_variant_iter_loop(actions, "&s", &action)) action_list.push_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    const guint32 id = g_next_id++;
    record({{"ev", "notify"},
            {"id", id},
            {"app", app},
            {"title", title},
            {"body", body},
            {"actions", action_list},
            {"desktop_entry", entry ? entry : ""}});
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id;
    g_variant_get(parameters, "(u)", &id);
    record({{"ev", "close"}, {"id", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    gchar** caps = g_strsplit(g_capabilities.c_str(), ",", -1);
    record({{"ev", "capabilities"}});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    g_strfreev(caps);
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "brevanto", "1", "1.2"));
  } else if ((name == "Click" || name == "ClickWithToken") &&
             std::string(interface) == "org.brevanto.test.FakeDesktop") {
    guint32 id;
    if (name == "ClickWithToken") {
      const char* token;
      g_variant_get(parameters, "(u&s)", &id, &token);
      // As a desktop does: the token of the action first, then the action.
      g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Notifications", "ActivationToken",
                                    g_variant_new("(us)", id, token), nullptr);
    } else {
      g_variant_get(parameters, "(u)", &id);
    }
    g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    record({{"ev", "clicked"}, {"id", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Dismiss" && std::string(interface) == "org.brevanto.test.FakeDesktop") {
    guint32 id;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), nullptr);
    record({{"ev", "dismissed"}, {"id", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
  }
}

std::string g_items;  // the last registered item, "<bus name><object path>"

void on_watcher_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const char* service;
    g_variant_get(parameters, "(&s)", &service);
    // An item names its object path (its bus name is the caller) or its bus name (the path is the default).
    const bool is_path = service[0] == '/';
    const std::string name = is_path ? sender : service;
    const std::string path = is_path ? service : "/StatusNotifierItem";
    g_items = name + path;
    record({{"ev", "sni.register"}, {"name", name}, {"path", path}});
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", g_items.c_str()),
                                  nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                              GError**, gpointer) {
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  if (!g_items.empty()) g_variant_builder_add(&items, "s", g_items.c_str());
  return g_variant_builder_end(&items);
}

void on_launcher_entry(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
                       GVariant* parameters, gpointer) {
  const char* uri;
  GVariant* properties;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  json line{{"ev", "launcher"}, {"sender", sender}, {"path", path}, {"app_uri", uri}};
  gint64 count;
  gboolean visible;
  if (g_variant_lookup(properties, "count", "x", &count)) line["count"] = count;
  if (g_variant_lookup(properties, "count-visible", "b", &visible)) line["count_visible"] = visible != FALSE;
  g_variant_unref(properties);
  record(line);
}

// Emits SettingChanged once for each value of the (av) `parameters`, with the value as the whole body.
void emit_setting_changed(GDBusConnection* bus, GVariant* parameters) {
  GVariantIter* bodies = nullptr;
  g_variant_get(parameters, "(av)", &bodies);
  GVariant* body = nullptr;
  while (g_variant_iter_loop(bodies, "v", &body)) {
    gchar* text = g_variant_print(body, TRUE);
    record({{"ev", "portal.emitted"}, {"body", text}});
    g_free(text);
    // A body must be a tuple; one that is not goes out as a tuple of itself.
    GVariant* tuple = g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) ? body : g_variant_new_tuple(&body, 1);
    g_dbus_connection_emit_signal(bus, nullptr, PORTAL_PATH, "org.freedesktop.portal.Settings",
                                  "SettingChanged", tuple, nullptr);
  }
  g_variant_iter_free(bodies);
}

void on_portal_call(GDBusConnection* bus, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Read") {
    const char *name_space, *key;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    record({{"ev", "portal.read"}, {"namespace", name_space}, {"key", key}});
    if (std::string(name_space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme")
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                        "Requested setting not found");
    // Version 1 wraps the value in one more variant.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(*g_color_scheme))));
  } else if (name == "SetColorScheme") {
    g_variant_get(parameters, "(u)", &*g_color_scheme);
    g_dbus_connection_emit_signal(bus, nullptr, PORTAL_PATH, "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(*g_color_scheme)),
                                  nullptr);
    record({{"ev", "portal.changed"}, {"color_scheme", *g_color_scheme}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "EmitSettingChanged") {
    emit_setting_changed(bus, parameters);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* on_portal_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                             gpointer) {
  return g_variant_new_uint32(1);
}

void register_object(GDBusConnection* bus, const char* path, const char* xml,
                     GDBusInterfaceMethodCallFunc call, GDBusInterfaceGetPropertyFunc get) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr; ++interface) {
    const GDBusInterfaceVTable vtable{call, get, nullptr, {}};
    g_dbus_connection_register_object(bus, path, *interface, &vtable, nullptr, nullptr, nullptr);
  }
  g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection* bus, const char* name, gpointer) {
  record({{"ev", "owned"}, {"name", name}});
  if (++g_owned == (g_color_scheme ? 3 : 2))
    record({{"ev", "ready"}, {"unique_name", g_dbus_connection_get_unique_name(bus)}});
}

void on_name_lost(GDBusConnection*, const char* name, gpointer) {
  std::cerr << "fake_desktop: lost " << name << std::endl;
  ::_exit(2);
}

int serve(const char* record_file) {
  g_record.open(record_file, std::ios::app);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::cerr << "fake_desktop: " << error->message << std::endl;
    return 1;
  }
  register_object(bus, "/org/freedesktop/Notifications", NOTIFICATIONS_XML, on_notifications_call, nullptr);
  register_object(bus, "/StatusNotifierWatcher", WATCHER_XML, on_watcher_call, on_watcher_property);
  g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_launcher_entry, nullptr, nullptr);
  std::vector<const char*> names{"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"};
  if (g_color_scheme) {
    register_object(bus, PORTAL_PATH, PORTAL_XML, on_portal_call, on_portal_property);
    names.push_back("org.freedesktop.portal.Desktop");
  }
  for (const char* name : names)
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_name_lost, nullptr,
                                 nullptr);
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM, [](gpointer) -> gboolean { ::_exit(0); }, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc >= 3 && argc <= 5) {
    if (argc >= 4) g_capabilities = argv[3];
    if (argc == 5) g_color_scheme = static_cast<guint32>(std::stoul(argv[4]));
    return serve(argv[2]);
  }
  if (mode == "color-scheme" && argc == 3) {
    g_variant_unref(call("org.freedesktop.portal.Desktop", PORTAL_PATH, "org.brevanto.test.FakeDesktop",
                         "SetColorScheme", g_variant_new("(u)", static_cast<guint32>(std::stoul(argv[2]))),
                         nullptr));
    return 0;
  }
  if (mode == "setting-changed" && argc >= 3) return fake_desktop::setting_changed(argc - 2, argv + 2);
  if (mode == "click" && (argc == 3 || argc == 4)) {
    const auto id = static_cast<guint32>(std::stoul(argv[2]));
    g_variant_unref(call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.brevanto.test.FakeDesktop", argc == 4 ? "ClickWithToken" : "Click",
                         argc == 4 ? g_variant_new("(us)", id, argv[3]) : g_variant_new("(u)", id), nullptr));
    return 0;
  }
  if (mode == "dismiss" && argc == 3) {
    g_variant_unref(call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.brevanto.test.FakeDesktop", "Dismiss",
                         g_variant_new("(u)", static_cast<guint32>(std::stoul(argv[2]))), nullptr));
    return 0;
  }
  if (mode == "item" && argc == 4) return fake_desktop::print_item(argv[2], argv[3]);
  if (mode == "menu-event" && (argc == 6 || argc == 7))
    return fake_desktop::menu_event(argv[2], argv[3], std::stoi(argv[4]), argv[5],
                                    argc == 7 ? static_cast<guint32>(std::stoul(argv[6])) : 0u);
  std::cerr << "usage: fake_desktop serve <file> [<capabilities> [<color scheme>]] | color-scheme <n> | "
               "setting-changed <body>... | "
               "click <id> [<token>] | dismiss <id> | item <name> <path> | "
               "menu-event <name> <path> <id> <event> [<time>]"
            << std::endl;
  return 2;
}

// GIO keeps the bus connection to the end of the process: leave without running exit handlers.
int main(int argc, char** argv) {
  const int status = run(argc, argv);
  std::cout.flush();
  std::cerr.flush();
  ::_exit(status);
}
