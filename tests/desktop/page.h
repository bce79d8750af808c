#pragma once
// Reading and driving the page of a shell's window "main" through the control socket.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../e2e/harness.h"
#include "backends.h"

namespace shell::desktop_test {

// {"op":"eval"} of `js` (a function body that returns its value when `awaited`); the reply.
inline e2e::Json eval(e2e::Shell& shell, const std::string& js, bool awaited = false) {
  return shell.request({{"op", "eval"}, {"js", js}, {"await", awaited}});
}

// Evaluates `js` until its value satisfies `match`; the last value.
inline e2e::Json eval_until(e2e::Shell& shell, const std::string& js,
                            const std::function<bool(const e2e::Json&)>& match,
                            std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  e2e::Json value;
  e2e::eventually(
      [&] {
        const auto reply = eval(shell, js);
        value = reply.value("value", e2e::Json());
        return reply.value("ok", false) && match(value);
      },
      deadline);
  return value;
}

// The core's address of the window's first page, once the page itself is there: the view reports the new
// address as soon as the navigation starts, while scripts still run in the page before it.
inline std::string wait_core_page_loaded(e2e::Shell& shell) {
  const auto route = shell.wait_core_page();
  EXPECT_EQ(route, "/") << shell.stderr_text();
  const std::string url = shell.request({{"op", "state"}})["window"].value("url", "");
  EXPECT_EQ(eval_until(shell, "location.href", [&](const e2e::Json& v) { return v == url; }), url);
  return url;
}

// The core's origin, "http://127.0.0.1:<port>", once its first page is shown.
inline std::string wait_core_origin(e2e::Shell& shell) {
  wait_core_page_loaded(shell);
  return shell.core_origin();
}

// The page-side call of `cmd` from the page now shown: {"ok":true,"value":…} or {"ok":false,"error":…}.
inline e2e::Json page_invoke(e2e::Shell& shell, const std::string& cmd, const std::string& args_js = "{}") {
  const auto reply = eval(shell,
                          "return await brevanto.invoke(" + e2e::Json(cmd).dump() + ", " + args_js +
                              ").then(function (v) { return {ok: true, value: v}; },"
                              " function (e) { return {ok: false, error: e.message}; });",
                          true);
  return reply.value("value", reply);
}

// A shell on the backend the test is instantiated for (the desktop one skipped where no private desktop
// starts), with the address of the core's first page once it is shown.
class ShellOnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(GetParam()); }
  void start(e2e::ShellOptions options = {}) {
    shell.start(options_for(GetParam(), std::move(options)));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  std::string core_page() {
    if (GetParam() == Backend::gtk) return wait_core_page_loaded(shell);
    EXPECT_EQ(shell.wait_core_page(), "/") << shell.stderr_text();
    return shell.request({{"op", "state"}})["window"].value("url", "");
  }
  e2e::Shell shell;
};

}  // namespace shell::desktop_test
