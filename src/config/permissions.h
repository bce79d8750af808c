#pragma once
// The one capability granted to pages: the core's pages and the embedded pages in window "main" may call the
// shell's fifteen commands, start dragging the window, toggle its zoom, and listen to the shell's events.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/permissions.h"

namespace shell::config {

inline constexpr std::array<std::string_view, 19> BRIDGE_PERMISSIONS = {
    "allow-app-info",
    "allow-set-pref",
    "allow-check-update",
    "allow-install-update",
    "allow-update-progress",
    "allow-skip-version",
    "allow-resources",
    "allow-open-data-dir",
    "allow-open-external",
    "allow-show-notification-test",
    "allow-open-ics",
    "allow-pick-folder",
    "allow-pick-file",
    "allow-open-folder",
    "allow-restart-app",
    "core:window:allow-start-dragging",
    "core:window:allow-internal-toggle-maximize",
    "core:event:allow-listen",
    "core:event:allow-unlisten",
};

// The capability "bridge": local pages, the remote origin "http://127.0.0.1:<port>", window "main", the
// permissions above in order. Every identifier is checked against the embedded manifests; one that names no
// permission is a programming error and ends the process with a message on standard error. Any thread.
platform::Capability bridge_capability(std::uint16_t port);

}  // namespace shell::config
