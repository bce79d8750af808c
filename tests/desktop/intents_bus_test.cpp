// The intent method on the private session bus, called the way a desktop's custom shortcut calls it
// (`gdbus call`), answers what the control socket's `intent` answers.

#include <sys/wait.h>

#include <cstdio>

#include "backends.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;
using namespace std::chrono_literals;

// `gdbus call … Run action argument` on the session's bus: its printed reply, or none when the call failed.
std::optional<std::string> bus_run(const std::string& action, const std::string& argument) {
  const std::string id = BREVANTO_IDENTIFIER;
  std::string path = "/" + id;
  for (auto& c : path)
    if (c == '.') c = '/';
  const std::string command = "env DBUS_SESSION_BUS_ADDRESS='" +
                              DesktopSession::get()->environment().at("DBUS_SESSION_BUS_ADDRESS") +
                              "' gdbus call --session --timeout 120 --dest " + id + " --object-path " + path +
                              " --method " + id + ".Intents.Run '" + action + "' '" + argument + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

TEST(IntentBus, RunAnswersAsTheControlSocketDoes) {
  SKIP_WITHOUT_DESKTOP(Backend::gtk);
  e2e::Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  // The name is asked for at start; wait until the bus has given it.
  ASSERT_TRUE(e2e::eventually([] { return bus_run("unknown", "x").has_value(); }, 30s))
      << shell.stderr_text();

  // An empty bus argument stands for none: "search" then answers its question.
  for (const auto& [action, argument] :
       std::vector<std::pair<std::string, std::string>>{{"briefing", ""},
                                                        {"open", "deadlines"},
                                                        {"open", "Today"},
                                                        {"search", "invoice"},
                                                        {"search", ""},
                                                        {"unknown", "x"}}) {
    const Json socket = shell.request(
        {{"op", "intent"}, {"action", action}, {"arg", argument.empty() ? Json(nullptr) : Json(argument)}});
    ASSERT_EQ(socket["ok"], true) << socket.dump();
    EXPECT_EQ(bus_run(action, argument), "('" + socket["value"].get<std::string>() + "',)\n")
        << action << " " << argument;
  }
  EXPECT_EQ(bus_run("briefing", ""), "('Сегодня 3 новых письма, ответа ждут 2.',)\n");
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 4));

  // A second application on the same bus finds the name taken: it says so and runs on without the service.
  e2e::Shell second;
  second.set_core_behaviour(Json::object());
  second.start(options_for(Backend::gtk));
  EXPECT_TRUE(second.wait_log("ready")) << second.stderr_text();
  EXPECT_TRUE(e2e::eventually([&] {
    return second.stderr_text().find("intents: cannot own " BREVANTO_IDENTIFIER " on the session bus") !=
           std::string::npos;
  })) << second.stderr_text();
  EXPECT_EQ(bus_run("open", "today"), "('',)\n");
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 5));
  second.request({{"op", "exit_requested"}});
  EXPECT_EQ(second.wait_exit(30s), 0) << second.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.stderr_text();
}

}  // namespace
}  // namespace shell::desktop_test
