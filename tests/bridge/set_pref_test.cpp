// set_pref on a real login item: the XDG autostart entry in a temporary configuration directory.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "../support/app_state_fixture.h"
#include "bridge/dispatch.h"
#include "platform/linux/login_item.h"
#include "state/app_state.h"
#include "util/file_io.h"

namespace shell::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* IDENTIFIER = "org.example.brevanto-test";

class LoginItemApp : public ui::testing::FakeApp {
 public:
  std::expected<void, std::string> set_login_item(bool enabled) override {
    return platform::linux::set_autostart(
        {IDENTIFIER, "Brevanto", "/opt/brevanto/brevanto-desktop", {"--hidden"}}, enabled);
  }
  std::expected<bool, std::string> login_item_enabled() const override {
    return platform::linux::autostart_enabled(IDENTIFIER);
  }
};

class SetPref : public ::testing::Test, protected shell::testing::BasicAppStateFixture<LoginItemApp> {
 protected:
  void SetUp() override {
    old_config_ =
        getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(getenv("XDG_CONFIG_HOME")) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    app.add_main_window();
    manage();
  }
  void TearDown() override {
    if (old_config_)
      ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }

  platform::PageReply set(const std::string& key, const json& value) {
    platform::PageReply answer = std::unexpected(std::string("no answer"));
    platform::PageCall call{.command = "set_pref",
                            .args = {{"key", key}, {"value", value}},
                            .reply = [&answer](platform::PageReply reply) { answer = std::move(reply); }};
    EXPECT_TRUE(dispatch_page_command(app, std::move(call)));
    return answer;
  }
  fs::path entry() const { return dir / "config" / "autostart" / (std::string(IDENTIFIER) + ".desktop"); }

 private:
  std::optional<std::string> old_config_;
};

TEST_F(SetPref, SwitchesTheLoginItemOnAndOff) {
  const auto on = set("autostart", true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ((*on)["autostart"], true);
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_NE(util::read_whole_file(entry()).value_or("").find("--hidden"), std::string::npos);
  EXPECT_NE(util::read_whole_file(dir / "app-prefs.json").value_or("").find("\"autostart\": true"),
            std::string::npos);

  const auto off = set("autostart", false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ((*off)["autostart"], false);
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(SetPref, ALoginItemThatCannotBeSwitchedLeavesTheFileAlone) {
  // A configuration "directory" that is a file: the autostart folder cannot be made.
  ASSERT_TRUE(util::write_whole_file(dir / "config", "not a folder"));
  const auto reply = set("autostart", true);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Не получилось изменить запуск при входе");
  EXPECT_FALSE(fs::exists(dir / "app-prefs.json"));
  EXPECT_NE(log().find(" autostart: "), std::string::npos) << log();
  EXPECT_EQ(log().find(" pref autostart"), std::string::npos) << log();
}

TEST_F(SetPref, InATestRunOnlyLogsTheLoginItem) {
  state->test_run = true;
  const auto reply = set("autostart", true);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["autostart"], true) << "the stored value";
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_NE(log().find("autostart=true (проверочный запуск: вход в систему не трогаю)"), std::string::npos);
}

TEST_F(SetPref, AppliesTheThemeToTheWindowBeforeTheSave) {
  ASSERT_TRUE(set("theme", "dark"));
  EXPECT_EQ(app.main_window->calls_starting("theme "), std::vector<std::string>{"dark"});
  ASSERT_TRUE(set("theme", "dark"));
  EXPECT_EQ(app.main_window->calls_starting("theme ").size(), 1u)
      << "an unchanged theme is not applied again";
}

}  // namespace
}  // namespace shell::bridge
