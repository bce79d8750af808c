// The check of who listens on the core's port where the kernel's socket diagnostics cannot be used (a seccomp
// filter, a confinement profile, a kernel without inet_diag): a preloaded stand-in fails them, and
// /proc/net/tcp with them where a test says so. Also what the shell asks of the kernel when it can.

#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"

namespace shell::e2e {
namespace {

const std::string UNCHECKED_LOG = "serve: не могу проверить, чей порт: ";
const std::string UNCHECKED_STAGE = "Brevanto не может проверить, чей порт";

ShellOptions preloaded(std::map<std::string, std::string> env) {
  env["LD_PRELOAD"] = BREVANTO_SOCK_DIAG_STAND_IN;
  return {.env = std::move(env)};
}

// The first of the start-up's ends in the log: "ready", the port's time-out or the unchecked port; empty when
// none came within the wait.
std::string startup_end(const Shell& shell) {
  const std::string ends[] = {"ready", "serve: порт не ответил за 30 с", UNCHECKED_LOG};
  std::string end;
  eventually([&] {
    for (const auto& line : shell.log_lines())
      for (const auto& part : ends)
        if (line.starts_with(part)) {
          end = part;
          return true;
        }
    return false;
  });
  return end;
}

std::size_t error_stages(const Shell& shell, const std::string& part) {
  std::size_t n = 0;
  for (const auto& e : shell.trace()) {
    const std::string js = e.value("js", "");
    n += e.value("ev", "") == "window.eval" && js.find("\"error\"") != std::string::npos &&
         js.find(part) != std::string::npos;
  }
  return n;
}

class SocketDiagnosticsFail : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Failures, SocketDiagnosticsFail,
                         ::testing::Values("EPROTONOSUPPORT", "EACCES", "ENOENT"),
                         [](const auto& info) { return std::string(info.param); });

bool status_shown(const Shell& shell, const std::string& text) {
  return shell
      .wait_trace([&](const Json& e) {
        return e.value("ev", "") == "tray.item" && e.value("id", "") == "status" &&
               e.value("text", "") == text;
      })
      .has_value();
}

// A status reply that only the HTTP request brings: the status command fails.
const Json STATUS_OVER_HTTP_ONLY = {
    {"status", {{"exit", 1}}}, {"status_reply", {{"pending", 5}, {"errors", {1}}, {"errorText", "Сеть"}}}};

// The socket refused, or the kernel's answer an error: the owners come from /proc, the shell becomes ready,
// the user's navigations and the core page's commands are served, and the status request is sent.
TEST_P(SocketDiagnosticsFail, TheShellReadsTheOwnersFromProcAndBecomesReady) {
  Shell shell;
  shell.set_core_behaviour(STATUS_OVER_HTTP_ONLY);
  // Mildly scaled: the port's first wait stays above what a loaded machine needs.
  shell.start(preloaded({{"STAND_IN_SOCK_DIAG", GetParam()}, {"BREVANTO_DESKTOP_TIME_SCALE", "0.5"}}));
  ASSERT_EQ(startup_end(shell), "ready") << shell.stderr_text();
  EXPECT_EQ(shell.wait_core_page(), "/");
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", shell.core_origin() + "/app/settings"}})["allowed"],
            true);
  const auto app_info = shell.request({{"op", "invoke"},
                                       {"cmd", "app_info"},
                                       {"args", Json::object()},
                                       {"origin", shell.core_origin() + "/"}});
  EXPECT_EQ(app_info["ok"], true) << app_info;
  EXPECT_TRUE(status_shown(shell, "Нужна помощь: Сеть"));
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Neither source can be read: the log names both causes once, the error stage shows them with the retry
// button, and shows them again after a retry; the port's time-out is not claimed.
TEST(SocketDiagnosticsAndProcFail, TheErrorStageNamesTheCauseAndKeepsTheRetry) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start(preloaded({{"STAND_IN_SOCK_DIAG", "EPROTONOSUPPORT"}, {"STAND_IN_PROC_NET", "EACCES"}}));
  ASSERT_EQ(startup_end(shell), UNCHECKED_LOG) << shell.stderr_text();
  const auto line = shell.wait_log(UNCHECKED_LOG);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("Protocol not supported"), std::string::npos) << *line;
  EXPECT_NE(line->find("/proc/net/tcp6: Permission denied"), std::string::npos) << *line;
  ASSERT_TRUE(eventually([&] { return error_stages(shell, UNCHECKED_STAGE) == 1; })) << "no error stage";
  EXPECT_EQ(error_stages(shell, "Protocol not supported"), 1u);
  EXPECT_EQ(error_stages(shell, "Попробовать снова"), 1u);

  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", "app://localhost/retry"}})["allowed"], false);
  EXPECT_TRUE(shell.wait_log("serve: «Повторить» — перезапускаю"));
  EXPECT_TRUE(eventually([&] { return error_stages(shell, UNCHECKED_STAGE) == 2; }))
      << "the retry's error stage";
  std::size_t logged = 0;
  for (const auto& log_line : shell.log_lines()) {
    logged += log_line.starts_with(UNCHECKED_LOG);
    EXPECT_NE(log_line, "serve: порт не ответил за 30 с");
    EXPECT_NE(log_line, "ready");
  }
  EXPECT_EQ(logged, 1u);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Neither source can be read while the user's own serve listens: a page command of the core's origin is
// refused saying that the port's owner cannot be checked, and why; not that another user listens.
TEST(SocketDiagnosticsAndProcFail, APageCommandIsRefusedSayingTheOwnerCannotBeChecked) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start(preloaded({{"STAND_IN_SOCK_DIAG", "EPROTONOSUPPORT"}, {"STAND_IN_PROC_NET", "EACCES"}}));
  ASSERT_EQ(startup_end(shell), UNCHECKED_LOG) << shell.stderr_text();
  const std::string origin = shell.core_origin() + "/";
  const auto reply =
      shell.request({{"op", "invoke"}, {"cmd", "app_info"}, {"args", Json::object()}, {"origin", origin}});
  EXPECT_EQ(reply["ok"], false) << reply;
  const std::string error = reply.value("error", "");
  EXPECT_TRUE(
      error.starts_with("app_info not allowed at " + origin + ": the owner of its port cannot be checked: "))
      << error;
  EXPECT_NE(error.find("Protocol not supported"), std::string::npos) << error;
  EXPECT_NE(error.find("/proc/net/tcp6: Permission denied"), std::string::npos) << error;
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// The status request asks the kernel for its one connection by both ends (an exact lookup, no dump) and,
// before the core accepts it, for the port's listeners only: never for every socket on the port.
TEST(PortOwnerQueries, TheStatusRequestLooksUpItsConnectionAndDumpsOnlyListeners) {
  Shell shell;
  shell.set_core_behaviour(STATUS_OVER_HTTP_ONLY);
  const auto record = shell.root() / "sock-diag-requests.txt";
  shell.start(
      preloaded({{"STAND_IN_SOCK_DIAG_RECORD", record.string()}, {"BREVANTO_DESKTOP_TIME_SCALE", "0.2"}}));
  ASSERT_TRUE(status_shown(shell, "Нужна помощь: Сеть")) << shell.stderr_text();
  std::istringstream requests(read_file(record));
  std::size_t exact = 0;
  for (std::string request; std::getline(requests, request);) {
    if (request == "exact")
      ++exact;
    else
      EXPECT_EQ(request, "dump 400") << "a dump of other states than LISTEN";
  }
  EXPECT_GE(exact, 1u);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

}  // namespace
}  // namespace shell::e2e
