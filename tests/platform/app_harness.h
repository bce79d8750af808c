#pragma once
// Runs a headless application in a forked child (its loop ends the process) and talks to it through the
// control socket and its trace, as the black-box tests do.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/headless/headless_app.h"
#include "platform/linux/unix_socket.h"

namespace shell::platform::testing {

std::filesystem::path make_temp_dir();

struct ChildApp {
  pid_t pid = -1;
  std::filesystem::path dir;
  std::filesystem::path socket;
  std::filesystem::path trace;
  std::filesystem::path stderr_file;
};

// Forks; the child builds the app, lets `configure` register handlers and runs it.
ChildApp start_app(const std::function<void(headless::HeadlessApp&)>& configure, Services services = {},
                   AppConfig config = {}, RunEventHandler handler = {});

// The child's wait status once it ended (it is killed when it does not end within the deadline).
int wait_for_exit(pid_t pid);

// Kills the child, waits for it and removes its folder.
void kill_app(const ChildApp& child);

class ControlClient {
 public:
  // Connects, retrying until the socket answers or a deadline passes.
  explicit ControlClient(const std::filesystem::path& socket);
  bool connected() const { return static_cast<bool>(fd_); }
  // Sends one line and returns the reply line.
  std::string raw(const std::string& line);
  nlohmann::json request(const nlohmann::json& message);

 private:
  util::UniqueFd fd_;
  std::unique_ptr<linux::LineReader> reader_;
};

// The trace's records, in order; every line must be a JSON object.
std::vector<nlohmann::json> read_trace(const std::filesystem::path& file);
std::vector<nlohmann::json> records_named(const std::vector<nlohmann::json>& trace, const std::string& ev);

// A configuration whose application manifest declares "allow-<command>" for each command.
AppConfig config_with_commands(const std::vector<std::string>& commands);
// A capability for window "main" on the embedded pages granting "allow-<command>" for each command.
Capability local_capability(const std::vector<std::string>& commands);

}  // namespace shell::platform::testing
