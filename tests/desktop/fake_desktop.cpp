/*
 * Runs the fake desktop binary as child processes on the DesktopSession's private bus: a
 * long-lived serve process per FakeDesktop that reports through a JSON-lines record file, and
 * one-shot client commands whose standard output is captured. Readiness and later events are found
 * by rereading that file until a matching line appears; the destructor stops the server with
 * SIGTERM and reaps it.
 */
#include "fake_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backends.h"

namespace shell::desktop_test {
namespace {

// Empty when no DesktopSession exists; at() throws if the session's environment lacks the address.
std::string bus_address() {
  const auto* session = DesktopSession::get();
  return session != nullptr ? session->environment().at("DBUS_SESSION_BUS_ADDRESS") : std::string();
}

// Starts the fake with `args` on the private bus, its standard output into `out` (or closed).
pid_t spawn(const std::vector<std::string>& args, int out) {
  const std::string address = bus_address();
  // The address is read before forking, so the child only sets it and execs; a failed exec exits
  // 127, which client() reports as none.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  if (out >= 0) ::dup2(out, 1);
  std::vector<std::string> argv{BREVANTO_FAKE_DESKTOP};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  ::execv(pointers[0], pointers.data());
  ::_exit(127);
}

}  // namespace

FakeDesktop::FakeDesktop(const std::filesystem::path& folder, const std::string& capabilities,
                         std::optional<unsigned> colour_scheme)
    : record_(folder / "fake-desktop.jsonl") {
  std::filesystem::create_directories(folder);
  std::vector<std::string> args{"serve", record_.string(), capabilities};
  if (colour_scheme) args.push_back(std::to_string(*colour_scheme));
  pid_ = spawn(args, -1);
  // Waits up to the default deadline for the server's ready record; on timeout the object still
  // exists but ok() is false.
  ready_ = wait_ev("ready").has_value();
}

FakeDesktop::~FakeDesktop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::vector<e2e::Json> FakeDesktop::records() const { return e2e::read_json_lines(record_); }

std::optional<e2e::Json> FakeDesktop::wait(const std::function<bool(const e2e::Json&)>& match,
                                           std::chrono::milliseconds deadline) const {
  std::optional<e2e::Json> found;
  // Each poll rereads the whole file and takes the first matching line in file order, so an older
  // matching record wins over a newer one.
  e2e::eventually(
      [&] {
        for (const auto& line : records())
          if (match(line)) return found = line, true;
        return false;
      },
      deadline);
  return found;
}

std::optional<e2e::Json> FakeDesktop::wait_ev(const std::string& ev) const {
  return wait([&](const e2e::Json& line) { return line.value("ev", "") == ev; });
}

std::optional<std::string> FakeDesktop::client(const std::vector<std::string>& args) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program while the dup2 copy on standard
  // output survives; closing the parent's write end lets read() see end of file when the child
  // exits.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = spawn(args, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace shell::desktop_test
