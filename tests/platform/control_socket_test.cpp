/*
 * Runs a small application in a child process for each test and drives it through its control
 * socket with JSON lines. configure_app sets up one window with a navigation filter, a two-item
 * menu and a page command handler, and that handler records each command it receives as the page
 * event "handled". The tests check the replies and the child's trace: malformed requests change
 * nothing, refused commands never reach the handler, and replies given later from other threads
 * still arrive. They also check that preset dialog answers are used in order, and that navigation
 * and menu clicks obey the filter and the enabled state.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "app_harness.h"

namespace shell::platform::testing {
namespace {

using nlohmann::json;

// A small application: window "main" on the start-up page, commands "ping", "hold", "release", "ask", "pick"
// and "nothing" granted to it ("secret" is declared but not granted), and every handled command recorded as
// the page event "handled".
void configure_app(headless::HeadlessApp& app) {
  // The hook returns an error when window creation fails, so the application does not start half
  // set up.
  app.set_setup_hook([](App& app) -> std::expected<void, std::string> {
    // Six commands are granted; "secret" is declared in the configuration below but left out here,
    // so it is refused.
    app.add_capability(local_capability({"ping", "hold", "release", "ask", "pick", "nothing"}));
    WindowAttributes attributes{
        .label = "main", .url = "index.html", .title = "Test", .width = 800, .height = 600};
    // Any address containing "refuse" is blocked; the navigation test relies on this.
    attributes.navigation_filter = [](const std::string& url, NavigationTarget) {
      return url.find("refuse") == std::string::npos;
    };
    auto window = app.create_window(std::move(attributes));
    if (!window) return std::unexpected(window.error());
    app.set_menu(
        {MenuItem{.id = "go", .text = "Go"}, MenuItem{.id = "off", .text = "Off", .enabled = false}});
    return {};
  });
  // These are statics because the handler lambda captures nothing; "hold" stores its reply here
  // and "release" later calls it from another thread, hence the mutex.
  static std::mutex held_mutex;
  static std::function<void(PageReply)> held;
  app.set_page_command_handler([](App& app, PageCall call) {
    // The event is emitted before dispatch, so the trace records even "nothing", for which the
    // handler returns false.
    app.emit("handled", call.command);
    if (call.command == "ping")
      call.reply(json("pong"));
    else if (call.command == "hold") {
      std::lock_guard lock(held_mutex);
      // The reply is kept, not called, so the "hold" request stays unanswered until "release"
      // arrives.
      held = call.reply;
    } else if (call.command == "release") {
      // On a detached thread, the held call is answered first with "released", then the release
      // call itself with null.
      std::thread([reply = call.reply] {
        std::lock_guard lock(held_mutex);
        held(json("released"));
        reply(nullptr);
      }).detach();
    } else if (call.command == "ask") {
      // The dialog runs off the handler's thread; its answer comes from the answers preset through
      // the "dialogs" op.
      std::thread([&app, reply = call.reply] {
        auto answer = app.message_dialog({.title = "Q", .buttons = {"Yes", "No"}});
        reply(answer ? json(*answer) : json(nullptr));
      }).detach();
    } else if (call.command == "pick") {
      // Unlike "ask", "pick" shows its dialog and replies on the handler's own thread.
      auto answer = app.pick_dialog({.title = "P"});
      call.reply(answer ? json(answer->string()) : json(nullptr));
    } else {
      // Returning false makes the server answer "unknown command nothing", as the refusal test
      // expects.
      return false;
    }
    return true;
  });
}

class ControlSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a new child, which kill_app ends in TearDown.
    child_ = start_app(configure_app, {},
                       config_with_commands({"ping", "hold", "release", "ask", "pick", "nothing", "secret"}));
  }
  void TearDown() override { kill_app(child_); }
  ChildApp child_;
};

TEST_F(ControlSocket, AnswersMalformedAndUnknownRequestsWithoutChangingAnything) {
  ControlClient client(child_.socket);
  ASSERT_TRUE(client.connected());
  struct stat info {};
  ASSERT_EQ(::stat(child_.socket.c_str(), &info), 0);
  // The socket file must be readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The state and trace length are taken first, so the test can check that none of the bad lines
  // below change them.
  const json before = client.request({{"op", "state"}});
  ASSERT_EQ(before.value("ok", false), true) << before;
  const auto trace_before = read_trace(child_.trace).size();
  const json bad = {{"ok", false}, {"error", "bad request"}};
  const json unknown = {{"ok", false}, {"error", "unknown op"}};
  // Lines that fail to parse or carry wrong types or values get "bad request". A well-formed
  // request with an unrecognized op gets "unknown op".
  const std::vector<std::pair<std::string, json>> cases = {
      {"not json", bad},
      {"[1,2]", bad},
      {"{}", bad},
      {R"({"op":5})", bad},
      {R"({"op":"menu"})", bad},
      {R"({"op":"navigate","url":3})", bad},
      {R"({"op":"window","event":"explode"})", bad},
      {R"({"op":"dialogs","message":[-1]})", bad},
      {R"({"op":"invoke","cmd":"ping","args":[]})", bad},
      {R"({"op":"frobnicate"})", unknown},
      {R"({"op":"intent","action":"x"})", unknown},
  };
  // raw sends the line exactly as written, so text that is not JSON can reach the server.
  for (const auto& [line, expected] : cases) EXPECT_EQ(json::parse(client.raw(line)), expected) << line;
  EXPECT_EQ(client.request({{"op", "state"}}), before);
  EXPECT_EQ(read_trace(child_.trace).size(), trace_before);
}

TEST_F(ControlSocket, RefusedCommandsNeverReachTheHandler) {
  ControlClient client(child_.socket);
  EXPECT_EQ(client.request({{"op", "invoke"}, {"cmd", "ping"}}), json({{"ok", true}, {"value", "pong"}}));
  // These are refused for a foreign origin, for a command that is not granted, and for a window
  // that does not exist.
  const json refused[] = {
      client.request({{"op", "invoke"}, {"cmd", "ping"}, {"origin", "http://127.0.0.1:9/"}}),
      client.request({{"op", "invoke"}, {"cmd", "secret"}}),
      client.request({{"op", "invoke"}, {"cmd", "ping"}, {"window", "other"}}),
  };
  for (const auto& reply : refused) EXPECT_EQ(reply.value("ok", true), false) << reply;
  // The offset 0 from rfind means the error message begins with this text.
  EXPECT_EQ(refused[1]["error"].get<std::string>().rfind("secret not allowed", 0), 0u) << refused[1];
  EXPECT_EQ(client.request({{"op", "invoke"}, {"cmd", "nothing"}}),
            json({{"ok", false}, {"error", "unknown command nothing"}}));
  // Only "ping" and "nothing" reached the handler.
  ASSERT_EQ(client.request({{"op", "state"}}).value("ok", false), true);
  // Two handled records prove that none of the refused requests reached the handler.
  const auto handled = records_named(read_trace(child_.trace), "page.event");
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0]["payload"], "ping");
  EXPECT_EQ(handled[1]["payload"], "nothing");
}

TEST_F(ControlSocket, ALaterAnswerFromAnotherThreadReachesTheWaitingRequest) {
  ControlClient waiting(child_.socket);
  ControlClient other(child_.socket);
  ASSERT_EQ(other.request({{"op", "state"}}).value("ok", false), true);
  json held_reply;
  // This thread blocks inside the request until "release" answers the held call.
  std::thread holder([&] { held_reply = waiting.request({{"op", "invoke"}, {"cmd", "hold"}}); });
  // The loop keeps serving while "hold" waits: poll until the handler has taken the call.
  for (int i = 0; i < 2000; ++i) {
    // Each state request answered while "hold" waits shows that the loop is still serving.
    if (!records_named(read_trace(child_.trace), "page.event").empty()) break;
    ASSERT_EQ(other.request({{"op", "state"}}).value("ok", false), true);
  }
  EXPECT_EQ(other.request({{"op", "invoke"}, {"cmd", "release"}}), json({{"ok", true}, {"value", nullptr}}));
  holder.join();
  EXPECT_EQ(held_reply, json({{"ok", true}, {"value", "released"}}));
}

TEST_F(ControlSocket, PresetDialogAnswersAreUsedInOrderThenDialogsAreDismissed) {
  ControlClient client(child_.socket);
  // Two message answers and one pick answer are given, plus a null for each.
  ASSERT_EQ(client.request({{"op", "dialogs"}, {"message", {1, nullptr, 5}}, {"pick", {"/a", nullptr}}}),
            json({{"ok", true}}));
  // 5 is out of range for a two-button dialog and yields null; once the answers run out, dialogs
  // are dismissed and also yield null.
  const json expected_messages[] = {1, nullptr, nullptr /* out of range */, nullptr /* none left */};
  for (const auto& expected : expected_messages)
    EXPECT_EQ(client.request({{"op", "invoke"}, {"cmd", "ask"}})["value"], expected);
  const json expected_picks[] = {"/a", nullptr, nullptr};
  for (const auto& expected : expected_picks)
    EXPECT_EQ(client.request({{"op", "invoke"}, {"cmd", "pick"}})["value"], expected);
  // All four message dialogs are traced, including the two that got null.
  EXPECT_EQ(records_named(read_trace(child_.trace), "dialog.message").size(), 4u);
}

