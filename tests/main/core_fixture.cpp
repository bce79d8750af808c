/*
 * Implements the shared test helpers. CoreFixture sets up a temporary data directory with its log
 * folder and a CoreContext pointing at the PHP interpreter, the fixtures' core folder, a fixed
 * 48-character token and a free port, then reads back the files that the fake core and the shell
 * write there. The free functions poll conditions, inspect /proc, read files, find PHP on PATH,
 * pick ports and send raw HTTP requests. ReadCounter wraps an inotify descriptor and ModelPortLock
 * a file locked with flock.
 */
#include "core_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/eventually.h"

namespace shell::main::testing {
namespace fs = std::filesystem;

CoreFixture::CoreFixture() {
  // data/log is created first, since building a core command fails when the log folder is missing.
  fs::create_directories(root() / "data" / "log");
  core = std::make_shared<state::CoreContext>();
  core->php = php_path();
  core->app_dir = fs::path(BREVANTO_FIXTURES_DIR) / "core";
  core->data_dir = root() / "data";
  core->shell_token = std::string(48, 'a');
  core->port = free_port();
}

CoreFixture::~CoreFixture() = default;

void CoreFixture::behave(const Json& behaviour) const {
  shell::testing::write_text_at_once(data() / "fake-core.json", behaviour.dump());
}

std::vector<Json> CoreFixture::records(const std::string& file) const {
  std::vector<Json> values;
  // A line still being appended is left for the next look.
  for (const auto& line : text_lines(read_text(data() / file))) {
    // Parsing without exceptions returns a discarded value for a torn line instead of throwing.
    auto value = Json::parse(line, nullptr, false);
    if (!value.is_discarded()) values.push_back(std::move(value));
  }
  return values;
}

std::vector<std::string> CoreFixture::log_messages() const {
  std::vector<std::string> messages;
  for (const auto& line : text_lines(read_text(data() / "log" / "desktop.log")))
    messages.push_back(line.substr(line.find(' ') + 1));
  return messages;
}

std::size_t CoreFixture::log_count(const std::string& message) const {
  const auto messages = log_messages();
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  return shell::testing::eventually(condition, deadline, 5ms);
}

bool process_ended(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // An empty read means there is no stat file, so there is no such process.
  if (stat.empty()) return true;
  // The state letter follows ") " after the command name. rfind is used because the name itself
  // may contain ')'; for example "42 (a) b) Z 1" gives state Z.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

fs::path php_path() {
  // Falls back to /usr/bin:/bin when PATH is unset; the first executable php found wins.
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((fs::path(dir) / "php").c_str(), X_OK) == 0) return fs::path(dir) / "php";
  return "/usr/bin/php";
}

fs::path install_model_server(const fs::path& folder) {
  fs::create_directories(folder);
  // The link points at the resolved interpreter, so the executable named ollama is PHP itself.
  fs::create_symlink(fs::canonical(php_path()), folder / "ollama");
  fs::copy_file(fs::path(BREVANTO_FIXTURES_DIR) / "model_server" / "ollama", folder / "serve");
  return folder / "ollama";
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 in the zeroed address lets the kernel pick a port, which getsockname reads
  // back. The socket is then closed, so another process may take the port first.
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string http_get(std::uint16_t port, const std::string& path, const std::vector<std::string>& headers) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // HTTP/1.0 makes the server close the connection after replying, so reading until EOF collects
    // the whole reply.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers) request += header + "\r\n";
    request += "\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

ReadCounter::ReadCounter(const fs::path& file) {
  // Nonblocking, so a read after poll never hangs. On failure fd_ stays -1 and wait_for returns at
  // once.
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
  EXPECT_GE(fd_, 0) << "cannot watch " << file;
}

ReadCounter::~ReadCounter() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadCounter::wait_for(std::size_t times, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (fd_ >= 0 && reads_ < times) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    // After a time-out or an interrupted poll the loop goes round again, and the remaining time
    // decides whether to stop.
    if (::poll(&ready, 1, static_cast<int>(left.count())) != 1) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_CLOSE_NOWRITE) ++reads_;
      // Each event is its fixed header plus len bytes of name, so the next event starts right
      // after them.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return reads_ >= times;
}

ModelPortLock::ModelPortLock() {
  fd_ = ::open("/tmp/brevanto-tests-model-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Blocks until every other holder has closed its descriptor, which releases the lock.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

ModelPortLock::~ModelPortLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shell::main::testing
