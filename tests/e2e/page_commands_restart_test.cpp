// restart_app: the application restarts (the same process, its image replaced by exec) and opens the page's
// route first; the old children are stopped, new ones run, and the new image is the single instance.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "backends.h"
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

}  // namespace
}  // namespace shell::e2e
