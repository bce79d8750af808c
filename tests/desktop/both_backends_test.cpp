// The black-box contract both backends keep: start on the start-up page, the core's first page, page
// commands behind the capability, the navigation filter, and a quit that leaves no process behind.

#include <signal.h>

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;
using namespace std::chrono_literals;

class BothBackends : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP(GetParam());
    shell.start(options_for(GetParam()));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  // The core's address of the first page, once it is shown.
  std::string core_page() {
    if (GetParam() == Backend::gtk) return wait_core_page_loaded(shell);
    EXPECT_EQ(shell.wait_core_page(), "/") << shell.stderr_text();
    return shell.request({{"op", "state"}})["window"].value("url", "");
  }
  e2e::Shell shell;
};

TEST_P(BothBackends, StartsOnTheStartupPageAndThenShowsTheCoresFirstPage) {
  EXPECT_EQ(shell.wait_trace_ev("window.create")->value("url", ""), "app://localhost/index.html");
  const std::string url = core_page();
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  EXPECT_EQ(shell.request({{"op", "state"}})["window"]["visible"], true);
}

TEST_P(BothBackends, PageCommandsReachTheHandlerOnlyWhenTheCapabilityGrantsThem) {
  const std::string url = core_page();
  // The page's own call answers exactly what the layer's dispatch answers for a page at this address.
  const Json through_layer = shell.request({{"op", "invoke"}, {"cmd", "app_info"}, {"origin", url}});
  const Json from_page = GetParam() == Backend::gtk ? page_invoke(shell, "app_info") : through_layer;
  EXPECT_EQ(from_page, through_layer);
  EXPECT_EQ(from_page.value("error", "").find("not allowed"), std::string::npos) << from_page.dump();
  const Json refused = GetParam() == Backend::gtk
                           ? page_invoke(shell, "pick_backup")
                           : shell.request({{"op", "invoke"}, {"cmd", "pick_backup"}, {"origin", url}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused.value("error", "").find("not allowed"), std::string::npos) << refused.dump();
}

TEST_P(BothBackends, NavigationFilterHandsOutsideAddressesToTheOpener) {
  const std::string url = core_page();
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", "https://example.org/elsewhere"}})["allowed"], false);
  EXPECT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "open" && e.value("target", "") == "https://example.org/elsewhere";
  }));
  EXPECT_EQ(shell.request({{"op", "state"}})["window"]["url"], url);
}

TEST_P(BothBackends, QuitLeavesNoChildProcess) {
  core_page();
  ASSERT_TRUE(shell.wait_log("worker start"));
  const auto children = descendants(shell.pid());
  ASSERT_FALSE(children.empty());
  shell.request({{"op", "system_quit"}});
  EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  for (const pid_t child : children)
    EXPECT_TRUE(e2e::eventually([&] { return !alive(child); }, 30s))
        << child << " " << command_name(child) << " outlived the shell";
}

INSTANTIATE_TEST_SUITE_P(Backends, BothBackends, ::testing::Values(Backend::headless, Backend::gtk),
                         backend_name);

}  // namespace
}  // namespace shell::desktop_test
