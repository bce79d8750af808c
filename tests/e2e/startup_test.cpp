// The start-up sequence against the stand-in core: migration, core start, port wait, first page, reports.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

bool evaluated(const Shell& shell, const std::string& part) {
  return shell
      .wait_trace([&](const Json& e) { return e.value("ev", "") == "window.eval" && e.value("js", "").find(part) != std::string::npos; })
      .has_value();
}

std::optional<Json> navigated_to(const Shell& shell, const std::string& path, std::chrono::milliseconds within = 20s) {
  return shell.wait_trace(
      [&](const Json& e) {
        const std::string url = e.value("url", "");
        return e.value("ev", "") == "window.navigate" && url.starts_with("http://127.0.0.1:") &&
               url.ends_with(path) && url.find('/', 17) == url.size() - path.size();
      },
      within);
}

bool group_gone(pid_t pgid) { return ::kill(-pgid, 0) != 0; }

TEST(Startup, FirstStartMigratesStartsTheCoreAndReportsTheLaunch) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_TRUE(evaluated(shell, "bvWork")) << "migration progress shown";
  EXPECT_TRUE(fs::exists(shell.data_dir() / "schema.ok"));
  EXPECT_TRUE(navigated_to(shell, "/"));
  EXPECT_EQ(shell.core_runs("migrate").size(), 1u);
  EXPECT_TRUE(eventually([&] { return !shell.core_runs("serve").empty() && !shell.core_runs("worker").empty(); }));
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : shell.core_records("events"))
      if (e["name"] == "app_launch" && e["props"] == Json{{"cold", true}}) return true;
    return false;
  }));
  EXPECT_EQ(shell.request({{"op", "exit_requested"}}).value("ok", true), true);
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST(Startup, SkipsTheMigrationWhileTheStampHoldsAndRunsItForANewDatabase) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  const auto run_once = [&] {
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    shell.request({{"op", "exit_requested"}});
    ASSERT_EQ(shell.wait_exit(), 0);
  };
  run_once();
  run_once();
  EXPECT_EQ(shell.core_runs("migrate").size(), 1u);
  EXPECT_TRUE(shell.wait_log("migrate: база этой версии, пропускаю"));
  // The user puts a copy of the database in place: a new file, so the migration runs again.
  fs::copy_file(shell.data_dir() / "brevanto.sqlite", shell.data_dir() / "copy.sqlite");
  fs::rename(shell.data_dir() / "copy.sqlite", shell.data_dir() / "brevanto.sqlite");
  run_once();
  EXPECT_EQ(shell.core_runs("migrate").size(), 2u);
}

}  // namespace
}  // namespace shell::e2e
