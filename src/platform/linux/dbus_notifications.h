#pragma once
// A client of the desktop's notification service (org.freedesktop.Notifications) on the session bus, over
// GIO's D-Bus. A notification is shown with a default action; the service's ActionInvoked signal for it is
// the user's click, and an ActivationToken signal just before it hands over the token with which the click
// may bring a window to the front. Without a session bus or a service every call fails, which the shell reads
// as notifications switched off.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace shell::platform::linux {

class DbusNotifications {
 public:
  // Called with the notification's identifier (its number as decimal text) and the click's activation token
  // (empty when the service sent none) on the thread whose main context was current at construction.
  using ClickHandler = std::function<void(const std::string& id, const std::string& activation_token)>;

  // `app_name` names the application to the service; `desktop_entry` is its .desktop file's name without
  // the extension. Connects to the session bus and listens for clicks.
  DbusNotifications(std::string app_name, std::string desktop_entry, ClickHandler on_click);
  ~DbusNotifications();
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  // True when a service answers on the bus. Any thread; blocks for the round trip.
  bool available();
  // Shows a notification; its identifier, or the bus's or the service's error text. Any thread.
  std::expected<std::string, std::string> notify(const std::string& title, const std::string& body);
  // Closes every notification this client showed. Any thread.
  void close_shown();

 private:
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        void* parameters, void* self);

  const std::string app_name_;
  const std::string desktop_entry_;
  const ClickHandler on_click_;
  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
  std::mutex mutex_;
  std::set<std::uint32_t> shown_;  // guarded by mutex_
  std::map<std::uint32_t, std::string>
      tokens_;  // guarded by mutex_: activation tokens not yet used by a click
};

}  // namespace shell::platform::linux
