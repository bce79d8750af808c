#pragma once
// The session bus for the desktop's services, only where one runs: GIO would otherwise start a bus of its
// own through dbus-launch, which would outlive the application.

#include <expected>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace shell::platform::linux {

// A new reference to the session bus; fails when none is named (DBUS_SESSION_BUS_ADDRESS or
// $XDG_RUNTIME_DIR/bus) or it cannot be reached.
std::expected<GDBusConnection*, std::string> session_bus();

}  // namespace shell::platform::linux
