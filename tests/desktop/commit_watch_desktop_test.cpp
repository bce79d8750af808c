// The desktop window's watch over the loads of the core's pages: a load still in flight past its wait is
// started again (a GET only) and the first page comes; a load that ended, in any way, ends its watch; and a
// load started again records only what loaded.

#include <signal.h>

#include <fstream>

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

// The page server's pauses are its own; only the shell's waits are scaled (the commit watch's is 5 s).
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};
const std::string START_PAGE = "app://localhost/index.html";

class CommitWatchDesktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  void start(const Json& behaviour) {
    shell.set_core_behaviour(behaviour);
    shell.start(options_for(Backend::gtk, {.env = FAST}));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  // The address the window's commit watch would start again; empty when it watches none.
  std::string watched() { return shell.request({{"op", "state"}})["window"].value("load_watch", "?"); }
  bool watch_ends() {
    return e2e::eventually([&] { return watched().empty(); });
  }
  // The page server's requests of `path` with `method`.
  std::size_t requests(const std::string& method, const std::string& path) const {
    std::size_t count = 0;
    for (const auto& r : shell.core_records("requests"))
      count += r.value("method", "") == method && r.value("path", "") == path ? 1 : 0;
    return count;
  }
  std::vector<Json> traced(const std::string& ev) const {
    std::vector<Json> found;
    for (const auto& e : shell.trace())
      if (e.value("ev", "") == ev) found.push_back(e);
    return found;
  }
  e2e::Shell shell;
};

// The core takes the first page's request and never answers it: the load is started again and its second
// request answered, whatever events the view reported of the start-up page or of a load it did not know yet.
TEST_F(CommitWatchDesktop, AFirstPageThatStallsIsStartedAgainAndShown) {
  start({{"slow_pages", {{"/", {{"ms", -1}, {"times", 1}}}}}});
  const std::string home = wait_core_page_loaded(shell);
  EXPECT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.load_restarted" && e.value("url", "") == home;
  })) << shell.stderr_text();
  EXPECT_GE(requests("GET", "/"), 2u);
  EXPECT_TRUE(watch_ends());
}

// A first page that never comes leaves the start-up page in the window, with the error stage on it.
TEST_F(CommitWatchDesktop, AFirstPageThatNeverComesLeavesTheErrorStageShown) {
  start({{"slow_pages", {{"/", {{"ms", -1}}}}}});
  ASSERT_TRUE(shell.wait_trace_ev("window.load_restarted")) << shell.stderr_text();
  const Json shown = eval_until(
      shell, "[location.href, document.getElementById('stage-text').textContent]", [](const Json& v) {
        return v.is_array() && v[1].get<std::string>().find("не отвечает") != std::string::npos;
      });
  ASSERT_TRUE(shown.is_array()) << shown.dump() << shell.stderr_text();
  EXPECT_EQ(shown[0], START_PAGE);
  EXPECT_EQ(shell.request({{"op", "state"}})["window"].value("visible", false), true);
}

// A load that ends without a commit ends its watch: the core is not asked for it again.
TEST_F(CommitWatchDesktop, ALoadThatEndedWithoutACommitIsNotStartedAgain) {
  struct Case {
    const char* name;
    std::string path;
    const char* ended_by;  // the trace record of its end; none: the navigation reports no load
  };
  const std::vector<Case> cases = {
      {"an answer to be saved, which the view refuses", "/export.txt", "window.download_refused"},
      {"a redirect the filter refuses", "/go", "window.refused"},
      {"a move to a fragment of the page shown", "/#part", nullptr},
  };
  start({{"attachments", {{"/export.txt", "export.txt"}}},
         {"redirects", {{"/go", "https://example.org/away"}}}});
  const std::string home = wait_core_page_loaded(shell);
  const std::string origin = home.substr(0, home.size() - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", origin + c.path}})["allowed"], true);
    if (c.ended_by != nullptr) EXPECT_TRUE(shell.wait_trace_ev(c.ended_by)) << shell.stderr_text();
    EXPECT_TRUE(watch_ends()) << watched() << shell.stderr_text();
  }
  EXPECT_EQ(traced("window.load_restarted"), std::vector<Json>{});
  EXPECT_EQ(requests("GET", "/export.txt"), 1u);
  EXPECT_EQ(requests("GET", "/go"), 1u);
  EXPECT_EQ(eval(shell, "location.href").value("value", Json()), home + "#part");
}

// A form's answer that is slow to come is never asked for again, and never as a GET.
TEST_F(CommitWatchDesktop, AFormPostIsNeverStartedAgain) {
  start({{"pages",
          {{"/form",
            "<!doctype html><form id=\"f\" method=\"post\" action=\"/submit\"><input name=\"a\" value=\"1\">"
            "</form>"}}},
         {"slow_pages", {{"/submit", {{"until_file", "answer"}}}}}});
  wait_core_page_loaded(shell);
  const std::string origin = shell.core_origin();
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/form"}})["allowed"], true);
  eval_until(shell, "location.pathname + document.readyState",
             [](const Json& v) { return v == "/formcomplete"; });
  eval(shell, "document.getElementById('f').submit(); true");
  ASSERT_TRUE(e2e::eventually([&] { return requests("POST", "/submit") == 1; })) << shell.stderr_text();
  EXPECT_TRUE(watch_ends()) << watched();
  std::ofstream(shell.data_dir() / "answer") << "";
  EXPECT_EQ(eval_until(shell, "document.body && document.body.dataset.method",
                       [](const Json& v) { return v == "POST"; }),
            "POST");
  EXPECT_EQ(requests("GET", "/submit"), 0u);
  EXPECT_EQ(requests("POST", "/submit"), 1u);
  EXPECT_EQ(traced("window.load_restarted"), std::vector<Json>{});
}

