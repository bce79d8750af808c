// The page server's confirmation: a run of `serve` counts for its pages only once the one check of who
// listens on the core's port (the application's) finds this user's listener there.

#include "core/page_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "../support/fake_app.h"

namespace shell::main {
namespace {

struct Owner {
  const char* name;
  std::string unknown_cause;  // not empty: the owners cannot be told
  bool nobody = false;
  bool own = true;
};

void steer(ui::testing::FakeApp& app, const Owner& owner) {
  app.owner_unknown_cause = owner.unknown_cause;
  app.nobody_listens = owner.nobody;
  app.loopback_listener_own = owner.own;
}

// No socket listens on the core's port of these tests: only the application's answer can confirm a run.
TEST(ConfirmPageServer, ConfirmsTheRunningServeOnlyWhenTheApplicationFindsThisUsersListener) {
  const struct {
    Owner owner;
    bool serve_runs;
    std::uint64_t confirmed;
  } cases[] = {
      {{"this user's"}, true, 7},
      {{"nobody's", "", true}, true, 0},
      {{"another user's", "", false, false}, true, 0},
      {{"cannot be told", "netlink: Protocol not supported (os error 93)"}, true, 0},
      {{"this user's, serve not running"}, false, 0},
  };
  for (const auto& c : cases) {
    ui::testing::FakeApp app;
    steer(app, c.owner);
    state::CoreContext core;
    core.port = 9;  // discard: nobody listens here
    core.serve_run = 7;
    if (c.serve_runs) core.slot("serve")->pid = 4242;
    EXPECT_EQ(core::confirm_page_server(app, core), c.confirmed) << c.owner.name;
    EXPECT_EQ(core.page_server_run.load(), c.confirmed) << c.owner.name;
  }
}

// A confirmed run stays confirmed without asking again; the next run needs its own confirmation.
TEST(ConfirmPageServer, AsksAgainOnlyForARunNotYetConfirmed) {
  ui::testing::FakeApp app;
  state::CoreContext core;
  core.port = 9;
  core.serve_run = 3;
  core.slot("serve")->pid = 4242;
  ASSERT_EQ(core::confirm_page_server(app, core), 3u);
  app.loopback_listener_own = false;
  EXPECT_EQ(core::confirm_page_server(app, core), 3u) << "the run already confirmed";
  core.serve_run = 4;
  EXPECT_EQ(core::confirm_page_server(app, core), 3u) << "another user's listener confirms no new run";
  app.loopback_listener_own = true;
  EXPECT_EQ(core::confirm_page_server(app, core), 4u);
}

}  // namespace
}  // namespace shell::main
