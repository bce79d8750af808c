// How the executable decides it is in a test run, and the folders it makes for itself outside one. HOME and
// the XDG folders point into the test's own temporary root, so nothing of the user's is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/file_mode.h"
#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

using shell::testing::mode_of;

E2E_ON_EACH_BACKEND(Entry);

TEST_P(Entry, AnEmptyDataDirVariableIsNoTestRunAndTheFoldersMadeArePrivate) {
  Shell shell;
  const fs::path data_home = shell.root() / "home" / ".local" / "share";  // missing until the shell makes it
  const fs::path data_dir = data_home / "app.brevanto.desktop";
  ASSERT_FALSE(fs::exists(data_home));
  shell.start({.env = {{"BREVANTO_DESKTOP_DATA_DIR", ""}}, .data_dir = data_dir});
  ASSERT_TRUE(shell.wait_log("start ", 30s)) << shell.stderr_text();
  const auto start = shell.wait_log("start ");
  EXPECT_NE(start->find(" test=false "), std::string::npos) << *start;
  // Outside a test run the single-instance service listens in the runtime folder.
  EXPECT_TRUE(eventually([&] { return !fs::is_empty(shell.root() / "run"); }));
  for (const fs::path& made : {shell.root() / "home" / ".local", data_home, data_dir, data_dir / "log"})
    EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_TRUE(shell.wait_log("ready", 60s)) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

}  // namespace
}  // namespace shell::e2e
