#include "bridge/settings_for_page.h"

#include <gtest/gtest.h>

namespace shell::bridge {
namespace {

TEST(SettingsForPage, ShowsTheLoginItemsLiveStateOutsideTestRuns) {
  const std::unexpected<std::string> broken(std::string("no login item service"));
  struct Case {
    bool stored;
    std::expected<bool, std::string> live;
    bool test_run;
    bool shown;
  };
  const Case cases[] = {
      {false, true, false, true},    {true, false, false, false}, {true, broken, false, true},
      {false, broken, false, false}, {true, false, true, true},   {false, true, true, false},
  };
  for (const Case& c : cases) {
    prefs::Settings stored;
    stored.autostart = c.stored;
    stored.theme = "light";
    int asked = 0;
    const prefs::Settings shown = with_login_item(stored, c.test_run, [&] {
      ++asked;
      return c.live;
    });
    EXPECT_EQ(shown.autostart, c.shown) << c.stored << c.test_run;
    EXPECT_EQ(shown.theme, "light");
    EXPECT_EQ(asked, c.test_run ? 0 : 1);
  }
}

}  // namespace
}  // namespace shell::bridge
