// Quitting the desktop backend while dialogs are open: a file chooser with a message dialog on top of it
// (each runs its own loop inside the main one). Every way of quitting closes them as cancelled and the
// process ends.

#include <signal.h>

#include <functional>
#include <string>

#include "backends.h"
#include "page.h"
#include "x_windows.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;
using namespace std::chrono_literals;

constexpr const char* DIALOG = "_NET_WM_WINDOW_TYPE_DIALOG";

// Waits until `pid` shows `count` dialogs.
bool dialogs_shown(pid_t pid, std::size_t count) {
  return e2e::eventually([&] {
    std::size_t shown = 0;
    for (const auto& window : shown_windows_of(pid)) shown += window.type == DIALOG ? 1 : 0;
    return shown >= count;
  });
}

// The trace's record of a dialog `ev` answered as cancelled (answer null).
std::function<bool(const Json&)> cancelled(const std::string& ev) {
  return [ev](const Json& event) {
    return event.value("ev", "") == ev && event.contains("answer") && event["answer"].is_null();
  };
}

class QuitWithDialogs : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
};

TEST_F(QuitWithDialogs, EachWayOfQuittingClosesTheOpenDialogsAsCancelledAndEndsTheProcess) {
  struct Case {
    std::string name;
    std::function<void(e2e::Shell&)> quit;
  };
  const Case cases[] = {
      {"SIGTERM", [](e2e::Shell& shell) { ::kill(shell.pid(), SIGTERM); }},
      {"SIGHUP", [](e2e::Shell& shell) { ::kill(shell.pid(), SIGHUP); }},
      // The terminal's Ctrl-C signals the whole foreground group.
      {"Ctrl-C to the group", [](e2e::Shell& shell) { ::kill(-shell.pid(), SIGINT); }},
      {"the quit item",
       [](e2e::Shell& shell) {
         shell.request({{"op", "menu"}, {"id", "quit"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Shell shell;
    // The worker ignores SIGTERM: the quit takes the stop's whole deadline, while the page still runs.
    shell.set_core_behaviour({{"worker", {{"ignore_term", true}}}});
    shell.start(options_for(Backend::gtk));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
    wait_core_page_loaded(shell);
    ASSERT_TRUE(e2e::eventually([&] { return !shell.core_runs("worker").empty(); }));
    eval(shell, "brevanto.invoke('pick_file', {kind: 'mail'}); true");
    ASSERT_TRUE(dialogs_shown(shell.pid(), 1)) << "no file chooser\n" << shell.stderr_text();
    // In a test run without an update server the check fails, and a message says so: over the chooser.
    shell.request({{"op", "menu"}, {"id", "check_updates"}});
    ASSERT_TRUE(dialogs_shown(shell.pid(), 2)) << "no message over the chooser\n" << shell.stderr_text();

    c.quit(shell);
    EXPECT_EQ(shell.wait_exit(), 0) << shell.stderr_text();
    EXPECT_TRUE(shell.wait_log("stopped", 0ms));
    EXPECT_TRUE(shell.wait_trace(cancelled("dialog.pick"), 0ms)) << "the page's pick was not answered";
    EXPECT_TRUE(shell.wait_trace(cancelled("dialog.message"), 0ms));
  }
}

}  // namespace
}  // namespace shell::desktop_test
