#pragma once
// Setup: turns an empty process into a running shell, once, on the main thread when the loop is ready.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell::main {

// An error ends the process ("Failed to setup app: {}").
std::expected<void, std::string> setup_app(platform::App& app);

// A free loopback port: binds 127.0.0.1 port 0 and releases it.
std::expected<std::uint16_t, std::string> pick_free_port();

// Fills a buffer with random bytes; 0 on success (the form of getentropy).
using EntropySource = int (*)(void* buffer, std::size_t length);

// 48 lowercase hex digits from 24 random bytes; empty when the source gives none.
std::string new_shell_token(EntropySource source);

// The route to open first: the early route as it is, else the trimmed, sanitised content of
// open-after-restart.txt (deleted whatever it held); none when there is no such file or it is not UTF-8.
std::optional<std::string> startup_route(std::optional<std::string> early_route,
                                         const std::filesystem::path& data_dir);

// False for a location the system may take away: a mounted volume or a translocated copy.
bool is_permanent_location(const std::filesystem::path& executable);

}  // namespace shell::main
