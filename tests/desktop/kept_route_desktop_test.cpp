// What the desktop window keeps for the next run of the core's page server while nobody listens: only its
// main frame's own navigations, never a frame inside the page or a new window.

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

using e2e::Json;

const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

class KeptRouteDesktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  bool refused(const std::string& url) {
    return shell
        .wait_trace(
            [&](const Json& e) { return e.value("ev", "") == "window.refused" && e.value("url", "") == url; })
        .has_value();
  }
  e2e::Shell shell;
};

TEST_F(KeptRouteDesktop, NeitherAFrameNorANewWindowOfTheCoresOriginIsOpenedByTheNextRun) {
  shell.set_core_behaviour(Json::object());
  shell.start(options_for(Backend::gtk, {.env = FAST}));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string home = wait_core_page_loaded(shell);
  const std::string origin = home.substr(0, home.size() - 1);
  ASSERT_NO_FATAL_FAILURE(e2e::kill_serve(shell));
  ASSERT_TRUE(shell.wait_log("serve exit")) << shell.stderr_text();

  // The frame is added by the page itself, later than a script run for the control socket could lend it the
  // user's gesture (WebKit forwards one to timers of up to 1 s).
  const auto frame =
      eval(shell, "setTimeout(function () { var f = document.createElement('iframe'); f.src = '" + origin +
                      "/thread/9'; document.body.appendChild(f); }, 1500); true");
  ASSERT_EQ(frame.value("ok", false), true) << frame;
  ASSERT_TRUE(refused(origin + "/thread/9")) << shell.stderr_text();
  const auto opened = eval(shell, "var a = document.createElement('a'); a.href = '" + origin +
                                      "/thread/8'; a.target = '_blank'; document.body.appendChild(a); "
                                      "a.click(); true");
  ASSERT_EQ(opened.value("ok", false), true) << opened;
  ASSERT_TRUE(refused(origin + "/thread/8")) << shell.stderr_text();

  // The next run loads the page shown again, from emptied caches.
  const auto before = shell.trace().size();
  shell.set_core_behaviour(Json::object());
  EXPECT_TRUE(e2e::eventually([&] {
    const auto trace = shell.trace();
    for (std::size_t i = before; i < trace.size(); ++i)
      if (trace[i].value("ev", "") == "window.caches_cleared") return true;
    return false;
  })) << shell.stderr_text();
  EXPECT_EQ(eval_until(shell, "location.href", [&](const Json& v) { return v == home; }), home);
  for (const auto& e : shell.trace()) {
    if (e.value("ev", "") != "window.navigate") continue;
    EXPECT_NE(e.value("url", ""), origin + "/thread/9");
    EXPECT_NE(e.value("url", ""), origin + "/thread/8");
  }
}

}  // namespace
}  // namespace shell::desktop_test
