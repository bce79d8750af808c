// restart_app: the application restarts (the same process, its image replaced by exec) and opens the page's
// route first; the old children are stopped, new ones run, and the new image is the single instance.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <vector>

#include "backends.h"
#include "open_files.h"
#include "page_commands_support.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The route of the first core page navigated to after the restart.
std::optional<std::string> first_page_after_restart(const Shell& shell, const std::string& origin) {
  bool restarted = false;
  for (const auto& event : shell.trace()) {
    if (event["ev"] == "app.restart") restarted = true;
    if (!restarted || event["ev"] != "window.navigate") continue;
    const std::string url = event.value("url", "");
    if (url.starts_with(origin)) return url.substr(origin.size());
  }
  return std::nullopt;
}

// A process by its pid and start time, so that a reused pid is not taken for it.
struct Process {
  pid_t pid = 0;
  std::string state;
  std::string started;
  bool operator==(const Process& other) const { return pid == other.pid && started == other.started; }
};

// The processes whose parent is `parent`, zombies included, read from /proc.
std::vector<Process> children_of(pid_t parent) {
  std::vector<Process> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the command: state, parent, and the start time as the 20th field.
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 20 || values[1] != std::to_string(parent)) continue;
    children.push_back({static_cast<pid_t>(std::stol(name)), values[0], values[19]});
  }
  return children;
}

std::string listing(const std::vector<Process>& processes) {
  std::string text;
  for (const auto& process : processes)
    text += " " + std::to_string(process.pid) + " (" + command_name(process.pid) + ", " + process.state + ")";
  return text;
}

// True once a page of the core has been navigated to after the `restarts`-th restart.
bool core_page_after_restart(const Shell& shell, int restarts) {
  int seen = 0;
  for (const auto& event : shell.trace()) {
    if (event["ev"] == "app.restart") ++seen;
    if (seen == restarts && event["ev"] == "window.navigate" &&
        event.value("url", "").starts_with("http://127.0.0.1:"))
      return true;
  }
  return false;
}

E2E_ON_EACH_BACKEND(PageRestart);

TEST_P(PageRestart, ComesBackOnTheRouteWithNewChildrenAndTheInstanceClaim) {
  Shell shell;
  const auto data = shell.root() / "home" / ".local" / "share" / BREVANTO_IDENTIFIER;
  const std::map<std::string, std::string> env = {{"BREVANTO_DESKTOP_DATA_DIR", UNSET_ENV},
                                                  {"LANGUAGE", "ru"}};
  shell.set_core_behaviour(Json::object());
  fs::create_directories(data);
  shell.start({.env = env, .data_dir = data});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return recorded_children(data).size() >= 2; }));
  const auto old_children = recorded_children(data);
  const pid_t pid = shell.pid();

  const std::string port = std::to_string(shell.core_port());
  const auto reply = shell.request({{"op", "invoke"},
                                    {"cmd", "restart_app"},
                                    {"args", {{"path", "/app/settings"}}},
                                    {"origin", "http://127.0.0.1:" + port + "/"}});
  ASSERT_EQ(reply, ok_reply());
  ASSERT_TRUE(shell.wait_log("restart: по просьбе страницы, затем /app/settings"));

  ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
  EXPECT_EQ(shell.pid(), pid);
  EXPECT_FALSE(shell.wait_exit(100ms)) << "the same process goes on, its image replaced";
  const std::string new_port = std::to_string(shell.core_port());
  ASSERT_TRUE(eventually(
      [&] { return first_page_after_restart(shell, "http://127.0.0.1:" + new_port).has_value(); }));
  EXPECT_EQ(first_page_after_restart(shell, "http://127.0.0.1:" + new_port), "/app/settings");
  EXPECT_FALSE(fs::exists(data / "open-after-restart.txt"));

  for (const pid_t child : old_children) EXPECT_FALSE(alive(child)) << child << " outlived the restart";
  ASSERT_TRUE(eventually([&] { return recorded_children(data).size() >= 2; }));
  for (const pid_t child : recorded_children(data)) {
    EXPECT_TRUE(alive(child)) << child;
    EXPECT_EQ(std::count(old_children.begin(), old_children.end(), child), 0) << child << " is an old child";
  }
  const auto lines = shell.log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "stopped"), 1) << "the children were stopped once";

  // The new image holds the instance: a second launch hands its link over and ends.
  Shell second;
  second.start({.args = {"brevanto://open/waiting"},
                .env = {{"BREVANTO_DESKTOP_DATA_DIR", UNSET_ENV},
                        {"HOME", (shell.root() / "home").string()},
                        {"XDG_DATA_HOME", (shell.root() / "home" / ".local" / "share").string()},
                        {"XDG_CONFIG_HOME", (shell.root() / "home" / ".config").string()},
                        {"XDG_RUNTIME_DIR", (shell.root() / "run").string()}}});
  EXPECT_EQ(second.wait_exit(30s), 0) << second.stderr_text();
  EXPECT_TRUE(shell.wait_trace([](const Json& event) {
    return event["ev"] == "window.navigate" && event.value("url", "").ends_with("/?view=awaiting_me");
  }));
}

