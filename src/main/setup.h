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

// 48 lowercase hex digits from 24 random bytes; empty when the system gives none.
std::string new_shell_token();

}  // namespace shell::main
