// The start-up page shows the latest stage the shell sent, also when it loads after that stage: its script
// had not run when the stage came.

#include <fstream>

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

const std::string PORT_ERROR = "Страница Brevanto не отвечает.";

// The error stages of the port's time-out sent so far (calls with the retry label).
std::size_t port_error_stages(const e2e::Shell& shell) {
  std::size_t n = 0;
  for (const auto& e : shell.trace()) {
    const std::string js = e.value("js", "");
    n += e.value("ev", "") == "window.eval" && js.starts_with("window.bvStage") &&
         js.find(PORT_ERROR) != std::string::npos && js.find("Попробовать снова") != std::string::npos;
  }
  return n;
}

class StartupStage : public ShellOnBackend {};
INSTANTIATE_TEST_SUITE_P(Backends, StartupStage, ::testing::Values(Backend::headless, Backend::gtk),
                         backend_name);

TEST_P(StartupStage, AStartupPageLoadedAfterTheErrorStageShowsItWithItsRetryButton) {
  // serve never listens: the port's wait ends with the error stage and its retry button.
  shell.set_core_behaviour({{"serve", {{"stdout", Json::array()}, {"sleep_ms", -1}}}});
  start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}});
  ASSERT_TRUE(shell.wait_log("serve: порт не ответил за 30 с")) << shell.stderr_text();
  ASSERT_TRUE(e2e::eventually([&] { return port_error_stages(shell) == 1; }));

  // The start-up page loads anew: the stage was sent before this load's script ran.
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", "app://localhost/index.html"}})["allowed"], true);
  EXPECT_TRUE(e2e::eventually([&] { return port_error_stages(shell) == 2; })) << "the stage sent again";
  if (GetParam() == Backend::gtk) {
    const std::string shown =
        "[location.href, document.getElementById('stage-text').textContent,"
        " document.getElementById('stage').classList.contains('error'),"
        " document.getElementById('retry').hidden, document.getElementById('retry').textContent]";
    const auto page = eval_until(shell, shown, [](const Json& v) {
      return v.is_array() && v.size() == 5 && v[1].get<std::string>().starts_with(PORT_ERROR);
    });
    ASSERT_TRUE(page.is_array() && page.size() == 5) << page;
    EXPECT_EQ(page[0], "app://localhost/index.html");
    EXPECT_TRUE(page[1].get<std::string>().starts_with(PORT_ERROR)) << page;
    EXPECT_EQ(page[2], true) << "the error look";
    EXPECT_EQ(page[3], false) << "the retry button";
    EXPECT_EQ(page[4], "Попробовать снова");
  }
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// The start-up page's own script runs although the core's first page was asked for while the page's files
// were still coming (late, as on a busy machine): that page waits until the start-up page has loaded.
TEST(StartupPageScript, RunsWhenTheFirstCorePageIsAskedForWhileItsFilesAreStillComing) {
  SKIP_WITHOUT_DESKTOP(Backend::gtk);
  e2e::Shell shell;
  shell.set_core_behaviour({{"slow_pages", {{"/", {{"until_file", "answer"}}}}}});
  shell.start(options_for(Backend::gtk, {.env = {{"BREVANTO_DESKTOP_TEST_ASSET_DELAY_MS", "3000"}}}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_TRUE(e2e::eventually([&] { return !shell.core_records("requests").empty(); }))
      << shell.stderr_text();
  const Json page =
      eval(shell, "[location.href, typeof window.bvWork, document.getElementById('stage-text').textContent]");
  EXPECT_EQ(page.value("value", Json()), Json({"app://localhost/index.html", "function", "Открываю…"}))
      << page;
  std::ofstream(shell.data_dir() / "answer") << "";
  wait_core_page_loaded(shell);
}

}  // namespace
}  // namespace shell::desktop_test
