// The system figures the shell publishes for the core: system.json in the data directory.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "../support/private_network.h"
#include "../support/temp_dir.h"
#include "backends.h"
#include "harness.h"
#include "page_commands_support.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t mem_total_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  while (meminfo >> key >> value) {
    if (key == "MemTotal:") return value;
    meminfo.ignore(1 << 10, '\n');
  }
  return 0;
}

E2E_ON_EACH_BACKEND(SystemJson);

TEST_P(SystemJson, AppearsAtOnceWithSortedKeysAndIsRewrittenEveryInterval) {
  Shell shell;
  const auto started = unix_seconds();
  shell.start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}});
  const auto file = shell.data_dir() / "system.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
  const std::string text = read_file(file);
  static const std::regex FORM(
      R"re(\{"at":(\d+),"battery":\{"onAc":(true|false),"percent":(null|\d+)\},)re"
      R"re("memory":\{"pressure":"(normal|warn|critical)","swapMb":\d+,"totalMb":(\d+),"usedMb":\d+\}\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, FORM)) << text;
  const auto at = std::stoll(match[1]);
  EXPECT_GE(at, started - 1);
  EXPECT_LE(at, unix_seconds() + 1);
  EXPECT_EQ(std::stoull(match[5]), mem_total_kib() / 1024);
  // This machine has no battery.
  if (!fs::exists("/sys/class/power_supply") || fs::is_empty("/sys/class/power_supply")) {
    EXPECT_EQ(match[2], "true");
    EXPECT_EQ(match[3], "null");
  }
  // The writer goes on: a later round carries a later time (the interval is 1.5 s at this scale).
  EXPECT_TRUE(eventually([&] {
    std::smatch later;
    const std::string again = read_file(file);
    return std::regex_match(again, later, FORM) && std::stoll(later[1]) > at;
  }));
}

bool model_port_listens() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(11434);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The stand-in model server under the real one's name (the interpreter linked as "ollama", the script beside
// it as "serve"), on its fixed port in a network of the test's own that the shell started afterwards shares.
class ModelServer {
 public:
  explicit ModelServer(const std::string& models) {
    fs::create_symlink(fs::canonical(BREVANTO_PHP), dir_ / "ollama");
    fs::copy_file(fs::path(BREVANTO_FIXTURES_DIR) / "model_server" / "ollama", dir_ / "serve");
    std::ofstream(dir_ / "ps.json") << models;
    std::string program = (dir_ / "ollama").string();
    std::string script = (dir_ / "serve").string();
    char* argv[] = {program.data(), script.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~ModelServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  shell::testing::TempDir dir_;
  pid_t pid_ = -1;
};

E2E_ON_EACH_BACKEND(ResourcesCommand);

TEST_P(ResourcesCommand, ModelMemoryIsTheSumOfTheModelServersModels) {
  REQUIRE_PRIVATE_NETWORK();
  ModelServer server(R"({"models":[{"name":"a","size":1073741824},{"name":"b","size":536870912}]})");
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(eventually(model_port_listens));
  PageShell page;
  // Each call starts a refresh and replies the figures of the refreshes before it.
  Json reply;
  EXPECT_TRUE(eventually([&] {
    reply = page.invoke("resources");
    return reply["ok"] == true && reply["value"]["ollama"]["memMb"] == 1536;
  })) << reply.dump();
  EXPECT_EQ(reply["value"]["ollama"]["running"], true);
  page.shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(page.shell.wait_exit(30s), 0) << page.shell.stderr_text();
}

}  // namespace
}  // namespace shell::e2e
