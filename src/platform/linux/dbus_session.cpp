/*
 * Opens the session bus only when an address is set or a bus socket exists in the runtime folder;
 * the caller owns the returned reference.
 */
#include "platform/linux/dbus_session.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/paths.h"

namespace shell::platform::linux {

std::expected<GDBusConnection*, std::string> session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const auto runtime = xdg_runtime_dir();
    std::error_code error;
    // An error from exists() counts as no socket.
    if (runtime.empty() || !std::filesystem::exists(runtime / "bus", error))
      return std::unexpected("no session bus");
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) return bus;
  std::string text = error != nullptr ? error->message : "no session bus";
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace shell::platform::linux
