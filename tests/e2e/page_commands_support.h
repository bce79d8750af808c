#pragma once
// A running shell whose page commands are invoked the way the core's pages invoke them.

#include <regex>
#include <string>

#include "harness.h"

namespace shell::e2e {

class PageShell {
 public:
  explicit PageShell(std::map<std::string, std::string> env = {}) { start(std::move(env)); }

  void start(std::map<std::string, std::string> env = {}) {
    env.emplace("LANGUAGE", "ru");
    env.emplace("TMPDIR", (shell.root() / "tmp").string());
    shell.set_core_behaviour(Json::object());
    shell.start({.env = std::move(env)});
    if (!shell.wait_log("ready")) throw std::runtime_error("no ready line: " + shell.stderr_text());
    origin = core_origin();
  }

  // The core's page origin of the latest start, from its start line.
  std::string core_origin() const {
    std::string port;
    const std::regex start_line(R"(^start \S+ port=(\d+) )");
    for (const auto& line : shell.log_lines()) {
      std::smatch found;
      if (std::regex_search(line, found, start_line)) port = found[1];
    }
    return "http://127.0.0.1:" + port;
  }

  Json invoke(const std::string& cmd, const Json& args = Json::object(), std::string from = {}) {
    return shell.request({{"op", "invoke"},
                          {"cmd", cmd},
                          {"args", args},
                          {"origin", from.empty() ? origin + "/app/settings" : from}});
  }

  Shell shell;
  std::string origin;
};

inline Json ok_reply(const Json& value = nullptr) { return {{"ok", true}, {"value", value}}; }
inline Json error_reply(const std::string& text) { return {{"ok", false}, {"error", text}}; }

}  // namespace shell::e2e
