/*
 * A shell for page-command tests. The constructor starts it through `start`, which waits for the
 * "ready" log line and then records the core's origin. `invoke` sends each command as a request
 * from that origin's settings page, or from `from` when one is given. `ok_reply` and `error_reply`
 * build the replies the tests expect.
 */
#pragma once
// A running shell whose page commands are invoked the way the core's pages invoke them.

#include <string>

#include "harness.h"

namespace shell::e2e {

class PageShell {
 public:
  explicit PageShell(std::map<std::string, std::string> env = {}) { start(std::move(env)); }

  void start(std::map<std::string, std::string> env = {}) {
    // `emplace` keeps a value the caller already gave, so `LANGUAGE` is "ru" and `TMPDIR` lies
    // under the shell's root only when the caller left them unset.
    env.emplace("LANGUAGE", "ru");
    env.emplace("TMPDIR", (shell.root() / "tmp").string());
    shell.set_core_behaviour(Json::object());
    shell.start({.env = std::move(env)});
    if (!shell.wait_log("ready")) throw std::runtime_error("no ready line: " + shell.stderr_text());
    origin = shell.core_origin();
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
