#pragma once
// Supervision of the local model server: started from the executable that the core names in
// ollama/current.json, unless some model server already listens on 127.0.0.1:11434.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "state/core_context.h"
#include "util/clock.h"

namespace shell::core {

inline constexpr std::string_view MODEL_SERVER_HOST = "127.0.0.1";
inline constexpr std::uint16_t MODEL_SERVER_PORT = 11434;

// Thread body for the "ollama" slot: while nothing listens on the model server's port and the pointer names a
// regular file inside the folder "ollama" of the data directory, starts it with the argument "serve" (output
// to log/ollama.log), records it, waits for it, and starts it again after the back-off pause. A listener that
// is already there is left alone (checked again every 15 s); a bad pointer is read again every 5 s without a
// log line. The end of the model server is logged, never reported. Returns when `quitting` is seen. Its
// pauses and run lengths are measured on `clock`.
void keep_model_server(std::shared_ptr<state::CoreContext> core, std::shared_ptr<state::ChildSlot> slot,
                       util::Clock& clock);

// The executable named by the pointer file data_dir/ollama/current.json (a JSON object with the text member
// "exe"), when it lies inside data_dir/ollama, climbs out of it through no ".." component, and is a regular
// file (links followed). None otherwise.
std::optional<std::filesystem::path> model_server_executable(const std::filesystem::path& data_dir);

// Whether something accepts a TCP connection on 127.0.0.1:`port` within `timeout`.
bool loopback_port_open(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace shell::core