// Each image of the process starts with the standard streams and no child of the one before: the web view's
// helper processes are ended and reaped before the exec, and no descriptor of the old image survives it.
TEST_P(PageRestart, LeavesTheNewImageNoDescriptorAndNoChildOfTheOldOne) {
  PageShell page;
  Shell& shell = page.shell;
  const pid_t pid = shell.pid();
  ASSERT_TRUE(shell.wait_core_page());
  for (int restart = 1; restart <= 3; ++restart) {
    const auto old_children = children_of(pid);
    // What the old image holds, compared by identity: the new one opens files of its own, some of them
    // (WebKit's memory monitor's) only a while after it starts.
    const auto old_files = OpenFiles::of(pid);
    ASSERT_TRUE(old_files) << old_files.error();
    ASSERT_EQ(page.invoke("restart_app"), ok_reply());
    ASSERT_TRUE(shell.wait_log_count("ready", restart + 1)) << shell.stderr_text();
    shell.disconnect();
    page.origin = shell.core_origin();
    ASSERT_TRUE(eventually([&] { return core_page_after_restart(shell, restart); })) << shell.stderr_text();
    const auto outlived = [&] {
      std::vector<Process> old;
      for (const auto& child : children_of(pid))
        if (std::count(old_children.begin(), old_children.end(), child) > 0) old.push_back(child);
      return old;
    };
    EXPECT_TRUE(eventually([&] { return outlived().empty(); }, 20s))
        << "children of the old image after restart " << restart << ":" << listing(outlived());
    const auto still_open = old_files->still_open_in(pid);
    ASSERT_TRUE(still_open) << still_open.error();
    EXPECT_EQ(*still_open, std::vector<std::string>{})
        << "descriptors of the old image after restart " << restart;
  }
}

// The launch report falls due while a restart stops the children (the stop held open by a poll that does not
// end): it starts no command, which would outlive the stop and be handed to the new image, and says so.
TEST_P(PageRestart, StartsNoCoreCommandOnceItHasBegun) {
  Shell shell;
  shell.set_core_behaviour({{"notify", {{"sleep_ms", -1}}}});
  shell.start({.env = {{"LANGUAGE", "ru"}, {"TMPDIR", (shell.root() / "tmp").string()}}});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const auto ready_seen = std::chrono::steady_clock::now();
  const pid_t pid = shell.pid();
  // Unscaled, the report falls due 5 s after "ready"; the restart's stop begins 0.3 s after the request and
  // waits 5 s for the poll before it ends it. The poll's log file is opened as it starts, before `php` has.
  ASSERT_TRUE(eventually([&] { return fs::exists(shell.data_dir() / "log" / "notify.log"); }));
  const auto old_children = children_of(pid);
  ASSERT_EQ(shell.request({{"op", "invoke"},
                           {"cmd", "restart_app"},
                           {"args", Json::object()},
                           {"origin", shell.core_origin() + "/app/settings"}}),
            ok_reply());
  // Durations cannot be stretched beyond their values: a machine too busy to answer the restart well before
  // the report falls due cannot stage the case (the report then ran before the stop, which is allowed).
  if (std::chrono::steady_clock::now() - ready_seen > 4s)
    GTEST_SKIP() << "the restart was answered too late to overlap the launch report";

  EXPECT_TRUE(shell.wait_log("event app_launch: не запущена: идёт выход или перезапуск"))
      << "the launch report fell due before the restart began, or started its command";
  const auto events = shell.core_records("events");
  EXPECT_TRUE(std::ranges::none_of(events, [](const Json& event) { return event["name"] == "app_launch"; }))
      << ::testing::PrintToString(events);
  shell.set_core_behaviour(Json::object());  // the new image's polls end

  ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
  const auto outlived = [&] {
    std::vector<Process> old;
    for (const auto& child : children_of(pid))
      if (std::ranges::count(old_children, child) > 0 || child.state == "Z") old.push_back(child);
    return old;
  };
  EXPECT_TRUE(eventually([&] { return outlived().empty(); }, 20s))
      << "children of the old image:" << listing(outlived());
}

}  // namespace
}  // namespace shell::e2e
