#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../support/eventually.h"

namespace shell::e2e {
namespace {

std::string g_failure;

// Reads from `fd` until a newline or the end of the pipe, blocking as long as it takes: the text before the
// newline, and whether a newline came.
std::pair<std::string, bool> read_first_line(int fd) {
  std::string line;
  for (char c;;) {
    const auto n = ::read(fd, &c, 1);
    if (n == 1 && c == '\n') return {line, true};
    if (n == 1) {
      line += c;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return {line, false};
  }
}

// How a child that closed its end of the pipe without a line ended; it is reaped, or stopped when it lives
// on without the descriptor.
std::string how_it_ended(pid_t pid) {
  int status = 0;
  // Closing the descriptor is mostly the process's exit: give the exit a moment to be seen.
  if (!shell::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::seconds(5))) {
    stop_process(pid);
    return "closed descriptor 3 and was stopped";
  }
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// The directories execvp searches for a name without a slash.
std::vector<std::string> search_path() {
  const char* path = std::getenv("PATH");
  std::istringstream list(path != nullptr ? path : "/bin:/usr/bin");
  std::vector<std::string> folders;
  for (std::string folder; std::getline(list, folder, ':');) folders.push_back(folder.empty() ? "." : folder);
  return folders;
}

bool installed(const std::string& program) {
  if (program.contains('/')) return ::access(program.c_str(), X_OK) == 0;
  for (const auto& folder : search_path())
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::unique_ptr<DesktopSession>& session_slot() {
  static std::unique_ptr<DesktopSession> session;
  return session;
}

}  // namespace

DesktopServer x_server_command() {
  // -noreset: by default the server resets when its last client leaves, and a shell that connects meanwhile
  // cannot open the display.
  return {.program = "Xvfb",
          .args = {"-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}};
}

DesktopServer session_bus_command() {
  return {.program = "dbus-daemon", .args = {"--session", "--nofork", "--nopidfile", "--print-address=3"}};
}

std::optional<std::string> missing_desktop_programs() {
  std::string missing;
  for (const auto& server : {x_server_command(), session_bus_command()})
    if (!installed(server.program)) missing += (missing.empty() ? "no " : " and no ") + server.program;
  if (missing.empty()) return std::nullopt;
  return missing + " installed";
}

std::expected<StartedServer, std::string> start_server(const DesktopServer& server) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(server.program + ": no pipe");
  std::vector<std::string> argv{server.program};
  argv.insert(argv.end(), server.args.begin(), server.args.end());
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);  // the bus logs every activation
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::unexpected(server.program + ": no fork");
  }
  // Only the server holds the pipe's other end: its line comes, or the end of the pipe when it goes away
  // without one. However slowly a busy machine starts it, it is waited for.
  auto [line, whole] = read_first_line(fds[0]);
  ::close(fds[0]);
  if (whole && !line.empty()) return StartedServer{.pid = pid, .line = std::move(line)};
  if (whole) {
    stop_process(pid);
    return std::unexpected(server.program + " printed an empty line");
  }
  return std::unexpected(server.program + " " + how_it_ended(pid) + " before it printed its line");
}

std::expected<XServer, std::string> start_x_server() {
  auto started = start_server(x_server_command());
  if (!started) return std::unexpected(started.error());
  return XServer{.pid = started->pid, .display = ":" + started->line};
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  shell::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, WNOHANG);
}

DesktopSession* DesktopSession::get() {
  auto& slot = session_slot();
  if (slot || !g_failure.empty()) return slot.get();
  std::unique_ptr<DesktopSession> session(new DesktopSession());
  const auto x_server = start_x_server();
  if (!x_server) {
    g_failure = x_server.error();
    return nullptr;
  }
  session->xvfb_ = x_server->pid;
  session->display_ = x_server->display;
  const auto bus = start_server(session_bus_command());
  if (!bus) {
    g_failure = bus.error();
    return nullptr;
  }
  session->bus_ = bus->pid;
  session->bus_address_ = bus->line;
  slot = std::move(session);
  return slot.get();
}

std::string DesktopSession::failure() { return g_failure; }

DesktopSession::~DesktopSession() {
  stop_process(bus_);
  stop_process(xvfb_);
}

std::map<std::string, std::string> DesktopSession::environment() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"}};
}

namespace {

// The text of a file under /proc, or "" when its process ended before or while it was read (the stream's
// buffer throws on the read error the kernel gives then).
std::string read_proc_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  try {
    return {std::istreambuf_iterator<char>(file), {}};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

}  // namespace

std::set<pid_t> children_of_this_process() {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string status = read_proc_text(entry.path() / "status");
    const auto at = status.find("\nPPid:\t");
    if (at == std::string::npos || std::stol(status.substr(at + 7)) != ::getpid()) continue;
    found.insert(std::stoi(entry.path().filename().string()));
  }
  return found;
}

std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_proc_text(entry.path() / "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    if (state != 'Z') children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t next = queue.back();
    queue.pop_back();
    for (auto [it, end] = children.equal_range(next); it != end; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

bool alive(pid_t pid) {
  const std::string text = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string command_name(pid_t pid) {
  std::string name = read_proc_text("/proc/" + std::to_string(pid) + "/comm");
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

}  // namespace shell::e2e
