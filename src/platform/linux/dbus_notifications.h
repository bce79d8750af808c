#pragma once
// A client of the desktop's notification service (org.freedesktop.Notifications) on the session bus, over
// GIO's D-Bus. A notification is shown with a default action; the service's ActionInvoked signal for it is
// the user's click, and an ActivationToken signal just before it hands over the token with which the click
// may bring a window to the front. Without a session bus or a service every call fails, which the shell reads
// as notifications switched off. The notifications still on screen are also kept in a record in the runtime
// folder (shown_notices.h), from which the next run closes those an earlier run left behind: one the service
// reports closed (NotificationClosed) or acted on (ActionInvoked) leaves it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/shown_notices.h"

typedef struct _GDBusConnection GDBusConnection;

namespace shell::platform::linux {

// The longest body handed to the service, in characters.
inline constexpr std::size_t NOTICE_BODY_MAX_CHARS = 1000;

// The body as the service gets it: valid UTF-8, cut after NOTICE_BODY_MAX_CHARS characters (a cut one
// ends in "…"), and with `markup` (the service reads "body-markup") escaped so that it shows as written.
std::string notice_body_text(const std::string& body, bool markup);

class DbusNotifications {
 public:
  // Called with the notification's identifier (its number as decimal text) and the click's activation token
  // (empty when the service sent none) on the thread whose main context was current at construction.
  using ClickHandler = std::function<void(const std::string& id, const std::string& activation_token)>;

  // `app_name` names the application to the service; `desktop_entry` is its .desktop file's name without
  // the extension. `record_file` keeps the notifications still shown (none: not kept); what an earlier run
  // left in it is read here. Connects to the session bus and listens for clicks and closings.
  DbusNotifications(std::string app_name, std::string desktop_entry, std::filesystem::path record_file,
                    ClickHandler on_click);
  ~DbusNotifications();
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  // True when a service answers on the bus. Any thread; blocks for the round trip.
  bool available();
  // Shows a notification (the body as notice_body_text makes it for the service's capabilities, asked
  // once); its identifier, or the bus's or the service's error text. Any thread.
  std::expected<std::string, std::string> notify(const std::string& title, const std::string& body);
  // Closes every notification this client showed, and those of earlier runs that the record names and the
  // same service instance still holds; the record is emptied. Any thread.
  void close_shown();

 private:
  static void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                        void* parameters, void* self);
  // Forgets a notification the service no longer shows; true when it was one of ours.
  bool forget(const std::string& sender, std::uint32_t id);
  // Writes the record anew from shown_ and left_ (nothing without a record file).
  void save_record();

  bool body_markup();
  std::string service_owner();

  const std::string app_name_;
  const std::string desktop_entry_;
  const std::filesystem::path record_file_;
  const ClickHandler on_click_;
  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
  std::mutex record_mutex_;  // serialises the record's replacements; taken before mutex_, never after
  std::mutex mutex_;
  // Guarded by mutex_, oldest first, together at most SHOWN_NOTICES_MAX: the notifications this client
  // showed that are still on screen, and those an earlier run's record names, until close_shown.
  std::vector<ShownNotice> shown_;
  std::vector<ShownNotice> left_;
  std::optional<bool> body_markup_;  // guarded by mutex_; the service's answer, once it gave one
  std::map<std::uint32_t, std::string>
      tokens_;  // guarded by mutex_: activation tokens not yet used by a click
};

}  // namespace shell::platform::linux
