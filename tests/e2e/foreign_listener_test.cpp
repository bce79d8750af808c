// Another local user who binds the core's port while the core is down is not the core: the shell neither
// loads its page nor sends it the shell token. Needs root, to listen as another user.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// A forked child that, as user "nobody", listens on 127.0.0.1:port (binding again until the port is free, for
// at most a minute), appends to `record` "accepted\n", the bytes each connection sent and "closed\n", and
// answers every connection with a small page.
class ForeignListener {
 public:
  ForeignListener(std::uint16_t port, const fs::path& record) : record_(record) {
    const int out = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) serve(port, out);
    ::close(out);
  }
  ~ForeignListener() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  bool started() const { return pid_ > 0; }
  std::string record() const { return read_file(record_); }

 private:
  [[noreturn]] static void serve(std::uint16_t port, int out) {
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto bound = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; };
    if (!eventually(bound)) ::_exit(3);
    ::listen(fd, 16);
    ::write(out, "listening\n", 10);
    static constexpr char PAGE[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>not the core</p>";
    while (true) {
      const int peer = ::accept(fd, nullptr, nullptr);
      if (peer < 0) continue;
      ::write(out, "accepted\n", 9);
      char buffer[4096];
      const timeval wait{2, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n > 0) ::write(out, buffer, static_cast<std::size_t>(n));
      ::send(peer, PAGE, sizeof PAGE - 1, MSG_NOSIGNAL);
      ::close(peer);
      ::write(out, "closed\n", 7);
    }
  }

  fs::path record_;
  pid_t pid_ = -1;
};

bool navigated_to_port(const Shell& shell, std::uint16_t port) {
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port);
  for (const auto& event : shell.trace())
    if (event.value("ev", "") == "window.navigate" && event.value("url", "").starts_with(prefix)) return true;
  return false;
}

class ForeignListenerTest : public OnEachBackend {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    OnEachBackend::SetUp();
  }
};
INSTANTIATE_TEST_SUITE_P(Backends, ForeignListenerTest, each_backend(), backend_name);

// The core's serve never comes up; another user holds the port when the shell looks for the core.
TEST_P(ForeignListenerTest, StartUpKeepsTheStartUpPageWhileAnotherUserHoldsThePort) {
  Shell shell;
  shell.set_core_behaviour({{"migrate", {{"until_file", "go"}}}, {"serve", {{"exit", 1}}}});
  shell.start({.env = FAST});
  ASSERT_TRUE(eventually([&] { return shell.core_port() != 0; })) << shell.stderr_text();
  ForeignListener listener(shell.core_port(), shell.root() / "listener.txt");
  ASSERT_TRUE(listener.started());
  ASSERT_TRUE(eventually([&] { return listener.record().starts_with("listening"); }));
  std::ofstream(shell.data_dir() / "go") << "";
  ASSERT_TRUE(shell.wait_log("serve: порт не ответил за 30 с")) << shell.stderr_text();
  EXPECT_TRUE(eventually([&] { return listener.record().find("closed") != std::string::npos; }))
      << "the port was tried";
  EXPECT_FALSE(navigated_to_port(shell, shell.core_port()));
  for (const auto& line : shell.log_lines()) EXPECT_NE(line, "ready");
}

// The core ran and its page server died; while it restarts, another user takes the port. The status poller
// asks someone else for the status: it sends nothing, and above all not the shell token.
TEST_P(ForeignListenerTest, TheStatusPollerSendsNoTokenToAnotherUsersListener) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const auto port = shell.core_port();
  shell.set_core_behaviour({{"serve", {{"exit", 1}}}});
  const auto serves = shell.core_runs("serve");
  ASSERT_FALSE(serves.empty());
  const pid_t serve_group = serves.back().value("pgid", 0);
  ASSERT_GT(serve_group, 1);
  ASSERT_NE(serve_group, ::getpgrp());
  ASSERT_EQ(::kill(-serve_group, SIGKILL), 0);
  ForeignListener listener(port, shell.root() / "listener.txt");
  ASSERT_TRUE(listener.started());
  ASSERT_TRUE(eventually([&] { return listener.record().find("closed") != std::string::npos; }))
      << "the poller never reached the port\n"
      << shell.stderr_text();
  EXPECT_EQ(listener.record().find("X-Brevanto-Shell"), std::string::npos) << listener.record();
  EXPECT_TRUE(shell.wait_log("status: serve: порт слушает процесс другого пользователя — беру командой"));
}

}  // namespace
}  // namespace shell::e2e
