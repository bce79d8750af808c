// Loads of the core's pages in the desktop window that do not go through: the view shows no error page of
// its own, keeps the address its main frame asked for and loads it once the core's page server listens again.

#include <signal.h>
#include <unistd.h>

#include "backends.h"
#include "page.h"
#include "x_windows.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

class PageLoadDesktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  bool traced_refusal(const std::string& url) {
    return shell
        .wait_trace(
            [&](const Json& e) { return e.value("ev", "") == "window.refused" && e.value("url", "") == url; })
        .has_value();
  }
  // Kills the latest run of serve and waits until its supervisor has seen it end.
  void end_serve() {
    const auto ends = shell.log_lines().size();
    ASSERT_NO_FATAL_FAILURE(e2e::kill_serve(shell));
    ASSERT_TRUE(e2e::eventually([&] {
      const auto lines = shell.log_lines();
      for (std::size_t i = ends; i < lines.size(); ++i)
        if (lines[i].find("serve exit") != std::string::npos) return true;
      return false;
    })) << shell.stderr_text();
  }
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

// A login start (--hidden) whose first page the core holds, and whose run of serve is killed after "ready":
// the failed load sends the start-up page its error stage, but the window stays hidden while the next run
// serves the page. Only the port's own 30 s error (the first page's deadline) would show it.
TEST_F(PageLoadDesktop, AHiddenStartStaysHiddenWhenServeEndsWhileItsFirstPageLoads) {
  // Every request of "/" is held until <data>/answer exists.
  shell.set_core_behaviour({{"slow_pages", {{"/", {{"until_file", "answer"}}}}}});
  // Unscaled: the first page's deadline, which shows the window, stays 30 s away.
  shell.start(options_for(Backend::gtk, {.args = {"--hidden"}}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string home = shell.core_origin() + "/";
  ASSERT_TRUE(e2e::eventually([&] {
    for (const auto& r : shell.core_records("requests"))
      if (r.value("path", "") == "/") return true;
    return false;
  })) << shell.stderr_text();
  const auto serves = shell.core_runs("serve");
  ASSERT_EQ(serves.size(), 1u);
  const pid_t group = serves.back().value("pgid", 0);
  ASSERT_GT(group, 1);
  ASSERT_NE(group, ::getpgrp());
  ASSERT_EQ(::kill(-group, SIGKILL), 0);
  ASSERT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.load_failed" && e.value("url", "") == home;
  })) << shell.stderr_text();
  EXPECT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "window.eval" && e.value("js", "").find("\"error\"") != std::string::npos;
  })) << "the start-up page was sent no error stage";
  e2e::write_text(shell.data_dir() / "answer", "");

  // The next run of serve is confirmed (the window loads anew, from emptied caches) and the first page loads
  // from it.
  ASSERT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.loaded" && e.value("url", "") == home;
  })) << shell.stderr_text();
  EXPECT_GE(shell.core_runs("serve").size(), 2u);
  std::vector<Json> shown;
  bool failed = false, cleared = false;
  for (const auto& e : shell.trace()) {
    if (e.value("ev", "") == "window.show") shown.push_back(e);
    failed = failed || e.value("ev", "") == "window.load_failed";
    cleared = cleared || (failed && e.value("ev", "") == "window.caches_cleared");
  }
  EXPECT_TRUE(cleared) << "the page was not loaded for the next run of serve";
  EXPECT_EQ(shown, std::vector<Json>{});
  EXPECT_EQ(shell.request({{"op", "state"}})["window"].value("visible", true), false);
  EXPECT_EQ(shown_windows_of(shell.pid()).size(), 0u) << "an X window of the shell is mapped";
}

