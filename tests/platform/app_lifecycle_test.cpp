/*
 * Black-box tests of the headless application's life cycle. Each forks a child through start_app,
 * drives it with control operations (invoke, system_quit, state) or a signal, then checks its wait
 * status, its stderr or its trace. recording_handler writes each run event into the trace as page
 * event "run", and run_kinds reads their kinds back in order. Each test removes its child's folder
 * itself after wait_for_exit, since it does not use kill_app.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "../support/eventually.h"
#include "app_harness.h"

namespace shell::platform::testing {
namespace {

using nlohmann::json;

// Records every run event in the trace as the page event "run" with its kind and code.
RunEventHandler recording_handler(bool prevent_uncoded_exit = false) {
  // The names are indexed by the kind's enum value, so their order must follow RunEventKind's.
  return [prevent_uncoded_exit](App& app, RunEvent& event) {
    static const char* names[] = {"ready", "exit_requested", "exit", "opened", "reopen"};
    app.emit("run", {{"kind", names[static_cast<int>(event.kind)]},
                     {"code", event.exit_code ? json(*event.exit_code) : json(nullptr)}});
    // Only an exit request without a code is prevented; an exit that carries a code goes on.
    if (prevent_uncoded_exit && event.kind == RunEventKind::exit_requested && !event.exit_code)
      event.prevent_exit();
  };
}

std::vector<std::string> run_kinds(const std::vector<json>& trace) {
  std::vector<std::string> kinds;
  for (const auto& record : records_named(trace, "page.event"))
    if (record["event"] == "run") kinds.push_back(record["payload"]["kind"]);
  return kinds;
}

// Starts an app whose run handler records run events; `commands` answer page calls through `on_command`.
ChildApp start_recording_app(std::function<void(App&, const std::string&)> on_command,
                             std::function<void(headless::HeadlessApp&)> more = {}) {
  // Setup grants "do" to window "main" and creates that window. Each page call passes its "what"
  // argument to on_command and then replies null.
  return start_app(
      [on_command, more](headless::HeadlessApp& app) {
        app.set_setup_hook([](App& app) -> std::expected<void, std::string> {
          app.add_capability(local_capability({"do"}));
          auto window =
              app.create_window({.label = "main", .url = "index.html", .width = 1280, .height = 860});
          if (!window) return std::unexpected(window.error());
          return {};
        });
        app.set_page_command_handler([on_command](App& app, PageCall call) {
          on_command(app, call.args.value("what", ""));
          call.reply(nullptr);
          return true;
        });
        if (more) more(app);
      },
      {}, config_with_commands({"do"}), recording_handler());
}

TEST(HeadlessLifecycle, ExitAsksFirstThenEndsTheLoopWithTheCode) {
  // An exit with code 3, asked for from inside a page call.
  auto child = start_recording_app([](App& app, const std::string&) { app.exit(3); });
  ControlClient client(child.socket);
  client.request({{"op", "invoke"}, {"cmd", "do"}});
  const int status = wait_for_exit(child.pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const auto trace = read_trace(child.trace);
  // The exit passes through exit_requested before the loop ends, and the trace ends with app.exit
  // carrying the code.
  EXPECT_EQ(run_kinds(trace), (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  EXPECT_EQ(trace.back(), json({{"ev", "app.exit"}, {"code", 3}}));
  std::filesystem::remove_all(child.dir);
}

TEST(HeadlessLifecycle, TerminateAnsweredLaterEndsOnlyWhenReplied) {
  auto child =
      start_recording_app([](App& app, const std::string&) { app.reply_terminate(); },
                          [](headless::HeadlessApp& app) { app.intercept_terminate([] { return false; }); });
  ControlClient client(child.socket);
  EXPECT_EQ(client.request({{"op", "system_quit"}}), json({{"answer", "later"}}));
  // A signal is the same request: answered later again, and the loop keeps serving.
  ::kill(child.pid, SIGTERM);
  // A reply to state shows the loop still runs after the signal.
  EXPECT_EQ(client.request({{"op", "state"}}).value("ok", false), true);
  client.request({{"op", "invoke"}, {"cmd", "do"}});
  const int status = wait_for_exit(child.pid);
  ASSERT_TRUE(WIFEXITED(status));
  // A terminate answered later ends with code 0.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_trace(child.trace).back()["ev"], "app.exit");
  std::filesystem::remove_all(child.dir);
}

TEST(HeadlessLifecycle, SigtermWithoutInterceptionAsksToExitAndEndsWithZero) {
  auto child = start_recording_app([](App&, const std::string&) {});
  ControlClient client(child.socket);
  ASSERT_EQ(client.request({{"op", "state"}}).value("ok", false), true);
  ::kill(child.pid, SIGTERM);
  const int status = wait_for_exit(child.pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(run_kinds(read_trace(child.trace)),
            (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  std::filesystem::remove_all(child.dir);
}

TEST(HeadlessLifecycle, FailedSetupPrintsItsErrorAndEndsAsAFatalError) {
  auto child = start_app([](headless::HeadlessApp& app) {
    app.set_setup_hook([](App&) -> std::expected<void, std::string> { return std::unexpected("boom"); });
  });
  const int status = wait_for_exit(child.pid);
  // A failed setup aborts the process instead of returning an exit code.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  std::ifstream err(child.stderr_file);
  std::stringstream text;
  text << err.rdbuf();
  // rfind at position 0 checks that stderr begins with the message.
  EXPECT_EQ(text.str().rfind("Failed to setup app: boom\n", 0), 0u) << text.str();
  std::filesystem::remove_all(child.dir);
}

TEST(HeadlessLifecycle, WindowGeometryIsRestoredAtCreationAndSavedAtTheEnd) {
  const auto dir = make_temp_dir();
  const auto state_file = dir / "window-state.json";
  {
    std::ofstream out(state_file);
    // The saved size for "main" must override the 1280 by 860 that the window asks for. The
    // "other" entry has to survive the save.
    out << R"({"main":{"width":1000,"height":700,"x":5,"y":6,"maximized":true,"fullscreen":false,"decorated":true},)"
        << R"("other":{"width":1}})";
  }
  auto child = start_app(
      [](headless::HeadlessApp& app) {
        app.set_setup_hook([](App& app) -> std::expected<void, std::string> {
          auto window =
              app.create_window({.label = "main", .url = "index.html", .width = 1280, .height = 860});
          if (!window) return std::unexpected(window.error());
          // Exiting straight from setup makes the window's geometry be saved at once.
          app.exit(0);
          return {};
        });
      },
      Services{.window_state_file = state_file});
  const int status = wait_for_exit(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto created = records_named(read_trace(child.trace), "window.create").at(0);
  EXPECT_EQ(created["width"], 1000);
  EXPECT_EQ(created["height"], 700);
  std::ifstream in(state_file);
  const auto saved = json::parse(in);
  // The saved numbers are written back as floating point.
  EXPECT_EQ(saved["main"], json::parse(R"({"width":1000.0,"height":700.0,"x":5.0,"y":6.0,"maximized":true,)"
                                       R"("fullscreen":false,"decorated":true})"));
  // Entries of windows that were not open are kept in the file.
  EXPECT_TRUE(saved.contains("other"));
  std::filesystem::remove_all(child.dir);
  std::filesystem::remove_all(dir);
}

TEST(HeadlessLifecycle, ATerminateRequestWhileTheApplicationEndsIsAnsweredNow) {
  // The marker goes in a fresh folder, so its existence is the only signal to the handler.
  const auto marker = make_temp_dir() / "go-on";
  auto child = start_app(
      [](headless::HeadlessApp& app) {
        app.set_setup_hook([](App& app) -> std::expected<void, std::string> {
          app.exit(0);
          return {};
        });
      },
      {}, {},
      [marker](App& app, RunEvent& event) {
        if (event.kind != RunEventKind::exit) return;
        // Ends as slowly as stopping children would, until the test lets it go on.
        app.emit("ending", nullptr);
        // Blocks the exit event until the marker file appears.
        shell::testing::eventually([&] { return std::filesystem::exists(marker); });
      });
  ControlClient client(child.socket);
  // The only page event this app emits is "ending", so its presence means the exit handler has
  // started and is blocked.
  shell::testing::eventually([&] { return !records_named(read_trace(child.trace), "page.event").empty(); });
  // A terminate request while the application is already ending is answered "now".
  EXPECT_EQ(client.request({{"op", "system_quit"}}), json({{"answer", "now"}}));
  // Creating the marker releases the handler so the process can end.
  std::ofstream(marker).put('1');
  const int status = wait_for_exit(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(child.dir);
  std::filesystem::remove_all(marker.parent_path());
}

}  // namespace
}  // namespace shell::platform::testing
