#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "../support/eventually.h"
#include "app_harness.h"
#include "platform/control/control_server.h"
#include "platform/linux/unix_socket.h"

namespace shell::platform::testing {
namespace {

using namespace std::chrono_literals;

// The reply to `line` on a new connection, or none when none comes within `limit`.
std::optional<std::string> ask(const std::filesystem::path& socket, const std::string& line,
                               std::chrono::milliseconds limit) {
  auto connection = linux::connect_unix(socket, limit);
  if (!connection || !linux::write_all(connection->get(), line + "\n")) return std::nullopt;
  return linux::LineReader(connection->get()).next_line();
}

// In a child: the descriptor table is filled up while the server waits in accept, one connection is let in,
// and the server's next accept fails with EMFILE; once descriptors are free again the server must answer.
// Exit status 0 when it does.
int serve_after_running_out_of_descriptors(const std::filesystem::path& socket) {
  auto server = control::ControlServer::start(socket, [](const std::string& line) { return line; });
  if (!server || ask(socket, "first", 20s) != "first") return 2;
  std::vector<util::UniqueFd> filler;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  for (util::UniqueFd fd(::dup(0)); fd; fd = util::UniqueFd(::dup(0))) filler.push_back(std::move(fd));
  if (errno != EMFILE) return 4;
  filler.pop_back();
  // Takes the one free descriptor; the server takes this connection with the descriptor its waiting accept
  // holds, and its next accept finds none.
  (void)ask(socket, "second", 2s);
  filler.clear();
  return shell::testing::eventually([&] { return ask(socket, "hello", 2s) == "hello"; }, 15s) ? 0 : 1;
}

TEST(ControlSocketLimits, AnswersAgainAfterAcceptRanOutOfDescriptors) {
  const auto dir = make_temp_dir();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(serve_after_running_out_of_descriptors(dir / "control.sock"));
  const int status = wait_for_exit(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove_all(dir);
}

TEST(ControlSocketLimits, AnswersAnOverlongLineAndKeepsServing) {
  const auto dir = make_temp_dir();
  auto server =
      control::ControlServer::start(dir / "control.sock", [](const std::string& line) { return line; });
  ASSERT_TRUE(server);
  const auto reply = ask(dir / "control.sock", std::string(linux::LineReader::MAX_LINE + 10, 'x'), 20s);
  EXPECT_TRUE(reply == R"({"error":"request too long","ok":false})") << reply.value_or("none").substr(0, 80);
  EXPECT_EQ(ask(dir / "control.sock", "hello", 20s), "hello");
  server.value().reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::platform::testing
