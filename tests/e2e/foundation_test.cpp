// The executable as a whole: entry modes, the headless window model and the control socket contract.

#include <gtest/gtest.h>

#include <regex>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

E2E_ON_EACH_BACKEND(EntryModes);

TEST_P(EntryModes, CheckIntentsAsFirstArgumentPrintsTheCountsAndExits) {
  const auto [status, out] = run_to_end({"--check-intents"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "intents: 5/5\n");
}

TEST_P(EntryModes, CheckIntentsInSecondPlaceStartsTheApplication) {
  Shell shell;
  shell.start({.args = {"--hidden", "--check-intents"}});
  const auto state = shell.request({{"op", "state"}});
  EXPECT_TRUE(state.contains("window")) << state.dump();
  EXPECT_EQ(shell.stdout_text().find("intents:"), std::string::npos);
}

class Running : public OnEachBackend {
 protected:
  void SetUp() override {
    OnEachBackend::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shell.start();
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  Shell shell;
};
INSTANTIATE_TEST_SUITE_P(Backends, Running, each_backend(), backend_name);

TEST_P(Running, CreatesTheMainWindowOnTheEmbeddedStartupPage) {
  const auto created = shell.wait_trace_ev("window.create");
  EXPECT_EQ(created->value("label", ""), "main");
  const auto state = shell.request({{"op", "state"}});
  EXPECT_EQ(state["window"]["url"], "app://localhost/index.html") << state.dump();
  EXPECT_EQ(state["window"]["visible"], true);
}

TEST_P(Running, LogsTheStartLineInTheLogFormat) {
  ASSERT_TRUE(shell.wait_log("start "));
  const auto raw = read_file(shell.data_dir() / "log" / "desktop.log");
  const std::regex start_line(
      R"((^|\n)\d+ start 0\.10\.4 port=\d+ app=\S+/resources/app relay=false proxy=false test=true hidden=false\n)");
  EXPECT_TRUE(std::regex_search(raw, start_line)) << raw;
}

TEST_P(Running, AnswersBadRequestsWithAnErrorAndChangesNothing) {
  // The state moves by itself until the start is over: the first core page loads, the focus setup gives the
  // window comes (on the desktop from the X server, a moment later), and the status poller's first look at
  // the core, some seconds after "ready", ends with the Dock's count. Compared before that, the states would
  // differ by what the shell did meanwhile.
  ASSERT_TRUE(shell.wait_core_page());
  if (GetParam() == Backend::gtk)
    ASSERT_TRUE(shell.wait_trace([](const Json& e) {
      return e.value("ev", "") == "window.loaded" && e.value("url", "").starts_with("http://127.0.0.1:");
    }));
  ASSERT_TRUE(shell.wait_trace_ev("dock.badge"));
  ASSERT_TRUE(eventually([&] { return shell.request({{"op", "state"}})["window"]["focused"] == true; }));
  const auto before = shell.request({{"op", "state"}});
  for (const std::string line : {"not json", "[1,2]", R"({"op":42})", R"({"nop":"state"})"}) {
    const auto reply = Json::parse(shell.request_raw(line));
    EXPECT_EQ(reply["ok"], false) << line;
  }
  EXPECT_EQ(shell.request({{"op", "teleport"}}), Json::parse(R"({"ok":false,"error":"unknown op"})"));
  EXPECT_EQ(shell.request({{"op", "state"}}), before);
}

TEST_P(Running, RefusesPageCommandsWithoutPermissionOrHandler) {
  const auto state = shell.request({{"op", "state"}});
  struct Case {
    std::string cmd, origin;
  };
  const Case cases[] = {
      {"pick_backup", "app://localhost/index.html"},      // declared, granted nowhere
      {"dialog|open", "app://localhost/index.html"},      // a framework service
      {"set_pref", "http://localhost:1/app/settings"},    // another origin
      {"no_such_command", "app://localhost/index.html"},  // unknown
  };
  for (const auto& c : cases) {
    const auto reply =
        shell.request({{"op", "invoke"}, {"cmd", c.cmd}, {"args", Json::object()}, {"origin", c.origin}});
    EXPECT_EQ(reply["ok"], false) << c.cmd << " " << reply.dump();
  }
}

TEST_P(Running, EndsThroughTheControlSocket) {
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
}

}  // namespace
}  // namespace shell::e2e