TEST_F(ControlSocket, NavigationRunsTheFilterAndResolvesAgainstThePage) {
  ControlClient client(child_.socket);
  // The filter refuses the address, and it is traced as refused rather than navigated.
  EXPECT_EQ(client.request({{"op", "navigate"}, {"url", "http://127.0.0.1:1/refuse"}}),
            json({{"allowed", false}}));
  EXPECT_EQ(client.request({{"op", "navigate"}, {"url", "retry"}}), json({{"allowed", true}}));
  EXPECT_EQ(client.request({{"op", "state"}})["window"]["url"], "app://localhost/retry");
  const auto trace = read_trace(child_.trace);
  EXPECT_EQ(records_named(trace, "window.create").at(0)["url"], "app://localhost/index.html");
  EXPECT_EQ(records_named(trace, "window.refused").at(0)["url"], "http://127.0.0.1:1/refuse");
  EXPECT_EQ(records_named(trace, "window.navigate").at(0)["url"], "app://localhost/retry");
}

TEST_F(ControlSocket, OnlyEnabledMenuItemsCanBeClicked) {
  ControlClient client(child_.socket);
  EXPECT_EQ(client.request({{"op", "menu"}, {"id", "go"}}), json({{"ok", true}}));
  EXPECT_EQ(client.request({{"op", "menu"}, {"id", "off"}}).value("ok", true), false);
  EXPECT_EQ(client.request({{"op", "menu"}, {"id", "missing"}}).value("ok", true), false);
}

}  // namespace
}  // namespace shell::platform::testing
