// Run events of a running shell that are not about quitting: the application activated again.

#include <gtest/gtest.h>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

E2E_ON_EACH_BACKEND(RunEvents);

TEST_P(RunEvents, AReopenShowsUnminimisesAndFocusesTheHiddenWindow) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  // Unscaled: a port wait scaled down could run out on a loaded machine, and its error shows the window.
  shell.start({.args = {"--hidden"}});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_EQ(shell.request({{"op", "window"}, {"event", "minimize"}}).value("ok", false), true);
  const auto before = shell.request({{"op", "state"}})["window"];
  ASSERT_EQ(before["visible"], false) << before.dump();
  ASSERT_EQ(before["minimized"], true) << before.dump();

  EXPECT_EQ(shell.request({{"op", "reopen"}}).value("ok", false), true);
  // On the desktop the X server grants the focus, and the web view reports the page it shows, a moment later.
  Json after;
  eventually([&] {
    after = shell.request({{"op", "state"}})["window"];
    return after["focused"] == true && after.value("url", "").starts_with("http://127.0.0.1:");
  });
  EXPECT_EQ(after["visible"], true) << after.dump();
  EXPECT_EQ(after["minimized"], false) << after.dump();
  EXPECT_EQ(after["focused"], true) << after.dump();
  EXPECT_EQ(after["url"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u) << "the core's page stays";
}

}  // namespace
}  // namespace shell::e2e
