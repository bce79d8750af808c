/*
 * Tests how the view's navigation filter sorts each address. Some addresses it loads, some it
 * hands to the system opener, some it refuses, and the start-up page's retry address raises the
 * retry flag. The filter is given the app, the core's port 4321 and an address. The tests then
 * read three results: the returned bool, the static retry flag and the list of addresses the fake
 * app opened. A second test covers the case where the core's port is held by another user.
 */
#include "ui/navigation_filter.h"

#include <gtest/gtest.h>

#include "../support/fake_app.h"
#include "../support/statics_reset.h"
#include "state/statics.h"

namespace shell::ui {
namespace {

TEST(AllowNavigation, KeepsTheViewOnItsOwnPagesAndHandsOtherAddressesToTheSystem) {
  // Each address has exactly one outcome, and that outcome decides all three checked results at
  // once.
  enum Outcome { allowed, to_system, refused, retry };
  const struct {
    std::string url;
    Outcome outcome;
  } cases[] = {
      {"app://localhost/index.html", allowed},
      {"app://localhost:8080/splash.css", allowed},
      {"about:blank", allowed},
      {"http://127.0.0.1:4321/", allowed},
      {"http://127.0.0.1:4321/thread/7?x=1#y", allowed},
      {"app://localhost/retry", retry},
      {"app://localhost/retry?at=1", retry},
      {"app://localhost/retry/", allowed},
      {"http://127.0.0.1:4322/", to_system},
      {"https://127.0.0.1:4321/", to_system},
      {"http://localhost:4321/", to_system},
      {"https://example.com/page", to_system},
      {"mailto:someone@example.com", to_system},
      {"message://%3cid@example.com%3e", to_system},
      {"file:///etc/passwd", refused},
      {"javascript:alert(1)", refused},
      {"data:text/html,<b>x</b>", refused},
      {"about:config", refused},
      {"app://evil/retry", refused},
      {"-n", refused},
      {"", refused},
  };
  for (const auto& c : cases) {
    // The statics are reset for each case, so a retry case cannot leave the flag set for the cases
    // after it.
    const shell::testing::StaticsReset statics;
    testing::FakeApp app;
    EXPECT_EQ(allow_navigation(app, 4321, c.url), c.outcome == allowed) << c.url;
    EXPECT_EQ(state::RETRY_REQUESTED.load(), c.outcome == retry) << c.url;
    // A to_system case must open its address exactly once and unchanged. All other cases must open
    // nothing.
    EXPECT_EQ(app.opened,
              c.outcome == to_system ? std::vector<std::string>{c.url} : std::vector<std::string>{})
        << c.url;
  }
}

// While another user holds the core's port, the view loads none of its addresses, nor hands them to the
// system; the embedded pages stay allowed.
TEST(AllowNavigation, RefusesTheCoresOriginWhileAnotherUserHoldsItsPort) {
  testing::FakeApp app;
  // The fake reports that the listener on the loopback port is not this user's.
  app.loopback_listener_own = false;
  EXPECT_FALSE(allow_navigation(app, 4321, "http://127.0.0.1:4321/"));
  EXPECT_FALSE(allow_navigation(app, 4321, "http://127.0.0.1:4321/thread/7"));
  EXPECT_TRUE(allow_navigation(app, 4321, "app://localhost/index.html"));
  EXPECT_TRUE(app.opened.empty());
}

}  // namespace
}  // namespace shell::ui
