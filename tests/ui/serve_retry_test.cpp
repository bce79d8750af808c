// The start-up page's retry, taken in one place by whichever loop waits for the core's page server.

#include "ui/serve_retry.h"

#include <gtest/gtest.h>

#include "../support/app_state_fixture.h"
#include "state/statics.h"

namespace shell::ui {
namespace {

TEST(TakeRetry, OnePressRestartsServeOnceWithItsLogLineAndTheWorkStage) {
  shell::testing::AppStateFixture running;
  running.app.add_main_window();
  // With no press, take_retry reports false and leaves restart_serve unset.
  EXPECT_FALSE(take_retry(*running.state)) << "nothing pressed";
  EXPECT_FALSE(running.core->restart_serve.load());

  // Setting the static flag stands for a press of the start-up page's retry button.
  state::RETRY_REQUESTED = true;
  EXPECT_TRUE(take_retry(*running.state));
  // Taking a press clears the flag, so a second call finds nothing.
  EXPECT_FALSE(take_retry(*running.state)) << "a press is taken once";
  EXPECT_FALSE(state::RETRY_REQUESTED.load());
  EXPECT_TRUE(running.core->restart_serve.load());
  // find equal to rfind means the log line appears at most once, and the next check confirms it
  // appears at all.
  EXPECT_EQ(running.log().find("serve: «Повторить» — перезапускаю"),
            running.log().rfind("serve: «Повторить» — перезапускаю"));
  EXPECT_NE(running.log().find("serve: «Повторить» — перезапускаю"), std::string::npos);
  EXPECT_EQ(running.app.main_window->calls_starting("eval "),
            std::vector<std::string>{"window.bvStage && window.bvStage(\"Запускаю…\", \"work\");"});
}

}  // namespace
}  // namespace shell::ui
