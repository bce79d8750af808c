#pragma once
// What the commands of fake_desktop share.

#include <gio/gio.h>

namespace fake_desktop {

// Where the settings portal is served.
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// Calls `method` on the session bus and returns its reply; on failure prints the error and ends the process.
GVariant* call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* reply_type);
// `setting-changed <body>...`: asks the server to emit SettingChanged with each body (GVariant text).
int setting_changed(int count, char** texts);
// `item <bus name> <object path>`: prints a StatusNotifierItem's properties and its menu as JSON.
int print_item(const char* name, const char* path);
// `menu-event <bus name> <object path> <item id> <event> [<time>]`: sends a dbusmenu event to an item.
int menu_event(const char* name, const char* path, int id, const char* event, guint32 time);

}  // namespace fake_desktop
