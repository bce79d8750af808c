// The shared base's page-call dispatch and the control socket's table of operations, without a loop or a
// socket: the fake application runs main-thread work at once.

#include <gtest/gtest.h>

#include "../support/fake_app.h"
#include "app_harness.h"
#include "platform/control/control_ops.h"

namespace shell::platform::testing {
namespace {

using nlohmann::json;

// The main window may call "ping" from the origin http://127.0.0.1:4321 too; the handler answers "pong".
void answer_ping_from_loopback(ui::testing::FakeApp& app) {
  app.add_main_window();
  auto capability = local_capability({"ping"});
  capability.remote_origins = {"http://127.0.0.1:4321"};
  app.add_capability(capability);
  app.set_page_command_handler([](App&, PageCall call) {
    call.reply(json("pong"));
    return true;
  });
}

TEST(AppBase, APageCallIsCheckedThenHandledAndAnsweredExactlyOnce) {
  ui::testing::FakeApp app(config_with_commands({"ping", "twice", "secret"}));
  app.add_main_window();
  app.add_capability(local_capability({"ping", "twice"}));
  std::vector<std::string> handled;
  app.set_page_command_handler([&](App&, PageCall call) {
    handled.push_back(call.command);
    if (call.command == "ping") call.reply(json("pong"));
    if (call.command == "twice") {
      call.reply(json(1));
      call.reply(json(2));
    }
    return call.command != "twice";  // answered, then said "unknown": the first answer stands
  });
  struct Case {
    std::string command, label;
    PageReply expected;
  };
  const std::string page = std::string(LOCAL_ORIGIN) + "/index.html";
  const std::vector<Case> cases = {
      {"ping", "main", json("pong")},
      {"twice", "main", json(1)},
      {"secret", "main", std::unexpected("secret not allowed on window \"main\" at " + page)},
      {"ping", "other", std::unexpected("no window other")},
  };
  for (const auto& c : cases) {
    std::vector<PageReply> replies;
    app.dispatch_page_call(c.command, json::object(), c.label, page,
                           [&](PageReply reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(replies.size(), 1u) << c.command;
    EXPECT_EQ(replies[0], c.expected) << c.command;
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"ping", "twice"})) << "refused calls never reach the handler";
}

// Another user may hold a loopback port while its server is down: a page of that origin is obeyed only while
// the port's listener is this user's.
TEST(AppBase, APageOfALoopbackOriginIsObeyedOnlyWhileThePortsListenerIsTheUsers) {
  ui::testing::FakeApp app(config_with_commands({"ping"}));
  answer_ping_from_loopback(app);
  const std::string core_page = "http://127.0.0.1:4321/app/settings";
  const std::string local_page = std::string(LOCAL_ORIGIN) + "/index.html";
  for (const bool own : {true, false}) {
    app.loopback_listener_own = own;
    for (const auto& page : {core_page, local_page}) {
      std::optional<PageReply> reply;
      app.dispatch_page_call("ping", json::object(), "main", page,
                             [&](PageReply r) { reply = std::move(r); });
      ASSERT_TRUE(reply) << page;
      EXPECT_EQ(reply->has_value(), own || page == local_page) << page << " own: " << own;
    }
  }
}

// Each answer of the port's owner check gives its own refusal; one that cannot be told says so, with why.
TEST(AppBase, APageOfALoopbackOriginIsRefusedWithWhatTheOwnerCheckFound) {
  ui::testing::FakeApp app(config_with_commands({"ping"}));
  answer_ping_from_loopback(app);
  const std::string page = "http://127.0.0.1:4321/app/settings";
  const std::string prefix = "ping not allowed at " + page + ": ";
  const std::string cause = "netlink: Protocol not supported (os error 93); /proc/net/tcp: Permission denied";
  const struct {
    std::string unknown_cause;
    bool nobody, own;
    PageReply expected;
  } cases[] = {
      {"", false, true, json("pong")},
      {"", true, true, std::unexpected(prefix + "nothing listens on its port")},
      {"", false, false, std::unexpected(prefix + "its port's listener is not this user's")},
      {cause, false, true, std::unexpected(prefix + "the owner of its port cannot be checked: " + cause)},
  };
  for (const auto& c : cases) {
    app.owner_unknown_cause = c.unknown_cause;
    app.nobody_listens = c.nobody;
    app.loopback_listener_own = c.own;
    std::optional<PageReply> reply;
    app.dispatch_page_call("ping", json::object(), "main", page, [&](PageReply r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.expected);
  }
}

// A page's rights belong to the run of its page server that served it: they end when that run ends, come
// back for no later run, and a page committed under the later run has them again.
TEST(AppBase, APageOfALoopbackOriginIsObeyedOnlyUnderThePageServerRunItCommittedIn) {
  ui::testing::FakeApp app(config_with_commands({"ping"}));
  answer_ping_from_loopback(app);
  std::uint64_t run = 1;
  app.set_page_server_run([&] { return run; });
  const std::string page = "http://127.0.0.1:4321/app/settings";
  const std::string prefix = "ping not allowed at " + page + ": ";
  struct Step {
    std::optional<std::uint64_t> commit;  // a main-frame commit of the page under this run first
    std::uint64_t current;
    bool nobody;
    PageReply expected;
  };
  const std::vector<Step> steps = {
      {1, 1, false, json("pong")},
      {std::nullopt, 0, true, std::unexpected(prefix + "nothing listens on its port")},
      {std::nullopt, 0, false,
       std::unexpected(prefix + "its page was loaded from a page server that has ended")},
      {std::nullopt, 2, false,
       std::unexpected(prefix + "its page was loaded from a page server that has ended")},
      {2, 2, false, json("pong")},
      {0, 0, false,
       std::unexpected(prefix + "its page was loaded before its page server was confirmed as this user's")},
      {std::nullopt, 3, false,
       std::unexpected(prefix + "its page was loaded before its page server was confirmed as this user's")},
      {3, 3, false, json("pong")},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    if (step.commit) {
      run = *step.commit;
      app.page_committed("main", page);
    }
    run = step.current;
    app.nobody_listens = step.nobody;
    std::optional<PageReply> reply;
    app.dispatch_page_call("ping", json::object(), "main", page, [&](PageReply r) { reply = std::move(r); });
    ASSERT_TRUE(reply) << "step " << i;
    EXPECT_EQ(*reply, step.expected) << "step " << i;
  }
}

TEST(ControlOps, RequestsReachTheirOperationByName) {
  control::ControlOps ops;
  ops.add("echo", [](const json& request) { return json{{"ok", true}, {"value", request["value"]}}; });
  const std::vector<std::pair<std::string, json>> cases = {
      {R"({"op":"echo","value":3})", {{"ok", true}, {"value", 3}}},
      {R"({"op":"other"})", {{"ok", false}, {"error", "unknown op"}}},
      {R"({"op":7})", {{"ok", false}, {"error", "bad request"}}},
      {R"([1])", {{"ok", false}, {"error", "bad request"}}},
      {"not json", {{"ok", false}, {"error", "bad request"}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(json::parse(ops.handle_line(line)), expected) << line;
}

}  // namespace
}  // namespace shell::platform::testing
