#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "core/core_cli.h"
#include "core_fixture.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// A core whose commands are shell scripts: "background" leaves a job behind that holds the output pipe and
// exits; "setsid" starts a process that leaves the group with the pipe and then runs past its time-out. Each
// left-behind process lives for 60 s and writes its pid to <data>/left.pid.
const char* CORE_SCRIPT = R"(echo first
case "$1" in
  background) sleep 60 & echo $! > "$BREVANTO_DATA_DIR/left.pid"; exit 0 ;;
  setsid) setsid sleep 60 & echo $! > "$BREVANTO_DATA_DIR/left.pid"; sleep 60 ;;
esac
)";

TEST(CoreCli, ReturnsSoonAfterTheCommandEndsWhileAProcessItLeftBehindHoldsTheOutput) {
  struct Case {
    std::string command;
    std::optional<core::CliOutput> output;  // none: the time-out's error
  };
  const Case cases[] = {{"background", core::CliOutput{0, "first\n"}}, {"setsid", std::nullopt}};
  for (const auto& c : cases) {
    CoreFixture fixture;
    fs::create_directories(fixture.root() / "app" / "bin");
    std::ofstream(fixture.root() / "app" / "bin" / "brevanto") << CORE_SCRIPT;
    fixture.core->php = "/bin/sh";
    fixture.core->app_dir = fixture.root() / "app";

    const auto started = std::chrono::steady_clock::now();
    const auto out = core::run_core_cli(*fixture.core, {c.command}, "tray", std::chrono::seconds(1), true);
    const auto took = std::chrono::steady_clock::now() - started;
    if (const auto left = std::atoi(read_text(fixture.data() / "left.pid").c_str()); left > 1)
      ::kill(left, SIGKILL);

    // The left-behind process holds the pipe for 60 s; the call ends long before that.
    EXPECT_LT(took, 30s) << c.command;
    if (c.output) {
      ASSERT_TRUE(out.has_value()) << c.command << ": " << out.error();
      EXPECT_EQ(out->code, c.output->code);
      EXPECT_EQ(out->stdout, c.output->stdout);
    } else {
      ASSERT_FALSE(out.has_value()) << c.command;
      EXPECT_EQ(out.error(), c.command + " не ответил за 1s");
    }
    EXPECT_EQ(read_text(fixture.data() / "log" / "tray.log"), "[" + c.command + "] first\n") << c.command;
  }
}

}  // namespace
}  // namespace shell::main
