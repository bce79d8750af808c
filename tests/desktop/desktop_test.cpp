// The desktop backend in a real X server: the start-up page under its policy, the page-side API and its
// refusals, the opener, closing, a web process that dies, and the ends of a session: Ctrl-C in the terminal
// and the X server going away.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "backends.h"
#include "page.h"
#include "png_colours.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;
using namespace std::chrono_literals;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  void start(e2e::ShellOptions options = {}) {
    shell.start(options_for(Backend::gtk, std::move(options)));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  std::string core_page() { return wait_core_page_loaded(shell); }
  // A PNG of the page in the build tree's artefacts, checked to show more than one colour.
  void snapshot_not_blank(const std::string& name) {
    const fs::path file = fs::path(BREVANTO_ARTEFACTS_DIR) / name;
    fs::create_directories(file.parent_path());
    EXPECT_EQ(shell.request({{"op", "snapshot"}, {"path", file.string()}}), Json({{"ok", true}}));
    EXPECT_GT(png_colour_count(file).value_or(0), 1u) << file << " is blank";
  }
  e2e::Shell shell;
};

TEST_F(Desktop, StartupPageRendersUnderItsPolicyAndShowsStagesAndProgress) {
  // The migration holds the start-up page until the test lets it go.
  shell.set_core_behaviour({{"migrate", {{"steps", 3}, {"step_ms", 0}, {"until_file", "go"}}}});
  start();
  const Json work = eval_until(
      shell,
      "[location.href, document.getElementById('stage-text').textContent,"
      " document.getElementById('work-title').textContent, "
      "document.getElementById('work-label').textContent]",
      [](const Json& v) { return v.is_array() && v[3].get<std::string>().find('%') != std::string::npos; });
  ASSERT_TRUE(work.is_array()) << work.dump() << shell.stderr_text();
  EXPECT_EQ(work[0], "app://localhost/index.html");
  EXPECT_FALSE(work[1].get<std::string>().empty());
  EXPECT_FALSE(work[2].get<std::string>().empty());
  // Its own script ran (the hooks exist); an inline script does not, under the policy's script-src.
  const Json policy = eval(shell,
                           "var s = document.createElement('script'); s.textContent = 'window.inlineRan = 1';"
                           " document.head.appendChild(s);"
                           " [typeof window.bvStage, typeof window.bvWork, window.inlineRan === undefined]");
  EXPECT_EQ(policy.value("value", Json()), Json::parse(R"(["function","function",true])")) << policy.dump();
  snapshot_not_blank("startup-page.png");
  std::ofstream(shell.data_dir() / "go") << "";
  core_page();
  EXPECT_TRUE(eval_until(shell, "document.readyState", [](const Json& v) { return v == "complete"; }) ==
              "complete");
  snapshot_not_blank("core-first-page.png");
}

TEST_F(Desktop, FrameOfAnotherOriginGetsNoWayToCallACommand) {
  // A sandboxed frame has an origin of its own, though the core serves it.
  const std::string frame =
      "<script>var r = {global: typeof window.brevanto, handler: typeof (window.webkit &&"
      " window.webkit.messageHandlers && window.webkit.messageHandlers['brevanto-bridge'])};"
      "function report() { parent.postMessage(JSON.stringify(r), '*'); }"
      "try { parent.brevanto.invoke('app_info', {}).then(function () { r.parent = 'answered'; report(); },"
      " function (e) { r.parent = 'rejected'; report(); }); } catch (e) { r.parent = 'blocked'; report(); }"
      "</script>";
  const std::string host =
      "<!doctype html><script>window.frameReport = null;"
      "addEventListener('message', function (e) { window.frameReport = e.data; });</script>"
      "<iframe sandbox='allow-scripts' src='/frame'></iframe>";
  shell.set_core_behaviour({{"pages", {{"/frame", frame}, {"/frame-host", host}}}});
  start();
  const std::string origin = wait_core_origin(shell);
  // The top frame's own scripts see the global but never the handler.
  EXPECT_EQ(eval(shell,
                 "typeof (window.webkit && window.webkit.messageHandlers &&"
                 " window.webkit.messageHandlers['brevanto-bridge'])")["value"],
            "undefined");
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/frame-host"}})["allowed"], true);
  const Json report = eval_until(shell, "window.frameReport", [](const Json& v) { return v.is_string(); });
  ASSERT_TRUE(report.is_string()) << shell.stderr_text();
  EXPECT_EQ(Json::parse(report.get<std::string>()),
            Json::parse(R"({"global":"undefined","handler":"undefined","parent":"blocked"})"));
}

