/*
 * Helpers for black-box tests: start_app forks a child that runs a headless application with its
 * control socket, trace and stderr in a fresh temporary folder. ControlClient then exchanges one
 * JSON line per request over that socket, and read_trace and records_named read the child's JSONL
 * trace. The parent must reap the child through wait_for_exit or kill_app and remove the folder.
 */
#include "app_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../support/eventually.h"

namespace shell::platform::testing {

using namespace std::chrono_literals;
// One bound shared by the waits for exit and for connecting.
constexpr auto DEADLINE = 60s;

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "headless-test-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure only a test failure is recorded, and the
  // unfilled pattern is returned.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

ChildApp start_app(const std::function<void(headless::HeadlessApp&)>& configure, Services services,
                   AppConfig config, RunEventHandler handler) {
  ChildApp child;
  child.dir = make_temp_dir();
  child.socket = child.dir / "control.sock";
  child.trace = child.dir / "trace.jsonl";
  child.stderr_file = child.dir / "stderr.txt";
  child.pid = ::fork();
  // Only the child takes this branch. It sends its stderr to the file so that tests can read fatal
  // messages afterwards.
  if (child.pid == 0) {
    const int err = ::open(child.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    LaunchEnvironment environment{.launch_args = {"/bin/true", "--flag"},
                                  .executable = "/bin/true",
                                  .trace_file = child.trace.string(),
                                  .control_socket = child.socket.string()};
    auto* app = new headless::HeadlessApp(std::move(services), std::move(config), std::move(environment));
    configure(*app);
    // The application's loop ends the process, so the child never reaches the return below.
    app->run(std::move(handler));
  }
  return child;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  // Polls every 5 ms; waitpid returns 0 while the child still runs. After the deadline the child
  // is killed and reaped with a blocking wait, so no zombie is left.
  if (!shell::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, DEADLINE, 5ms)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the application did not end";
  }
  return status;
}

void kill_app(const ChildApp& child) {
  ::kill(child.pid, SIGKILL);
  // The child is reaped before its folder is removed.
  wait_for_exit(child.pid);
  std::filesystem::remove_all(child.dir);
}

ControlClient::ControlClient(const std::filesystem::path& socket) {
  const bool connected = shell::testing::eventually(
      [&] {
        // Connecting is retried because the child creates the socket some time after the fork.
        auto fd = linux::connect_unix(socket);
        if (fd) fd_ = std::move(*fd);
        return fd.has_value();
      },
      DEADLINE, 5ms);
  if (!connected) {
    ADD_FAILURE() << "no control socket at " << socket;
    return;
  }
  // The reader exists only after a connection, which is why raw checks fd_ first.
  reader_ = std::make_unique<linux::LineReader>(fd_.get());
}

std::string ControlClient::raw(const std::string& line) {
  // An unconnected client, a failed write or a closed stream all give an empty string.
  if (!fd_ || !linux::write_all(fd_.get(), line + "\n")) return {};
  return reader_->next_line().value_or("");
}

nlohmann::json ControlClient::request(const nlohmann::json& message) {
  // Parsing without exceptions turns an empty or malformed reply into a discarded value instead of
  // throwing.
  return nlohmann::json::parse(raw(message.dump()), nullptr, false);
}

std::vector<nlohmann::json> read_trace(const std::filesystem::path& file) {
  std::vector<nlohmann::json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // A bad line fails the test but is still kept, so the indices of the other records stay the
    // same.
    auto record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object() && record.contains("ev")) << line;
    records.push_back(record);
  }
  return records;
}

std::vector<nlohmann::json> records_named(const std::vector<nlohmann::json>& trace, const std::string& ev) {
  std::vector<nlohmann::json> out;
  for (const auto& record : trace)
    if (record.value("ev", "") == ev) out.push_back(record);
  return out;
}

AppConfig config_with_commands(const std::vector<std::string>& commands) {
  AppConfig config;
  config.identifier = "app.brevanto.test";
  PermissionManifest manifest;
  // Each command gets its own permission, named allow-<command>, that allows just that command.
  for (const auto& command : commands)
    manifest.permissions["allow-" + command] = Permission{"allow-" + command, {command}, {}};
  config.manifests["__app-acl__"] = manifest;
  return config;
}

Capability local_capability(const std::vector<std::string>& commands) {
  Capability capability{.identifier = "bridge", .local = true, .windows = {"main"}};
  for (const auto& command : commands) capability.permissions.push_back("allow-" + command);
  return capability;
}

}  // namespace shell::platform::testing