// While nobody listens, what a frame inside the page or a new window asks for is never kept for the next run.
TEST_F(PageLoadDesktop, NeitherAFrameNorANewWindowOfTheCoresOriginIsOpenedByTheNextRun) {
  const struct {
    const char* name;
    std::string script;  // asks for "<origin>/thread/9" while nobody listens
  } cases[] = {
      // Added by the page itself, later than a script run for the control socket could lend it the user's
      // gesture (WebKit forwards one to timers of up to 1 s).
      {"frame",
       "setTimeout(function () { var f = document.createElement('iframe'); f.src = ORIGIN + '/thread/9';"
       " document.body.appendChild(f); }, 1500); true"},
      {"new window",
       "var a = document.createElement('a'); a.href = ORIGIN + '/thread/9'; a.target = '_blank';"
       " document.body.appendChild(a); a.click(); true"},
  };
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string home = wait_core_page_loaded(shell);
  const std::string origin = home.substr(0, home.size() - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(end_serve());
    const auto asked = eval(shell, "var ORIGIN = '" + origin + "'; " + c.script);
    ASSERT_EQ(asked.value("ok", false), true) << asked;
    ASSERT_TRUE(traced_refusal(origin + "/thread/9")) << shell.stderr_text();

    // The next run loads the page shown again, from emptied caches.
    const auto before = shell.trace().size();
    shell.set_core_behaviour(Json::object());
    EXPECT_TRUE(e2e::eventually([&] {
      const auto trace = shell.trace();
      for (std::size_t i = before; i < trace.size(); ++i)
        if (trace[i].value("ev", "") == "window.navigate") return true;
      return false;
    })) << shell.stderr_text();
    EXPECT_EQ(eval_until(shell, "location.href", [&](const Json& v) { return v == home; }), home);
  }
}

// Back loads the earlier page from its server: no document kept in memory comes back (it could be one of an
// earlier run of the page server).
TEST_F(PageLoadDesktop, BackLoadsThePageAgainRatherThanRestoreItsDocument) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string home = wait_core_page_loaded(shell);
  const std::string settings = home + "app/settings";
  ASSERT_EQ(eval(shell, "window.bvMarker = 'kept'; true").value("ok", false), true);
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", settings}}), Json({{"allowed", true}}));
  const auto loaded = [&](const std::string& url) {
    return eval_until(shell, "location.href + ' ' + document.readyState",
                      [&](const Json& v) { return v == url + " complete"; }) == url + " complete";
  };
  ASSERT_TRUE(loaded(settings)) << shell.stderr_text();
  ASSERT_EQ(eval(shell, "history.back(); true").value("ok", false), true);
  ASSERT_TRUE(loaded(home)) << shell.stderr_text();
  EXPECT_EQ(eval(shell, "typeof window.bvMarker").value("value", Json()), "undefined");
}

// A new run of the page server loads the document shown anew, also when it has moved to another fragment
// since it committed: its document of the earlier run never stays, with its commands refused.
TEST_F(PageLoadDesktop, TheNextRunLoadsThePageShownAnewAfterAMoveToAnotherFragment) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string page = wait_core_page_loaded(shell) + "app/settings";
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", page + "#a"}}), Json({{"allowed", true}}));
  ASSERT_EQ(eval_until(shell, "location.href + ' ' + document.readyState",
                       [&](const Json& v) { return v == page + "#a complete"; }),
            page + "#a complete");
  ASSERT_EQ(
      eval(shell, "window.bvMarker = 'kept'; location.hash = 'b'; location.href").value("value", Json()),
      page + "#b");
  ASSERT_NO_FATAL_FAILURE(end_serve());
  shell.set_core_behaviour(Json::object());

  EXPECT_EQ(eval_until(shell, "typeof window.bvMarker + ' ' + location.href + ' ' + document.readyState",
                       [&](const Json& v) { return v == "undefined " + page + "#b complete"; }),
            "undefined " + page + "#b complete")
      << shell.stderr_text();
  EXPECT_EQ(page_invoke(shell, "app_info").value("ok", false), true);
}

// No page of a launch, its first included, loads from what an earlier launch left in WebKit's caches.
TEST_F(PageLoadDesktop, TheFirstCorePageOfALaunchLoadsFromEmptiedCaches) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  const std::string home = wait_core_page_loaded(shell);
  std::vector<std::string> events;
  for (const auto& e : shell.trace()) {
    const std::string ev = e.value("ev", "");
    if (ev.starts_with("window.caches_")) events.push_back(ev);
    if (ev == "window.navigate" && e.value("url", "").starts_with("http:")) events.push_back(ev);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "window.caches_cleared") << shell.stderr_text();
}

}  // namespace
}  // namespace shell::desktop_test
