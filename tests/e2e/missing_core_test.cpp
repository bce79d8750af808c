// A bundle whose core is missing: the interpreter is there, and the log names the folder that is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

E2E_ON_EACH_BACKEND(MissingCore);

TEST_P(MissingCore, TheLogNamesTheMissingCoreFolderNotThePresentInterpreter) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  const fs::path core = shell.bundle_dir() / "resources" / "app";
  fs::remove(core);
  ASSERT_TRUE(fs::exists(shell.bundle_dir() / "php"));
  shell.start();

  const auto line = shell.wait_log("не запустился php: ");
  ASSERT_TRUE(line) << shell.stderr_text();
  EXPECT_NE(line->find("рабочая папка "), std::string::npos) << *line;
  EXPECT_TRUE(line->ends_with("/resources/app: No such file or directory (os error 2)")) << *line;
  EXPECT_EQ(
      std::ranges::count(shell.log_lines(), "не запустился php: No such file or directory (os error 2)"), 0);

  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
}

}  // namespace
}  // namespace shell::e2e
