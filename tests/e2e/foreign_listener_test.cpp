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

#include <algorithm>
#include <fstream>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// Where a listener binds: 127.0.0.1, or [::] with IPV6_V6ONLY (which takes no connection to 127.0.0.1).
enum class Bind { loopback, ipv6_only };

// A forked child that, as user "nobody", listens on the port (binding again until the port is free, for at
// most a minute), appends to `record` "listening\n", then "accepted\n", the bytes each connection sent and
// "closed\n", and answers every connection with a small page.
class ForeignListener {
 public:
  ForeignListener(std::uint16_t port, const fs::path& record, Bind bind = Bind::loopback) : record_(record) {
    const int out = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) serve(port, out, bind);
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
  [[noreturn]] static void serve(std::uint16_t port, int out, Bind bind) {
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    const int fd = ::socket(bind == Bind::ipv6_only ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind == Bind::ipv6_only) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_port = htons(port);
    any6.sin6_addr = in6addr_any;
    const auto bound = [&] {
      return bind == Bind::ipv6_only ? ::bind(fd, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0
                                     : ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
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
  ASSERT_NO_FATAL_FAILURE(kill_serve(shell));
  ForeignListener listener(port, shell.root() / "listener.txt");
  ASSERT_TRUE(listener.started());
  ASSERT_TRUE(eventually([&] { return listener.record().find("closed") != std::string::npos; }))
      << "the poller never reached the port\n"
      << shell.stderr_text();
  EXPECT_EQ(listener.record().find("X-Brevanto-Shell"), std::string::npos) << listener.record();
  EXPECT_TRUE(shell.wait_log("status: serve: порт слушает процесс другого пользователя — беру командой"));
}

// The core's page server died and another user took its port: the user's own navigations to the core's origin
// (the menu's "Сегодня", a link, the control's navigate) are refused, and a page of that origin has no
// command answered.
TEST_P(ForeignListenerTest, NeitherNavigationsNorPageCommandsTrustAnotherUsersListener) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const auto port = shell.core_port();
  const std::string page = shell.core_origin() + "/app/settings";
  const Json app_info = {{"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", page}};
  ASSERT_EQ(shell.request(app_info)["ok"], true) << "the core's own page is answered";
  ASSERT_NO_FATAL_FAILURE(kill_serve(shell));
  ForeignListener listener(port, shell.root() / "listener.txt");
  ASSERT_TRUE(listener.started());
  ASSERT_TRUE(eventually([&] { return listener.record().starts_with("listening"); }));

  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", shell.core_origin() + "/thread/7"}})["allowed"],
            false);
  EXPECT_EQ(shell.request({{"op", "menu"}, {"id", "view_today"}})["ok"], true);
  EXPECT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.refused" && e.value("url", "") == shell.core_origin() + "/";
  })) << "the menu's page was not refused";
  const auto refused_app_info = shell.request(app_info);
  EXPECT_EQ(refused_app_info["ok"], false) << refused_app_info;
  const auto set_pref = shell.request({{"op", "invoke"},
                                       {"cmd", "set_pref"},
                                       {"args", {{"key", "theme"}, {"value", "dark"}}},
                                       {"origin", page}});
  EXPECT_EQ(set_pref["ok"], false) << set_pref;
  for (const auto& event : shell.trace())
    EXPECT_FALSE(event.value("ev", "") == "window.navigate" &&
                 event.value("url", "").starts_with(shell.core_origin() + "/thread/"))
        << event;
}

// While the core was down, another user served the core's origin: the page shown may run what they served.
// Its commands are refused; once the core's next run listens, the window loads the page anew from it, and
// that page is obeyed again.
TEST_P(ForeignListenerTest, ThePageIsLoadedAgainFromTheCoresNextRunBeforeItIsObeyed) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_EQ(shell.wait_core_page(), "/");
  const auto port = shell.core_port();
  const std::string home = shell.core_origin() + "/";
  const Json app_info = {{"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", home}};
  ASSERT_TRUE(eventually([&] { return shell.request(app_info)["ok"] == true; }));
  const auto home_loads = [&] {
    return std::ranges::count_if(shell.trace(), [&](const Json& e) {
      return e.value("ev", "") == "window.navigate" && e.value("url", "") == home;
    });
  };
  const auto loads_before = home_loads();
  ASSERT_NO_FATAL_FAILURE(kill_serve(shell));
  {
    ForeignListener listener(port, shell.root() / "listener.txt");
    ASSERT_TRUE(listener.started());
    ASSERT_TRUE(eventually([&] { return listener.record().starts_with("listening"); }));
    const auto refused = shell.request(app_info);
    EXPECT_EQ(refused["ok"], false) << refused;
  }
  shell.set_core_behaviour(Json::object());
  EXPECT_TRUE(eventually([&] { return home_loads() > loads_before; }))
      << "the page was not loaded again from the core's next run\n"
      << shell.stderr_text();
  EXPECT_TRUE(eventually([&] { return shell.request(app_info)["ok"] == true; })) << shell.request(app_info);
}

// A socket of another user on [::] with IPV6_V6ONLY cannot take the shell's connection to 127.0.0.1: it does
// not keep the core's own page server from being trusted.
TEST_P(ForeignListenerTest, AnotherUsersIpv6OnlyListenerDoesNotHoldUpStartUp) {
  Shell shell;
  shell.set_core_behaviour({{"migrate", {{"until_file", "go"}}}});
  shell.start();  // unscaled: the port's first wait stays above what a loaded machine needs
  ASSERT_TRUE(eventually([&] { return shell.core_port() != 0; })) << shell.stderr_text();
  ForeignListener listener(shell.core_port(), shell.root() / "listener.txt", Bind::ipv6_only);
  ASSERT_TRUE(listener.started());
  ASSERT_TRUE(eventually([&] { return listener.record().starts_with("listening"); }));
  std::ofstream(shell.data_dir() / "go") << "";
  EXPECT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_EQ(shell.wait_core_page(), "/");
  for (const auto& line : shell.log_lines()) EXPECT_NE(line, "serve: порт не ответил за 30 с");
}

}  // namespace
}  // namespace shell::e2e
