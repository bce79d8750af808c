// Launches as a desktop makes them: links among the arguments, a second launch while the shell runs (no test
// run, so single-instance activation is on), and hostile clients of the control socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// A connection to `socket` whose connect, sends and receives each give up after `limit`; -1 when none.
int connect_with_limit(const fs::path& socket, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{.tv_sec = static_cast<time_t>(limit.count() / 1000),
             .tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// What the shell's windows did, one trace event a line (navigations committed and refused, loads started
// again or failed): for a failed wait for a navigation, where the navigation went.
std::string window_events(const Shell& shell) {
  std::string text;
  for (const auto& event : shell.trace())
    if (event.value("ev", "").starts_with("window.")) text += "\n" + event.dump();
  return text;
}

// The reply to one request on a new connection; none when it never comes.
std::optional<std::string> ask(const fs::path& socket, const std::string& line) {
  const int fd = connect_with_limit(socket, 20s);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> reply;
  if (::send(fd, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL) ==
      static_cast<ssize_t>(line.size() + 1)) {
    std::string text;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') text += c;
    if (c == '\n') reply = text;
  }
  ::close(fd);
  return reply;
}

struct LinkCase {
  std::string name;
  std::vector<std::string> args;
  std::string first_page;
  bool shown = true;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LaunchLinks : public OnEachBackendWith<LinkCase> {};

TEST_P(LaunchLinks, OpenTheFirstLinkTheShellUnderstands) {
  const auto& c = the_case();
  Shell shell;
  shell.start({.args = c.args, .env = FAST});
  EXPECT_EQ(shell.wait_core_page(), c.first_page) << shell.stderr_text();
  EXPECT_TRUE(shell.wait_log(std::string("hidden=") + (c.shown ? "false" : "true")));
}

INSTANTIATE_TEST_SUITE_P(
    Launch, LaunchLinks,
    ::testing::Combine(
        each_backend(),
        ::testing::Values(
            LinkCase{.name = "ThreadLink", .args = {"brevanto://thread/9"}, .first_page = "/thread/9"},
            LinkCase{.name = "HiddenWithALink",
                     .args = {"--hidden", "BREVANTO://open/waiting"},
                     .first_page = "/?view=awaiting_me"},
            LinkCase{.name = "FirstUnderstoodLink",
                     .args = {"brevanto://nowhere/1", "brevanto://thread/7", "brevanto://thread/8"},
                     .first_page = "/thread/7"},
            LinkCase{.name = "NoLink", .args = {"https://example.org/"}, .first_page = "/"},
            LinkCase{.name = "HiddenWithoutALink", .args = {"--hidden"}, .first_page = "/", .shown = false})),
    backend_case_name<LinkCase>([](const LinkCase& c) { return c.name; }));

// A shell that is no test run, its data, runtime and home folders under its own root.
class SecondLaunch : public OnEachBackend {
 protected:
  void SetUp() override {
    OnEachBackend::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    data_dir_ = first_.root() / "home" / ".local" / "share" / BREVANTO_IDENTIFIER;
    first_.start({.env = env(first_), .data_dir = data_dir_});
    ASSERT_TRUE(first_.wait_log("ready", 60s)) << first_.stderr_text();
    ASSERT_TRUE(eventually([&] { return recorded_children(data_dir_).size() >= 2; })) << first_.stderr_text();
    children_ = recorded_children(data_dir_);
  }

  std::map<std::string, std::string> env(const Shell& owner) const {
    return {{"BREVANTO_DESKTOP_DATA_DIR", UNSET_ENV},
            {"HOME", (owner.root() / "home").string()},
            {"XDG_DATA_HOME", (owner.root() / "home" / ".local" / "share").string()},
            {"XDG_CONFIG_HOME", (owner.root() / "home" / ".config").string()},
            {"XDG_RUNTIME_DIR", (owner.root() / "run").string()}};
  }

  fs::path instance_socket() const {
    return first_.root() / "run" / (std::string(BREVANTO_IDENTIFIER) + ".sock");
  }

  // Starts a second launch with `args` beside the first and expects it to end by itself, handing over.
  void launch_again(const std::vector<std::string>& args) {
    Shell second;
    second.start({.args = args, .env = env(first_)});
    EXPECT_EQ(second.wait_exit(30s), 0) << second.stderr_text();
  }

  void expect_first_left_alone() {
    EXPECT_EQ(::kill(first_.pid(), 0), 0);
    EXPECT_EQ(recorded_children(data_dir_), children_);
    for (const pid_t pid : children_) EXPECT_EQ(::kill(pid, 0), 0) << pid;
    std::size_t starts = 0;
    for (const auto& line : first_.log_lines()) starts += line.starts_with("start ");
    EXPECT_EQ(starts, 1u);
  }

  Shell first_;
  fs::path data_dir_;
  std::vector<pid_t> children_;
};
INSTANTIATE_TEST_SUITE_P(Backends, SecondLaunch, each_backend(), backend_name);

TEST_P(SecondLaunch, HandsOverArgumentsOfOverAMegabyte) {
  std::vector<std::string> args;
  for (int i = 0; i < 10; ++i) args.push_back(std::string(120'000, static_cast<char>('a' + i)));
  args.push_back("brevanto://thread/9");
  launch_again(args);
  EXPECT_TRUE(first_.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "").ends_with("/thread/9");
  }));
  expect_first_left_alone();
}

TEST_P(SecondLaunch, IsTakenWhileIdleClientsHoldTheListener) {
  // A few idle clients, and more than the listener serves at once.
  for (const int count : {2, 24}) {
    std::vector<int> idle;
    for (int i = 0; i < count; ++i) idle.push_back(connect_with_limit(instance_socket(), 5s));
    EXPECT_TRUE(std::ranges::all_of(idle, [](int fd) { return fd >= 0; })) << count;
    const std::string thread = std::to_string(100 + count);
    launch_again({"brevanto://thread/" + thread});
    EXPECT_TRUE(first_.wait_trace([&](const Json& e) {
      return e.value("ev", "") == "window.navigate" && e.value("url", "").ends_with("/thread/" + thread);
    })) << count
        << " idle; the window's events:" << window_events(first_);
    for (const int fd : idle) ::close(fd);
  }
  expect_first_left_alone();
}

E2E_ON_EACH_BACKEND(ControlSocketAbuse);

TEST_P(ControlSocketAbuse, ADeeplyNestedRequestIsRefusedAndTheShellStaysUp) {
  Shell shell;
  shell.start({.env = FAST});
  const std::string deep = R"({"op":"invoke","cmd":"app_info","args":{"a":)" + std::string(100'000, '[') +
                           std::string(100'000, ']') + "}}";
  EXPECT_EQ(shell.request_raw(deep), R"({"error":"bad request","ok":false})");
  EXPECT_EQ(shell.request({{"op", "state"}}).value("ok", false), true);
  EXPECT_FALSE(shell.wait_exit(0s));
}

TEST_P(ControlSocketAbuse, AnswersAgainAfterMoreConnectionsThanItHasDescriptors) {
  Shell shell;
  // The shell starts with 1,024 descriptors, a common desktop limit; this process keeps its own.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 1200) GTEST_SKIP() << "needs 1,200 descriptors";
  rlimit small = own;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
  shell.start({.env = FAST});
  rlimit large = own;
  large.rlim_cur = std::max<rlim_t>(own.rlim_cur, 1200);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &large), 0);
  const auto socket = shell.root() / "control.sock";
  ASSERT_EQ(shell.request({{"op", "state"}}).value("ok", false), true);

  std::vector<int> connections;
  for (int i = 0; i < 1100; ++i) {
    const int fd = connect_with_limit(socket, 2s);
    if (fd < 0) break;
    connections.push_back(fd);
  }
  EXPECT_EQ(connections.size(), 1100u);
  for (const int fd : connections) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
  // A connection the shell has not yet seen end may hold its place a moment: ask until the deadline.
  EXPECT_TRUE(eventually(
      [&] {
        const auto reply = ask(socket, R"({"op":"state"})");
        return reply && reply->find(R"("ok":true)") != std::string::npos;
      },
      60s));
  EXPECT_FALSE(shell.wait_exit(0s));
}

}  // namespace
}  // namespace shell::e2e
