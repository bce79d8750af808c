#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../support/eventually.h"

namespace shell::e2e {
namespace {

std::string g_failure;

// Starts `argv` with the write end of a pipe as descriptor 3 (for -displayfd / --print-address) and reads
// the first line it writes there, waiting at most 30 s.
std::pair<pid_t, std::string> start_and_read_line(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);  // the bus logs every activation
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // Takes what has come so far; done at the line's end or the pipe's.
  shell::testing::eventually(
      [&] {
        for (char c;;) {
          const auto n = ::read(fds[0], &c, 1);
          if (n == 0 || (n == 1 && c == '\n')) return true;
          if (n != 1) return false;
          line += c;
        }
      },
      std::chrono::seconds(30));
  ::close(fds[0]);
  return {pid, line};
}

std::unique_ptr<DesktopSession>& session_slot() {
  static std::unique_ptr<DesktopSession> session;
  return session;
}

}  // namespace

XServer start_x_server() {
  // -noreset: by default the server resets when its last client leaves, and a shell that connects meanwhile
  // cannot open the display.
  auto [pid, display] = start_and_read_line(
      {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  if (pid > 0 && display.empty()) {
    stop_process(pid);
    pid = -1;
  }
  return {.pid = pid, .display = pid > 0 ? ":" + display : ""};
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
  const XServer x_server = start_x_server();
  session->xvfb_ = x_server.pid;
  if (x_server.pid <= 0) {
    g_failure = "Xvfb did not start";
    return nullptr;
  }
  session->display_ = x_server.display;
  auto [bus, address] =
      start_and_read_line({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"});
  session->bus_ = bus;
  if (bus <= 0 || address.empty()) {
    g_failure = "dbus-daemon did not start";
    return nullptr;
  }
  session->bus_address_ = address;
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