// A load started again records the page that loaded, never the one shown while it was under way.
TEST_F(CommitWatchDesktop, ALoadStartedAgainRecordsOnlyWhatLoaded) {
  start({{"slow_pages", {{"/app/settings", {{"ms", -1}, {"times", 1}}}}}});
  const std::string home = wait_core_page_loaded(shell);
  ASSERT_TRUE(shell.wait_trace(
      [&](const Json& e) { return e.value("ev", "") == "window.loaded" && e.value("url", "") == home; }));
  const std::string settings = shell.core_origin() + "/app/settings";
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", settings}})["allowed"], true);
  ASSERT_TRUE(shell.wait_trace([&](const Json& e) {
    return e.value("ev", "") == "window.loaded" && e.value("url", "") == settings;
  })) << shell.stderr_text();
  std::vector<std::string> loaded;  // the core's pages (the start-up page loaded before them)
  for (const auto& e : traced("window.loaded"))
    if (e.value("url", "").starts_with("http:")) loaded.push_back(e.value("url", ""));
  EXPECT_EQ(loaded, (std::vector<std::string>{home, settings}));
  EXPECT_EQ(traced("window.load_restarted").size(), 1u);
}

// A load the page starts itself (a link, its script, Back) that stalls is started again at its own address,
// never at the address of the page it leaves, and its page comes.
TEST_F(CommitWatchDesktop, ALoadThePageStartsThatStallsIsStartedAgainAtItsOwnAddress) {
  struct Case {
    const char* name;
    std::string path;    // held until the test lets it go
    std::string script;  // run in the page shown
  };
  const std::vector<Case> cases = {
      {"a link", "/thread/1",
       "var a = document.createElement('a'); a.href = '/thread/1'; document.body.appendChild(a); a.click(); "
       "true"},
      {"the page's script", "/thread/2", "location.href = '/thread/2'; true"},
      {"Back to a page slow to answer", "/app/settings", "history.back(); true"},
  };
  // A page held back keeps the page server's other workers free (they start with any held page).
  Json held = {{"/never", {{"until_file", "never"}}}};
  start({{"slow_pages", held}, {"no_store", true}});
  const std::string home = wait_core_page_loaded(shell);
  const std::string origin = shell.core_origin();
  const auto loaded = [&](const std::string& url) {
    return eval_until(shell, "location.href + ' ' + document.readyState",
                      [&](const Json& v) { return v == url + " complete"; }) == url + " complete";
  };
  const auto restarts = [&] {
    std::vector<std::string> urls;
    for (const auto& e : traced("window.load_restarted")) urls.push_back(e.value("url", ""));
    return urls;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string target = origin + c.path;
    if (c.path == "/app/settings") {
      // Back goes to a page that answered at once the first time.
      ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", target}})["allowed"], true);
      ASSERT_TRUE(loaded(target)) << shell.stderr_text();
      ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", home}})["allowed"], true);
      ASSERT_TRUE(loaded(home)) << shell.stderr_text();
    }
    const std::string go = "go" + std::to_string(i);
    held[c.path] = {{"until_file", go}};
    shell.set_core_behaviour({{"slow_pages", held}, {"no_store", true}});
    const std::size_t before = restarts().size();
    const std::string left = eval(shell, "location.href").value("value", "");
    ASSERT_EQ(eval(shell, c.script).value("ok", false), true);
    ASSERT_TRUE(e2e::eventually([&] { return restarts().size() > before; })) << shell.stderr_text();
    std::ofstream(shell.data_dir() / go) << "";
    EXPECT_TRUE(loaded(target)) << shell.stderr_text();
    EXPECT_TRUE(watch_ends()) << watched();
    const auto seen = restarts();
    for (std::size_t r = before; r < seen.size(); ++r)
      EXPECT_EQ(seen[r], target) << "started again instead of " << target << "; the page left: " << left;
  }
}

// The web process ends while the first page is under way: the window goes on to that page.
TEST_F(CommitWatchDesktop, AFirstPageUnderWayWhenTheWebProcessEndsIsStillShown) {
  start({{"slow_pages", {{"/", {{"ms", -1}, {"times", 1}}}}}});
  ASSERT_TRUE(e2e::eventually([&] { return requests("GET", "/") == 1; })) << shell.stderr_text();
  std::size_t killed = 0;
  for (const pid_t pid : descendants(shell.pid()))
    if (command_name(pid).starts_with("WebKitWebProces")) killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
  ASSERT_GT(killed, 0u);
  ASSERT_TRUE(shell.wait_trace_ev("window.web_process_ended")) << shell.stderr_text();
  wait_core_page_loaded(shell);
}

}  // namespace
}  // namespace shell::desktop_test
