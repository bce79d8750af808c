#include "platform/linux/dbus_notifications.h"

#include <gio/gio.h>

#include <vector>

#include "platform/linux/dbus_session.h"

namespace shell::platform::linux {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
constexpr const char* DEFAULT_ACTION = "default";

std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// The service's reply to `method`, or its error text. The bus's own time-out bounds the wait.
std::expected<GVariant*, std::string> call(GDBusConnection* bus, const char* method, GVariant* parameters,
                                           const GVariantType* reply_type) {
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return std::unexpected("no session bus");
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, SERVICE, PATH, INTERFACE, method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) return std::unexpected(take_error(error, "no reply"));
  return reply;
}

}  // namespace

DbusNotifications::DbusNotifications(std::string app_name, std::string desktop_entry, ClickHandler on_click)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      on_click_(std::move(on_click)) {
  auto bus = session_bus();
  if (!bus) return;
  bus_ = *bus;
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, SERVICE, INTERFACE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      reinterpret_cast<GDBusSignalCallback>(&DbusNotifications::on_signal), this, nullptr);
}

DbusNotifications::~DbusNotifications() {
  if (bus_ == nullptr) return;
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

void DbusNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                  void* parameters, void* self) {
  auto& client = *static_cast<DbusNotifications*>(self);
  auto* values = static_cast<GVariant*>(parameters);
  const std::string name = signal;
  if ((name != "ActionInvoked" && name != "ActivationToken") ||
      !g_variant_is_of_type(values, G_VARIANT_TYPE("(us)")))
    return;
  guint32 id = 0;
  const char* text = nullptr;
  g_variant_get(values, "(u&s)", &id, &text);
  std::string token;
  {
    std::lock_guard lock(client.mutex_);
    if (!client.shown_.contains(id)) return;
    // The service sends the token of an action just before the action itself.
    if (name == "ActivationToken") {
      client.tokens_[id] = text;
      return;
    }
    if (const auto found = client.tokens_.find(id); found != client.tokens_.end()) {
      token = std::move(found->second);
      client.tokens_.erase(found);
    }
    // Only the default action of a notification of ours is a click.
    if (std::string(text) != DEFAULT_ACTION) return;
  }
  if (client.on_click_) client.on_click_(std::to_string(id), token);
}

bool DbusNotifications::available() {
  auto reply = call(bus_, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
  if (!reply) return false;
  g_variant_unref(*reply);
  return true;
}

std::expected<std::string, std::string> DbusNotifications::notify(const std::string& title,
                                                                  const std::string& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", title.c_str());  // the label servers show for the default action
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry_.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(),
                                       body.c_str(), &actions, &hints, -1);
  auto reply = call(bus_, "Notify", parameters, G_VARIANT_TYPE("(u)"));
  if (!reply) return std::unexpected(reply.error());
  guint32 id = 0;
  g_variant_get(*reply, "(u)", &id);
  g_variant_unref(*reply);
  {
    std::lock_guard lock(mutex_);
    shown_.insert(id);
  }
  return std::to_string(id);
}

void DbusNotifications::close_shown() {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(mutex_);
    ids.assign(shown_.begin(), shown_.end());
    shown_.clear();
    tokens_.clear();
  }
  for (const auto id : ids)
    if (auto reply = call(bus_, "CloseNotification", g_variant_new("(u)", id), nullptr))
      g_variant_unref(*reply);
}

}  // namespace shell::platform::linux
