/*
 * Tests that app links map to in-page routes, that free text becomes a capped, encoded search
 * route and that the q parameter is found form-decoded. It also tests where a second launch's link
 * goes, depending on whether the app state exists yet. Table tests feed each Case's input to one
 * function, compare with the expected route and print the input on failure. The SecondLaunch
 * fixture adds a main window that records calls.
 */
#include "bridge/app_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../support/app_state_fixture.h"
#include "state/app_state.h"
#include "state/statics.h"

namespace shell::bridge {
namespace {

using std::nullopt;
using Route = std::optional<std::string>;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  std::string input;
  Route expected;
};

TEST(AppLinks, MapsLinksToRoutes) {
  // The table pins the rules: the scheme is case-blind, but the host is not and may not be
  // percent-encoded. User info and port are ignored, and thread ids run to 18 digits. Only the
  // first q counts, search text is capped at 200 characters, and invalid bytes become U+FFFD.
  const std::vector<Case> cases = {
      {"brevanto://open/today", "/"},
      {"brevanto://open/waiting", "/?view=awaiting_me"},
      {"brevanto://open/deadlines", "/?view=facts"},
      {"brevanto://open/Today", nullopt},
      {"brevanto://open/", nullopt},
      {"brevanto://open", nullopt},
      {"brevanto://open//today", "/"},
      {"brevanto://open/today/", nullopt},
      {"brevanto://open/today?x=1#top", "/"},
      {"brevanto://thread/123", "/thread/123"},
      {"brevanto://thread/" + repeat("9", 18), "/thread/" + repeat("9", 18)},
      {"brevanto://thread/" + repeat("9", 19), nullopt},
      {"brevanto://thread/12a3", nullopt},
      {"brevanto://thread/", nullopt},
      {"brevanto://search?q=a+b", "/?find=a+b"},
      {"brevanto://search?q=a%20b", "/?find=a+b"},
      {"brevanto://search/?q=x", "/?find=x"},
      {"brevanto://search/x?q=x", nullopt},
      {"brevanto://search?x=1&q=one&q=two", "/?find=one"},
      {"brevanto://search", "/?find="},
      {"brevanto://search?q=" + repeat("a", 250), "/?find=" + repeat("a", 200)},
      {"brevanto://search?q=a%09b", "/?find=ab"},
      {"brevanto://search?q=привет", "/?find=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82"},
      {"brevanto://search?q=%FF", "/?find=%EF%BF%BD"},
      {"BREVANTO://open/today", "/"},
      {"brevanto://OPEN/today", nullopt},
      {"brevanto://%6Fpen/today", nullopt},
      {"brevanto://%74hread/9", nullopt},
      {"brevanto://user@open/today", "/"},
      {"brevanto://open:80/today", "/"},
      {"brevanto:///open/today", nullopt},
      {"brevanto:/open/today", nullopt},
      {"brevanto://inbox/today", nullopt},
      {"open today", nullopt},
      {"", nullopt},
      {"https://open/today", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_app_link(c.input), c.expected) << c.input;
}

TEST(AppLinks, BuildsSearchRoutesFromTrimmedControlFreeText) {
  // Trimming and control removal cover U+0085 too, while a no-break space is kept. Tilde, '!', '&'
  // and '=' are encoded, and the 200 cap counts characters, not bytes, after controls are removed.
  const std::vector<Case> cases = {
      {"", "/?find="},
      {" \t hello world\n", "/?find=hello+world"},
      {"line\nbreak\ttab\u0085next", "/?find=linebreaktabnext"},
      {"a*-._~!&=", "/?find=a*-._%7E%21%26%3D"},
      {"no\u00A0break", "/?find=no%C2%A0break"},
      {repeat("я", 250), "/?find=" + repeat("%D1%8F", 200)},
      {"\x01" + repeat("b", 201), "/?find=" + repeat("b", 200)},
      {"x\xC3", "/?find=x%EF%BF%BD"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_route(c.input), c.expected) << c.input;
}

TEST(AppLinks, FindsTheFirstFormDecodedQ) {
  // The key is form-decoded too, so "%71" matches q; a bare "q" gives an empty value, and
  // malformed escapes stay literal.
  const std::vector<Case> cases = {
      {"", nullopt},        {"x=1&Q=2", nullopt},       {"&&q", ""}, {"%71=by+name", "by name"},
      {"q=%zz%4", "%zz%4"}, {"q=%D0%B0%C3", "а\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_q_param(c.input), c.expected) << c.input;
}

class SecondLaunch : public ::testing::Test, protected shell::testing::AppStateFixture {
 protected:
  void SetUp() override { app.add_main_window(); }

  // EARLY_ROUTE is shared with the code under test, so it is read under its own mutex.
  static Route early() {
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    return state::EARLY_ROUTE.route;
  }
  std::shared_ptr<state::AppState> store_state() {
    manage();
    return state;
  }

  const std::string exe = "/opt/brevanto/brevanto-desktop";
};

TEST_F(SecondLaunch, WithoutALinkShowsTheWindow) {
  // A link with an unknown host stores nothing, and "--hidden" does not stop the window from being
  // shown.
  on_second_instance(app, {exe, "--hidden", "brevanto://nowhere/x"}, "/");
  EXPECT_EQ(app.main_window->calls(), (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_EQ(early(), nullopt);
}

TEST_F(SecondLaunch, KeepsTheNewestLinkForSetupBeforeTheStateExists) {
  on_second_instance(app, {exe, "brevanto://open/today"}, "/");
  EXPECT_EQ(early(), "/");
  // open_first_link takes the first valid link in its list and replaces the stored route; the
  // window is not touched while no state exists.
  open_first_link(app, {"not a link", "brevanto://thread/7", "brevanto://open/waiting"});
  EXPECT_EQ(early(), "/thread/7");
  EXPECT_TRUE(app.main_window->calls().empty());
}

TEST_F(SecondLaunch, OpensTheLinkOnceTheStateExists) {
  const auto state = store_state();
  on_second_instance(app, {exe, "brevanto://search?q=x"}, "/");
  EXPECT_EQ(state->pending_route, "/?find=x");
  EXPECT_EQ(app.main_window->calls(), (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_EQ(early(), nullopt);
}

}  // namespace
}  // namespace shell::bridge
