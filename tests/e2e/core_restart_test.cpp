// The core's page server between two runs: while nobody listens on its port, what the user asks for is kept
// and opened once the next run listens, and the page's commands are refused with the reason that holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

bool navigated_to(const Shell& shell, const std::string& url) {
  for (const auto& event : shell.trace())
    if (event.value("ev", "") == "window.navigate" && event.value("url", "") == url) return true;
  return false;
}

std::size_t count_events(const Shell& shell, const std::string& ev) {
  std::size_t count = 0;
  for (const auto& event : shell.trace()) count += event.value("ev", "") == ev ? 1 : 0;
  return count;
}

// The trace from the first event at or after `from` that is `ev`: none when there is none.
std::optional<std::size_t> index_of(const std::vector<Json>& trace, const std::string& ev,
                                    std::size_t from = 0) {
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i].value("ev", "") == ev) return i;
  return std::nullopt;
}

// Waits until the next run of serve listens and the page server is back: the first load after `before`
// trace events that empties the caches, then navigates; the address it navigated to.
std::optional<std::string> wait_fresh_load(const Shell& shell, std::size_t before) {
  std::optional<std::string> url;
  const bool loaded = eventually([&] {
    const auto trace = shell.trace();
    const auto cleared = index_of(trace, "window.caches_cleared", before);
    const auto navigated = cleared ? index_of(trace, "window.navigate", *cleared) : std::nullopt;
    if (navigated) url = trace[*navigated].value("url", "");
    return navigated.has_value();
  });
  return loaded ? url : std::nullopt;
}

// Starts the shell on the stand-in core and waits for its first core page, `first_page`.
void start_on(Shell& shell, ShellOptions options, const std::string& first_page = "/") {
  shell.set_core_behaviour(Json::object());
  shell.start(std::move(options));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_EQ(shell.wait_core_page(), first_page);
}

// Kills the latest run of serve and waits until its supervisor has seen it end.
void end_serve(Shell& shell) {
  ASSERT_NO_FATAL_FAILURE(kill_serve(shell));
  ASSERT_TRUE(shell.wait_log("serve exit")) << shell.stderr_text();
}

TEST(CoreRestart, WhatIsAskedForWhileNobodyListensOpensOnceTheCoreListensAgain) {
  Shell shell;
  ASSERT_NO_FATAL_FAILURE(start_on(shell, {.env = FAST}));
  const std::string origin = shell.core_origin();
  ASSERT_NO_FATAL_FAILURE(end_serve(shell));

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

E2E_ON_EACH_BACKEND(CoreRestartRoutes);

TEST_P(CoreRestartRoutes, ALinkKeptWhileTheWhatsNewPageIsShownStaysKeptUnderTheNextRun) {
  Shell shell;
  std::ofstream(shell.data_dir() / "app-prefs.json") << Json{{"lastSeenVersion", "0.10.3"}}.dump();
  std::ofstream(shell.data_dir() / "brevanto.sqlite").flush();
  auto env = FAST;
  env["BREVANTO_DESKTOP_EARLY_URLS"] = R"(["brevanto://thread/5"])";
  ASSERT_NO_FATAL_FAILURE(start_on(shell, {.env = env}, "/app/whats-new?from=0.10.3"));
  const std::string origin = shell.core_origin();
  ASSERT_NO_FATAL_FAILURE(end_serve(shell));
  const auto before = shell.trace().size();
  shell.set_core_behaviour(Json::object());

  // The next run reloads the what's-new page; the link's route is never the page server's to open.
  EXPECT_EQ(wait_fresh_load(shell, before), origin + "/app/whats-new?from=0.10.3") << shell.stderr_text();
  EXPECT_FALSE(navigated_to(shell, origin + "/thread/5"));
}

TEST_P(CoreRestartRoutes, ARouteKeptForTheNextRunOpensFromEmptiedCachesAndLeavesAHiddenWindowHidden) {
  Shell shell;
  ASSERT_NO_FATAL_FAILURE(start_on(shell, {.args = {"--hidden"}, .env = FAST}));
  const std::string origin = shell.core_origin();
  ASSERT_NO_FATAL_FAILURE(end_serve(shell));

  // The page's own navigation while nobody listens: kept, not asked for by the user.
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/thread/7"}})["allowed"], false);
  const auto before = shell.trace().size();
  shell.set_core_behaviour(Json::object());
  EXPECT_EQ(wait_fresh_load(shell, before), origin + "/thread/7") << shell.stderr_text();
  EXPECT_EQ(count_events(shell, "window.show"), 0u);
  EXPECT_EQ(shell.request({{"op", "state"}})["window"]["visible"], false);
}

TEST_P(CoreRestartRoutes, ThePageShownLoadsAgainFromEmptiedCachesAndItsEarlierDocumentIsRefusedUntilThen) {
  Shell shell;
  ASSERT_NO_FATAL_FAILURE(start_on(shell, {.env = FAST}));
  const std::string origin = shell.core_origin();
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/app/settings"}})["allowed"], true);
  ASSERT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "") == origin + "/app/settings";
  })) << shell.stderr_text();
  ASSERT_NO_FATAL_FAILURE(end_serve(shell));
  const auto before = shell.trace().size();
  shell.set_core_behaviour(Json::object());

  // Until the page is loaded again from emptied caches, its document of the earlier run gets nothing, also
  // once the next run listens: a command it was let through leaves the caches emptied before it.
  const Json app_info = {
      {"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", origin + "/app/settings"}};
  EXPECT_TRUE(eventually([&] {
    const auto reply = shell.request(app_info);
    const bool cleared = index_of(shell.trace(), "window.caches_cleared", before).has_value();
    EXPECT_TRUE(reply["ok"] == false || cleared) << reply;
    return reply["ok"] == true;
  })) << shell.stderr_text();
  EXPECT_EQ(wait_fresh_load(shell, before), origin + "/app/settings");
}

}  // namespace
}  // namespace shell::e2e
