// The core's page server between two runs: while nobody listens on its port, what the user asks for is kept
// and opened once the next run listens, and the page's commands are refused with the reason that holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "harness.h"

namespace shell::e2e {
namespace {

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

bool navigated_to(const Shell& shell, const std::string& url) {
  for (const auto& event : shell.trace())
    if (event.value("ev", "") == "window.navigate" && event.value("url", "") == url) return true;
  return false;
}

TEST(CoreRestart, WhatIsAskedForWhileNobodyListensOpensOnceTheCoreListensAgain) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_EQ(shell.wait_core_page(), "/");
  const std::string origin = shell.core_origin();
  ASSERT_NO_FATAL_FAILURE(kill_serve(shell));
  ASSERT_TRUE(shell.wait_log("serve exit")) << shell.stderr_text();

  // A link, then the menu's "Настройки": neither is loaded now; the last one is kept.
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/thread/7"}})["allowed"], false);
  EXPECT_EQ(shell.request({{"op", "menu"}, {"id", "settings"}})["ok"], true);
  const Json calls[] = {
      {{"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", origin + "/"}},
      {{"op", "invoke"},
       {"cmd", "set_pref"},
       {"args", {{"key", "theme"}, {"value", "dark"}}},
       {"origin", origin + "/"}},
  };
  for (const auto& call : calls) {
    const auto reply = shell.request(call);
    EXPECT_EQ(reply["ok"], false) << reply;
    EXPECT_NE(reply.value("error", "").find("nothing listens on its port"), std::string::npos) << reply;
  }

  shell.set_core_behaviour(Json::object());
  EXPECT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "") == origin + "/app/settings";
  })) << "the menu's route was lost\n"
      << shell.stderr_text();
  EXPECT_FALSE(navigated_to(shell, origin + "/thread/7")) << "a newer route replaces the kept one";
  const Json app_info = {
      {"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", origin + "/app/settings"}};
  EXPECT_TRUE(eventually([&] { return shell.request(app_info)["ok"] == true; })) << shell.request(app_info);
}

}  // namespace
}  // namespace shell::e2e
