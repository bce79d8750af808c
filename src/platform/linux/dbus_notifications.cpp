/*
 * Talks to the notification service through synchronous GDBus calls and one signal subscription.
 * notify shows a notification with a default action and appends its id, and the service's unique
 * bus name when a record is kept, to shown_. It then trims shown_ and left_ together to
 * SHOWN_NOTICES_MAX and rewrites the record. on_signal drops ids the service reports closed or
 * acted on, stores activation tokens and passes default-action clicks to the handler. mutex_
 * guards the lists, tokens and markup answer; record_mutex_ is taken first and held across each
 * record write.
 */
#include "platform/linux/dbus_notifications.h"

#include <gio/gio.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "platform/linux/dbus_session.h"

namespace shell::platform::linux {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
constexpr const char* DEFAULT_ACTION = "default";

// The message is copied before the error is freed; a null error yields the fallback text.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// The service's reply to `method`, or its error text. The bus's own time-out bounds the wait.
std::expected<GVariant*, std::string> call(GDBusConnection* bus, const char* method, GVariant* parameters,
                                           const GVariantType* reply_type) {
  if (bus == nullptr) {
    // A floating parameters value would have been consumed by the call, so without one it is sunk
    // and released here instead.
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

std::string notice_body_text(const std::string& body, bool markup) {
  gchar* valid = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
  std::string text = valid;
  g_free(valid);
  // Cutting at character NOTICE_BODY_MAX_CHARS - 1 and adding the one-character "…" keeps the
  // result at the bound: a 1200-character body becomes 999 characters plus the ellipsis.
  if (g_utf8_strlen(text.c_str(), -1) > static_cast<glong>(NOTICE_BODY_MAX_CHARS)) {
    const char* cut = g_utf8_offset_to_pointer(text.c_str(), NOTICE_BODY_MAX_CHARS - 1);
    text.resize(static_cast<std::size_t>(cut - text.c_str()));
    text += "…";
  }
  if (!markup) return text;
  // Escaping follows the cut, so the count applies to the visible text and no entity such as
  // "&amp;" is split.
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  text = escaped;
  g_free(escaped);
  return text;
}

DbusNotifications::DbusNotifications(std::string app_name, std::string desktop_entry,
                                     std::filesystem::path record_file, ClickHandler on_click)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      record_file_(std::move(record_file)),
      on_click_(std::move(on_click)) {
  // The earlier run's record is read before connecting, so left_ holds its notices even when no
  // bus is reachable.
  if (!record_file_.empty()) left_ = read_shown_notices(record_file_);
  auto bus = session_bus();
  if (!bus) return;
  bus_ = *bus;
  // Only signals from the service's name at its path arrive. on_signal gets this object as user
  // data, so the subscription must be removed before the object goes, which the destructor does.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, SERVICE, INTERFACE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      reinterpret_cast<GDBusSignalCallback>(&DbusNotifications::on_signal), this, nullptr);
}

DbusNotifications::~DbusNotifications() {
  if (bus_ == nullptr) return;
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

void DbusNotifications::on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                  const char* signal, void* parameters, void* self) {
  auto& client = *static_cast<DbusNotifications*>(self);
  auto* values = static_cast<GVariant*>(parameters);
  const std::string name = signal;
  const std::string from = sender != nullptr ? sender : "";
  // A closing carries the id and a reason; only the id decides what is forgotten.
  if (name == "NotificationClosed" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(values, "(uu)", &id, &reason);
    if (client.forget(from, id)) client.save_record();
    return;
  }
  if ((name != "ActionInvoked" && name != "ActivationToken") ||
      !g_variant_is_of_type(values, G_VARIANT_TYPE("(us)")))
    return;
  guint32 id = 0;
  const char* text = nullptr;
  g_variant_get(values, "(u&s)", &id, &text);
  std::string token;
  bool clicked = false;
  {
    std::lock_guard lock(client.mutex_);
    // Actions on ids this run did not show are ignored, including those of an earlier run's
    // notices in left_.
    if (std::ranges::none_of(client.shown_, [id](const ShownNotice& shown) { return shown.id == id; }))
      return;
    // The service sends the token of an action just before the action itself.
    if (name == "ActivationToken") {
      client.tokens_[id] = text;
      return;
    }
    // The token stored by the preceding ActivationToken signal is used once; with none, the
    // handler gets an empty token.
    if (const auto found = client.tokens_.find(id); found != client.tokens_.end()) {
      token = std::move(found->second);
      client.tokens_.erase(found);
    }
    // Only the default action of a notification of ours is a click.
    clicked = std::string(text) == DEFAULT_ACTION;
  }
  // Acted on, the notification is done with, whether or not the service also reports it closed.
  if (client.forget(from, id)) client.save_record();
  // The handler runs after mutex_ is released, so it may call back into this client, such as
  // notify or close_shown, without deadlocking.
  if (clicked && client.on_click_) client.on_click_(std::to_string(id), token);
}

bool DbusNotifications::forget(const std::string& sender, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  tokens_.erase(id);
  const std::size_t before = shown_.size() + left_.size();
  // This run's come from the service the signals are taken from; an earlier run's count only for the
  // service instance that showed them.
  std::erase_if(shown_, [id](const ShownNotice& shown) { return shown.id == id; });
  std::erase_if(left_, [&](const ShownNotice& left) { return left.id == id && left.service == sender; });
  // True only when an entry went, judged by the combined sizes; a repeated closing of the same id
  // thus writes no record.
  return shown_.size() + left_.size() != before;
}

void DbusNotifications::save_record() {
  if (record_file_.empty()) return;
  // Held across the write, so that the last change is the last one written.
  std::lock_guard writing(record_mutex_);
  std::vector<ShownNotice> record;
  {
    std::lock_guard lock(mutex_);
    // The lists are copied under mutex_ and written outside it, the earlier run's entries first,
    // so signal handling waits for no file I/O.
    record = left_;
    record.insert(record.end(), shown_.begin(), shown_.end());
  }
  // A failed write is only reported; the lists in memory stay as they are.
  if (auto saved = write_shown_notices(record_file_, record); !saved)
    std::cerr << "notifications: cannot keep the record: " << saved.error() << std::endl;
}

bool DbusNotifications::available() {
  // GetServerInformation serves as a ping; its reply is discarded.
  auto reply = call(bus_, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
  if (!reply) return false;
  g_variant_unref(*reply);
  return true;
}

bool DbusNotifications::body_markup() {
  {
    std::lock_guard lock(mutex_);
    if (body_markup_) return *body_markup_;
  }
  auto reply = call(bus_, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;  // asked again with the next notification
  GVariantIter* capabilities = nullptr;
  g_variant_get(*reply, "(as)", &capabilities);
  bool markup = false;
  const char* capability = nullptr;
  // Every capability is scanned, and any one equal to "body-markup" turns markup on.
  while (g_variant_iter_loop(capabilities, "&s", &capability))
    markup = markup || std::string(capability) == "body-markup";
  g_variant_iter_free(capabilities);
  g_variant_unref(*reply);
  // The lock is not held during the bus call, so concurrent first callers may each ask the service
  // and each store its answer.
  std::lock_guard lock(mutex_);
  body_markup_ = markup;
  return markup;
}

// The unique bus name of the service's present instance; empty when none owns the name.
std::string DbusNotifications::service_owner() {
  if (bus_ == nullptr) return {};
  // Any failure, including no owner, is not reported and gives an empty name.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", SERVICE), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return {};
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string text = owner;
  g_variant_unref(reply);
  return text;
}

std::expected<std::string, std::string> DbusNotifications::notify(const std::string& title,
                                                                  const std::string& body) {
  const std::string shown_body = notice_body_text(body, body_markup());
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", title.c_str());  // the label servers show for the default action
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry_.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // Replaces-id 0 asks for a new notification, the icon is empty, and an expire time-out of -1
  // leaves expiry to the service.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(),
                                       shown_body.c_str(), &actions, &hints, -1);
  auto reply = call(bus_, "Notify", parameters, G_VARIANT_TYPE("(u)"));
  if (!reply) return std::unexpected(reply.error());
  guint32 id = 0;
  g_variant_get(*reply, "(u)", &id);
  g_variant_unref(*reply);
  // The owner is looked up only when a record is kept, since it serves only to match this notice
  // in a later run.
  const std::string service = record_file_.empty() ? std::string() : service_owner();
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({.service = service, .id = id});
    // Past the bound the oldest are forgotten, an earlier run's first.
    while (shown_.size() + left_.size() > SHOWN_NOTICES_MAX) {
      auto& oldest = left_.empty() ? shown_ : left_;
      // An entry dropped past the bound takes its pending token with it.
      tokens_.erase(oldest.front().id);
      oldest.erase(oldest.begin());
    }
  }
  save_record();
  return std::to_string(id);
}

void DbusNotifications::close_shown() {
  std::vector<ShownNotice> shown;
  std::vector<ShownNotice> left;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the lists under the lock, so signals arriving during the closings find
    // nothing of ours and nothing is forgotten or saved twice.
    shown.swap(shown_);
    left.swap(left_);
    tokens_.clear();
  }
  save_record();
  // The set merges duplicate ids from the two lists.
  std::set<std::uint32_t> ids;
  for (const auto& notice : shown) ids.insert(notice.id);
  // An earlier run's ids are closed only when their recorded bus name matches the present owner,
  // since an id names a notification only to the instance that issued it.
  const std::string owner = left.empty() ? std::string() : service_owner();
  for (const auto& notice : left)
    if (notice.service == owner) ids.insert(notice.id);
  for (const auto id : ids)
    if (auto reply = call(bus_, "CloseNotification", g_variant_new("(u)", id), nullptr))
      g_variant_unref(*reply);
}

}  // namespace shell::platform::linux