TEST_F(Desktop, MalformedAndStaleCallsAreRefusedAndTheShellRunsOn) {
  start();
  core_page();
  const Json refused = eval(shell, R"JS(
    var r = {};
    async function attempt(name, call) {
      try { await call(); r[name] = 'resolved'; } catch (e) { r[name] = String(e.message); }
    }
    await attempt('name', function () { return brevanto.invoke(42); });
    await attempt('args', function () { return brevanto.invoke('app_info', 5); });
    await attempt('large', function () { return brevanto.invoke('app_info', {x: 'x'.repeat(2 * 1024 * 1024)}); });
    await attempt('unknown', function () { return brevanto.invoke('no_such_command', {}); });
    document.dispatchEvent(new CustomEvent('brevanto:call', {detail: 'not json'}));
    document.dispatchEvent(new CustomEvent('brevanto:call', {detail: {id: 1}}));
    return r;)JS",
                            true);
  // A reply without the value (an eval that failed) must stop the test here: const operator[] of a missing
  // key is undefined.
  ASSERT_TRUE(refused.contains("value") && refused.at("value").is_object()) << refused.dump();
  const std::map<std::string, std::string> expected = {{"name", "malformed call"},
                                                       {"args", "not an object"},
                                                       {"large", "too large"},
                                                       {"unknown", "not allowed"}};
  for (const auto& [name, part] : expected)
    EXPECT_NE(refused.at("value").value(name, "").find(part), std::string::npos)
        << name << ": " << refused.dump();
  // A page the window moved on to outside the capability calls in vain.
  ASSERT_EQ(shell.request({{"op", "navigate"}, {"url", "about:blank"}})["allowed"], true);
  eval_until(shell, "location.href", [](const Json& v) { return v == "about:blank"; });
  const Json stale = page_invoke(shell, "app_info");
  EXPECT_EQ(stale["ok"], false);
  EXPECT_NE(stale.value("error", "").find("not allowed"), std::string::npos) << stale.dump();
  EXPECT_EQ(shell.request({{"op", "state"}})["ok"], true);
}

