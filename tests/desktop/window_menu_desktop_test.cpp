// The window and application items of the menu bar on the desktop backend, under a stand-in window manager:
// each one chosen in the real GTK menu bar changes the window as its title says.

#include <memory>

#include "backends.h"
#include "fake_wm.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

class WindowMenuDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP(Backend::gtk);
    wm = std::make_unique<FakeWindowManager>(shell.root() / "wm");
    ASSERT_TRUE(wm->ok()) << "the stand-in window manager did not start";
  }
  void start() {
    shell.start(options_for(Backend::gtk));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  Json main_window() { return shell.request({{"op", "state"}}).value("window", Json()); }
  bool main_window_becomes(const std::string& field, bool value) {
    return e2e::eventually([&] {
      const Json window = main_window();
      return window.is_object() && window.value(field, !value) == value;
    });
  }
  std::size_t activations() const {
    std::size_t count = 0;
    for (const auto& line : wm->records()) count += line.value("ev", "") == "activate" ? 1 : 0;
    return count;
  }

  e2e::Shell shell;
  std::unique_ptr<FakeWindowManager> wm;
};

TEST_F(WindowMenuDesktop, WindowAndApplicationItemsChangeTheWindow) {
  start();
  wait_core_page_loaded(shell);
  ASSERT_TRUE(main_window_becomes("visible", true)) << main_window().dump();
  // Each item in turn, and the state of the window it leaves; "reopen" (the Dock icon's click) brings the
  // window back after an item that takes it away.
  struct Step {
    std::string role;  // empty: reopen
    std::string field;
    bool value;
  };
  const Step steps[] = {
      {"zoom", "maximized", true},        {"zoom", "maximized", false},
      {"fullscreen", "fullscreen", true}, {"fullscreen", "fullscreen", false},
      {"minimize", "minimized", true},    {"", "minimized", false},
      {"hide", "visible", false},         {"", "visible", true},
      {"close_window", "visible", false}, {"", "visible", true},
  };
  for (const auto& step : steps) {
    const Json reply = step.role.empty() ? shell.request({{"op", "reopen"}})
                                         : shell.request({{"op", "menu"}, {"role", step.role}});
    EXPECT_NE(reply.value("ok", true), false) << step.role << ": " << reply.dump();
    EXPECT_TRUE(main_window_becomes(step.field, step.value))
        << (step.role.empty() ? "reopen" : step.role) << " leaves " << main_window().dump();
  }
  // The close went the close button's way: the shell's close handling hid the window, nothing ended.
  EXPECT_TRUE(shell.wait_trace_ev("window.hide"));
  EXPECT_FALSE(shell.wait_exit(std::chrono::milliseconds(0)));

  // Bringing all windows to the front asks the window manager to activate the window.
  const std::size_t before = activations();
  EXPECT_EQ(shell.request({{"op", "menu"}, {"role", "bring_all_to_front"}}), Json({{"ok", true}}));
  EXPECT_TRUE(e2e::eventually([&] { return activations() > before; })) << "no activation after " << before;
  EXPECT_TRUE(main_window_becomes("focused", true));

  // Hiding the other applications and showing them all are macOS items with nothing to do here.
  for (const std::string role : {"hide_others", "show_all"})
    EXPECT_EQ(shell.request({{"op", "menu"}, {"role", role}}),
              Json({{"ok", false}, {"error", "no menu item " + role}}));
}

}  // namespace
}  // namespace shell::desktop_test
