// fake_desktop's client commands: calls to the server's test methods, and a StatusNotifierItem's properties
// and menu (com.canonical.dbusmenu), read and clicked as a tray host would.

#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_desktop.h"

namespace fake_desktop {
namespace {

using nlohmann::json;

// Reads one StatusNotifierItem property through Properties.Get; a failed call ends the process
// inside call(), while a value that is neither a string nor an object path comes back empty.
std::string item_property(const char* name, const char* path, const char* property) {
  GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
  GVariant* value;
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

// Turns one dbusmenu layout node into JSON, recursing into each child; enabled and visible default
// to true when omitted, and a leaf gets no children key.
json layout_json(GVariant* node) {
  gint32 id;
  GVariant* properties;
  GVariant* children;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  json item{{"id", id}};
  const char* text;
  gboolean flag;
  // The &s lookups borrow text from properties, so each is copied into the JSON before properties
  // is released below.
  if (g_variant_lookup(properties, "label", "&s", &text)) item["label"] = text;
  if (g_variant_lookup(properties, "type", "&s", &text)) item["type"] = text;
  item["enabled"] = g_variant_lookup(properties, "enabled", "b", &flag) ? flag != FALSE : true;
  item["visible"] = g_variant_lookup(properties, "visible", "b", &flag) ? flag != FALSE : true;
  json list = json::array();
  GVariantIter iter;
  // g_variant_iter_loop releases each child on the next turn, so the recursion needs no unref of
  // its own.
  g_variant_iter_init(&iter, children);
  GVariant* child;
  while (g_variant_iter_loop(&iter, "v", &child)) list.push_back(layout_json(child));
  if (!list.empty()) item["children"] = list;
  g_variant_unref(properties);
  g_variant_unref(children);
  return item;
}

}  // namespace

// Any failure exits with status 1 instead of returning, so callers never see a null reply; a null
// reply_type skips checking the reply's type.
GVariant* call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* reply_type) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::cerr << "fake_desktop: " << error->message << std::endl;
    ::_exit(1);
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    std::cerr << "fake_desktop: " << method << ": " << error->message << std::endl;
    ::_exit(1);
  }
  return reply;
}

// Every body is parsed first and the first unparsable one returns 2, so partly bad input sends no
// emit request; the builder keeps its own reference to each body, which is why the parsed one is
// dropped at once.
int setting_changed(int count, char** texts) {
  GVariantBuilder bodies;
  g_variant_builder_init(&bodies, G_VARIANT_TYPE("av"));
  for (int i = 0; i < count; ++i) {
    GError* error = nullptr;
    GVariant* body = g_variant_parse(nullptr, texts[i], nullptr, nullptr, &error);
    if (body == nullptr) {
      std::cerr << "fake_desktop: " << texts[i] << ": " << error->message << std::endl;
      return 2;
    }
    g_variant_builder_add(&bodies, "v", body);
    g_variant_unref(body);
  }
  g_variant_unref(call("org.freedesktop.portal.Desktop", PORTAL_PATH, "org.brevanto.test.FakeDesktop",
                       "EmitSettingChanged", g_variant_new("(av)", &bodies), nullptr));
  return 0;
}

int print_item(const char* name, const char* path) {
  json out{{"status", item_property(name, path, "Status")},
           {"title", item_property(name, path, "Title")},
           {"icon_name", item_property(name, path, "IconName")},
           {"icon_theme_path", item_property(name, path, "IconThemePath")}};
  const std::string menu = item_property(name, path, "Menu");
  // GetLayout from the root (0) to any depth (-1) with an empty property list, which dbusmenu
  // reads as all properties; the reply's first field is the layout revision, so child 1 is the
  // root node.
  const char* no_properties[] = {nullptr};
  GVariant* reply = call(name, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
  GVariant* root = g_variant_get_child_value(reply, 1);
  out["menu"] = layout_json(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  std::cout << out.dump() << std::endl;
  return 0;
}

int menu_event(const char* name, const char* path, int id, const char* event, guint32 time) {
  const std::string menu = item_property(name, path, "Menu");
  // about-to-show goes to AboutToShow, whose boolean reply is discarded; any other event name goes
  // through Event with an int32 0 as data and the given timestamp.
  if (std::string(event) == "about-to-show") {
    g_variant_unref(
        call(name, menu.c_str(), "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", id), "(b)"));
    return 0;
  }
  g_variant_unref(call(name, menu.c_str(), "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, event, g_variant_new_int32(0), time), nullptr));
  return 0;
}

}  // namespace fake_desktop