TEST_F(Desktop, OutsideLinkGoesToTheDesktopsDefaultHandlerAndIsNotLoaded) {
  // A stand-in browser registered as the default handler of https addresses.
  const fs::path home = shell.root() / "home";
  const fs::path opened = shell.root() / "opened.txt";
  const fs::path browser = shell.root() / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  fs::create_directories(home / ".local/share/applications");
  std::ofstream(home / ".local/share/applications/stand-in-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n";
  start();
  const std::string url = core_page();
  eval(shell,
       "var a = document.createElement('a'); a.href = 'https://example.org/a?b=1'; a.textContent = 'x';"
       " document.body.appendChild(a); a.click(); true");
  EXPECT_TRUE(e2e::eventually([&] { return e2e::read_file(opened) == "https://example.org/a?b=1\n"; }))
      << e2e::read_file(opened) << shell.stderr_text();
  EXPECT_EQ(eval(shell, "location.href")["value"], url);
}

TEST_F(Desktop, ClosingTheWindowHidesItAndTheApplicationKeepsRunning) {
  start();
  const std::string url = core_page();
  EXPECT_EQ(shell.request({{"op", "window"}, {"event", "close"}})["ok"], true);
  EXPECT_EQ(shell.request({{"op", "state"}})["window"]["visible"], false);
  EXPECT_FALSE(shell.wait_exit(1s));
  shell.request({{"op", "reopen"}});
  const Json state = shell.request({{"op", "state"}});
  EXPECT_EQ(state["window"]["visible"], true);
  EXPECT_EQ(state["window"]["url"], url);
}

TEST_F(Desktop, WebProcessThatDiesIsLoggedAndThePageComesBack) {
#if defined(BREVANTO_SANITIZED_BUILD)
  // When the web process dies, JavaScriptCore (built without the sanitizers) releases its context through
  // the instrumented copy of libstdc++'s shared-pointer code in the shell, whose type check then reports a
  // wrong type in the library's own object and ends the shell. Not a fault of the shell; plain builds run it.
  GTEST_SKIP() << "JavaScriptCore's shared pointers trip the instrumented executable's type check";
#endif
  start();
  core_page();
  pid_t web = -1;
  for (const pid_t pid : descendants(shell.pid()))
    if (command_name(pid).starts_with("WebKitWebProces")) web = pid;
  ASSERT_GT(web, 0) << "no web process among the shell's children";
  ::kill(web, SIGKILL);
  EXPECT_TRUE(e2e::eventually([&] { return shell.stderr_text().contains("the web process crashed"); }))
      << shell.stderr_text();
  EXPECT_EQ(eval_until(shell, "document.querySelector('h1') && document.querySelector('h1').textContent",
                       [](const Json& v) { return v == "Brevanto"; }),
            "Brevanto");
  EXPECT_FALSE(shell.wait_exit(0ms));
}

TEST_F(Desktop, CtrlCInTheTerminalQuitsWithoutReloadingThePage) {
#if defined(BREVANTO_SANITIZED_BUILD)
  // The web process ends here too (see above).
  GTEST_SKIP() << "JavaScriptCore's shared pointers trip the instrumented executable's type check";
#endif
  // The worker ignores SIGTERM: the quit waits out the stop's deadline, long enough for the window to see
  // its web process end.
  shell.set_core_behaviour({{"worker", {{"ignore_term", true}}}});
  start();
  core_page();
  ASSERT_TRUE(shell.wait_log("worker start"));
  bool web = false;
  for (const pid_t pid : descendants(shell.pid()))
    web = web || command_name(pid).starts_with("WebKitWebProces");
  ASSERT_TRUE(web) << "no web process among the shell's children";
  const std::size_t before = shell.trace().size();
  // The terminal signals its whole foreground group: the shell and WebKit's helper processes.
  ::kill(-shell.pid(), SIGINT);
  EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
  EXPECT_TRUE(shell.wait_log("stopped", 0ms));
  EXPECT_FALSE(shell.stderr_text().contains("the web process crashed; reloading")) << shell.stderr_text();
  const auto trace = shell.trace();
  bool ended = false;
  for (std::size_t i = before; i < trace.size(); ++i) {
    ended = ended || trace[i].value("ev", "") == "window.web_process_ended";
    EXPECT_NE(trace[i].value("ev", ""), "window.navigate") << "reloaded: " << trace[i].dump();
  }
  EXPECT_TRUE(ended) << "the window saw its web process end";
}

TEST_F(Desktop, TheXServerEndingStopsTheChildrenLogsItAndEndsWithAFailure) {
  // An X server of this test's own: the shared one stays up for the other tests.
  const auto x_server = e2e::start_x_server();
  ASSERT_TRUE(x_server) << x_server.error();
  // The worker ignores SIGTERM: its group is killed at the deadline.
  shell.set_core_behaviour({{"worker", {{"ignore_term", true}}}});
  auto options = options_for(Backend::gtk, {.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}}});
  options.env["DISPLAY"] = x_server->display;
  shell.start(options);
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  // The worker records its run once it ignores SIGTERM.
  ASSERT_TRUE(e2e::eventually([&] { return !shell.core_runs("worker").empty(); }));
  ::kill(x_server->pid, SIGKILL);
  int status = 0;
  ::waitpid(x_server->pid, &status, 0);

  const auto code = shell.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_GT(*code, 0) << "an exit with a failure status, not a signal\n" << shell.stderr_text();
  // The cause first, then the children's stop as a quit stops them.
  const auto lines = shell.log_lines();
  const std::string log = e2e::read_file(shell.data_dir() / "log" / "desktop.log");
  const auto at = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.contains(part); });
  };
  const auto cause = at("quit: дисплей " + x_server->display + " пропал");
  const auto killed = at(" SIGKILL");
  const auto stopped = at("stopped");
  ASSERT_NE(cause, lines.end()) << log;
  ASSERT_NE(stopped, lines.end()) << log;
  EXPECT_TRUE(cause < killed && killed < stopped) << log;
  for (const auto& run : shell.core_records("runs"))
    EXPECT_TRUE(e2e::eventually([&] { return ::kill(-run["pgid"].get<pid_t>(), 0) != 0; }, 10s))
        << run.dump();
}

}  // namespace
}  // namespace shell::desktop_test
