// The private desktop's servers: each is waited for as long as it lives, however late it prints its line,
// and one that goes away without its line is a failure that says how it went.

#include "desktop_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "harness.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

struct ServerCase {
  std::string name;
  std::function<DesktopServer()> command;
  std::string stand_in;  // the body of a shell script run in the server's place, with the server's arguments
  std::string line;      // the pattern of the line it prints; "" when it prints none
  std::string error;     // part of the failure when it prints none
};

void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }

// A shell script of `body` in a folder of its own, removed with it.
class StandIn {
 public:
  explicit StandIn(const std::string& body) {
    std::string folder = (fs::temp_directory_path() / "desktop-server-XXXXXX").string();
    folder_ = ::mkdtemp(folder.data());
    std::ofstream(path()) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path(), fs::perms::owner_all);
  }
  ~StandIn() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path path() const { return folder_ / "server"; }

 private:
  fs::path folder_;
};

class DesktopServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(DesktopServers, AreWaitedForUntilTheyPrintTheirLineOrGoAway) {
  if (const auto missing = missing_desktop_programs()) GTEST_SKIP() << *missing;
  const ServerCase& c = GetParam();
  const StandIn stand_in(c.stand_in);
  DesktopServer server = c.command();
  server.program = stand_in.path().string();
  const auto children_before = children_of_this_process();

  const auto started = start_server(server);
  if (c.line.empty()) {
    ASSERT_FALSE(started) << "printed \"" << started->line << "\"";
    EXPECT_TRUE(started.error().contains(c.error)) << started.error();
    EXPECT_EQ(children_of_this_process(), children_before) << "the server was left behind";
    return;
  }
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(std::regex_match(started->line, std::regex(c.line))) << started->line;
  EXPECT_TRUE(alive(started->pid));
  stop_process(started->pid);
}

// Later than a fixed wait of half a minute would have taken it.
constexpr const char* LATE = "sleep 40\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopServers,
    ::testing::Values(ServerCase{.name = "XServerPrintingLate",
                                 .command = x_server_command,
                                 .stand_in = std::string(LATE) + "exec Xvfb \"$@\"",
                                 .line = "[0-9]+"},
                      ServerCase{.name = "SessionBusPrintingLate",
                                 .command = session_bus_command,
                                 .stand_in = std::string(LATE) + "exec dbus-daemon \"$@\"",
                                 .line = "unix:.+"},
                      ServerCase{.name = "ExitingFirst",
                                 .command = x_server_command,
                                 .stand_in = "exit 3",
                                 .error = "exited with status 3 before it printed its line"},
                      ServerCase{.name = "KilledFirst",
                                 .command = session_bus_command,
                                 .stand_in = "kill -9 $$",
                                 .error = "was ended by signal 9"},
                      ServerCase{.name = "ClosingItsDescriptorFirst",
                                 .command = x_server_command,
                                 .stand_in = "exec 3>&-\nexec sleep 1000",
                                 .error = "closed descriptor 3 and was stopped before it printed its line"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace shell::e2e
