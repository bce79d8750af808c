#pragma once
// The launcher-entry count: the signal com.canonical.Unity.LauncherEntry.Update on the session bus, which
// docks and panels of Linux desktops read to draw a count on the application's launcher.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace shell::platform::linux {

// "application://<identifier>.desktop": the launcher the signal is about.
std::string launcher_app_uri(const std::string& identifier);
// The object path the signal is sent from: one of ours, made from the identifier.
std::string launcher_object_path(const std::string& identifier);
// Sends the count, or hides it when `count` is none. Any thread.
std::expected<void, std::string> send_launcher_count(const std::string& identifier,
                                                     std::optional<std::int64_t> count);

}  // namespace shell::platform::linux
