// Loads of the core's pages in the desktop window that do not go through: the view shows no error page of
// its own, keeps the address asked for and loads it once the core's page server listens again.

#include <signal.h>
#include <unistd.h>

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

class PageLoadDesktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  e2e::Shell shell;
};

// The page server stops answering while a page is asked of it, and is killed: its next run serves that page.
TEST_F(PageLoadDesktop, APageWhoseServerDiesWhileLoadingItIsLoadedFromTheNextRun) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string home = wait_core_page_loaded(shell);
  const std::string origin = home.substr(0, home.size() - 1);
  const auto serves = shell.core_runs("serve");
  ASSERT_FALSE(serves.empty());
  const pid_t group = serves.back().value("pgid", 0);
  ASSERT_GT(group, 1);
  ASSERT_NE(group, ::getpgrp());

  // Stopped, its socket still takes the connection; the menu's page is asked for and waits for an answer.
  ASSERT_EQ(::kill(-group, SIGSTOP), 0);
  ASSERT_EQ(shell.request({{"op", "menu"}, {"id", "settings"}})["ok"], true);
  ASSERT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.eval" && e.value("js", "").find("bvLeaving") != std::string::npos;
  })) << shell.stderr_text();
  ASSERT_EQ(::kill(-group, SIGKILL), 0);

  const std::string settings = origin + "/app/settings";
  EXPECT_EQ(eval_until(shell, "location.href", [&](const Json& v) { return v == settings; }), settings)
      << shell.stderr_text();
  EXPECT_TRUE(eval_until(shell, "document.readyState", [](const Json& v) { return v == "complete"; }) ==
              "complete");
}

}  // namespace
}  // namespace shell::desktop_test
