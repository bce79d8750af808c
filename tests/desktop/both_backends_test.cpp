// The black-box contract both backends keep: start on the start-up page, the core's first page, page
// commands behind the capability, the navigation filter, and a quit that leaves no process behind.

#include <signal.h>

#include "../e2e/reply_texts.h"
#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;
using namespace std::chrono_literals;

class BothBackends : public ShellOnBackend {
 protected:
  void SetUp() override {
    ShellOnBackend::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) start();
  }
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

// The text of a reply as the page receives it: on the desktop the page's own call, its value written again
// by the page (which keeps the keys in the order it got them); headless the control socket's reply.
std::string page_reply_text(e2e::Shell& shell, Backend backend, const std::string& url,
                            const std::string& cmd, const Json& args) {
  if (backend == Backend::headless) return e2e::invoke_value_text(shell, cmd, args, url);
  const auto reply = eval(
      shell, "return JSON.stringify(await brevanto.invoke(" + Json(cmd).dump() + ", " + args.dump() + "));",
      true);
  return reply.value("ok", false) && reply["value"].is_string() ? reply["value"].get<std::string>()
                                                                : reply.dump();
}

TEST_P(BothBackends, PageReceivesRepliesWithTheKeysInTheOrderTheCommandsBuild) {
  const std::string url = core_page();
  const auto text = [&](const std::string& cmd, const Json& args = Json::object()) {
    return page_reply_text(shell, GetParam(), url, cmd, args);
  };
  EXPECT_EQ(text("update_progress"), e2e::update_state_text());
  EXPECT_EQ(text("skip_version", {{"version", " 1.2.3 "}}), e2e::update_state_text("1.2.3"));
  EXPECT_EQ(text("set_pref", {{"key", "theme"}, {"value", "dark"}}), e2e::settings_text("dark"));
  const std::string info = text("app_info");
  const Json values = Json::parse(info, nullptr, false);
  ASSERT_TRUE(values.is_object()) << info;
  EXPECT_EQ(info, e2e::app_info_text(values, e2e::settings_text("dark"), e2e::update_state_text("1.2.3")));
  EXPECT_EQ(info, e2e::invoke_value_text(shell, "app_info", Json::object(), url)) << "the socket's reply";
  // The page's JavaScript writes a CPU share of 0.0 as 0.
  const std::string resources = text("resources");
  EXPECT_TRUE(e2e::is_resources_text(resources, R"(\d+(\.\d+)?)")) << resources;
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
