/*
 * Checks how a login item is written as a desktop entry. desktop_exec_line quotes each argument.
 * set_autostart writes or removes the file under $XDG_CONFIG_HOME/autostart, named by the item's
 * identifier, and autostart_enabled reports whether it is there.
 */
#include "platform/linux/login_item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_harness.h"

namespace shell::platform::linux {
namespace {

TEST(LoginItem, ExecLineQuotesEveryArgumentForADesktopEntry) {
  // Each argument is double-quoted. $, backquote and " get a backslash, and then every backslash
  // is doubled, so $ is written as \\$ and one backslash as four. % is doubled and a newline is
  // written as \n.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/opt/Brevanto/brevanto-desktop", "--hidden"}, R"("/opt/Brevanto/brevanto-desktop" "--hidden")"},
      {{"/home/a b/app"}, R"("/home/a b/app")"},
      {{"/x/$HOME`id`\"q\""}, R"("/x/\\$HOME\\`id\\`\\"q\\"")"},
      {{"/x/back\\slash"}, R"("/x/back\\\\slash")"},
      {{"/x/100%"}, R"("/x/100%%")"},
      {{"/x/line\nbreak"}, R"("/x/line\nbreak")"},
  };
  for (const auto& [argv, expected] : cases) EXPECT_EQ(desktop_exec_line(argv), expected) << argv[0];
}

TEST(LoginItem, EnablingWritesTheAutostartEntryAndDisablingRemovesIt) {
  const auto dir = testing::make_temp_dir();
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const LoginItem item{"app.brevanto.test", "Brevanto", "/opt/Brevanto/brevanto-desktop", {"--hidden"}};
  ASSERT_TRUE(set_autostart(item, true));
  EXPECT_EQ(autostart_enabled(item.identifier), true);
  std::ifstream in(dir / "autostart" / "app.brevanto.test.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brevanto\n"
            "Exec=\"/opt/Brevanto/brevanto-desktop\" "
            "\"--hidden\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(set_autostart(item, false));
  EXPECT_EQ(autostart_enabled(item.identifier), false);
  // Disabling succeeds even when no entry exists.
  EXPECT_TRUE(set_autostart(item, false)) << "removing a missing entry is no error";
  // An identifier that would leave the autostart directory is refused.
  EXPECT_FALSE(set_autostart({.identifier = "../escape"}, true));
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::platform::linux
