// Intents through the control socket, as the system's intent host would run them, against the stand-in core;
// and the contact photos of a vdir exported at start-up.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../support/temp_dir.h"
#include "harness.h"
#include "page_commands_support.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

Json intent(Shell& shell, const std::string& action, const Json& arg = nullptr) {
  return shell.request({{"op", "intent"}, {"action", action}, {"arg", arg}});
}

bool navigated_to(const Shell& shell, const std::string& route) {
  return shell
      .wait_trace([&](const Json& e) {
        if (e.value("ev", "") != "window.navigate") return false;
        const auto url = e.value("url", "");
        return url.size() >= route.size() &&
               url.compare(url.size() - route.size(), route.size(), route) == 0 &&
               url.find("127.0.0.1") != std::string::npos;
      })
      .has_value();
}

TEST(Intents, EachActionThroughTheSocketOnceTheCoreIsUp) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_EQ(intent(shell, "briefing"),
            (Json{{"ok", true}, {"value", "Сегодня 3 новых письма, ответа ждут 2."}}));
  EXPECT_EQ(intent(shell, "waiting", "ignored"), (Json{{"ok", true}, {"value", "Ответа ждут 2 письма."}}));
  EXPECT_EQ(shell.core_runs("shortcuts").size(), 2u);

  EXPECT_EQ(intent(shell, "open", "deadlines")["value"], "");
  EXPECT_TRUE(navigated_to(shell, "/?view=facts"));
  EXPECT_EQ(intent(shell, "search", std::string("private words\0tail", 18))["value"], "");
  EXPECT_TRUE(navigated_to(shell, "/?find=private+words"));
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 2));

  for (const auto& [action, arg] : std::vector<std::pair<std::string, Json>>{
           {"unknown", "x"}, {"Briefing", nullptr}, {"open", "Today"}, {"open", 3}})
    EXPECT_EQ(intent(shell, action, arg), (Json{{"ok", true}, {"value", ""}})) << action;
  EXPECT_EQ(intent(shell, "search")["value"], "What should I look for?");
  for (const auto& line : shell.log_lines()) EXPECT_EQ(line.find("private"), std::string::npos) << line;
  EXPECT_EQ(shell.core_runs("shortcuts").size(), 2u);

  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

TEST(Intents, ACoreQuestionGivesUpOnScaledTimeWhileThePageIsNotReady) {
  Shell shell;
  // The page server never listens: the page never becomes ready.
  shell.set_core_behaviour({{"serve", {{"exit", 1}}}});
  shell.start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.01"}}});
  ASSERT_TRUE(shell.wait_log("start ")) << shell.stderr_text();
  EXPECT_EQ(intent(shell, "briefing")["value"], "Brevanto ещё запускается. Попробуйте через минуту.");
  EXPECT_TRUE(shell.core_runs("shortcuts").empty());
  // An opening does not wait for the page: it shows the window and keeps the route.
  EXPECT_EQ(intent(shell, "open", "waiting")["value"], "");
  EXPECT_TRUE(shell.wait_log("intents: open /"));
  EXPECT_TRUE(shell.wait_trace_ev("window.show"));
}

// Arguments the host can deliver but no screen or query should be: a line just under the socket's 1 MiB cap,
// and NUL characters, which the C seam ends the text at.
TEST(Intents, HugeAndNulArgumentsAreAnsweredWithoutHarm) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string head = R"({"op":"intent","action":"search","arg":")";
  const std::string huge(1048576 - head.size() - 64, 'q');
  EXPECT_EQ(Json::parse(shell.request_raw(head + huge + "\"}")), (Json{{"ok", true}, {"value", ""}}));
  EXPECT_TRUE(shell.wait_log("intents: open /"));

  struct Case {
    std::string action;
    Json arg;
    std::string answer;
  };
  const std::string nul("\0", 1);
  const Case cases[] = {
      {"briefing", huge, "Сегодня 3 новых письма, ответа ждут 2."},
      {"briefing", nul + "x", "Сегодня 3 новых письма, ответа ждут 2."},
      {"open", huge, ""},
      {"open", "deadlines" + nul + "x", ""},  // no screen has this raw value: nothing opens
      {"search", nul + "private", ""},        // cut at the NUL: an empty query, which still opens the search
      {"brief" + nul + "ing", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(intent(shell, c.action, c.arg)["value"], c.answer) << c.action;
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 2));
  for (const auto& line : shell.log_lines()) {
    EXPECT_EQ(line.find("qqqq"), std::string::npos) << line.substr(0, 80);
    EXPECT_EQ(line.find("private"), std::string::npos) << line;
  }
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.stderr_text();
}

TEST(Contacts, TheFirstPassExportsTheVdirWhenTheOptionIsOn) {
  Shell shell;
  const fs::path book = shell.root() / "home" / ".local" / "share" / "contacts";
  fs::create_directories(book.parent_path());
  fs::copy(fs::path(BREVANTO_FIXTURES_DIR) / "vdir", book, fs::copy_options::recursive);
  std::ofstream(shell.data_dir() / "app-prefs.json") << R"({"avatars.contacts": true})";
  shell.start();
  ASSERT_TRUE(shell.wait_log("contacts: 4")) << shell.stderr_text();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(shell.data_dir() / "avatars"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"0b73f531bad6f8e303807943368b82dbab0de3cc.img",
                                          "85e20fa15f500fa17c1b6975c6647445094c26d9.img",
                                          "97ec78b292ab06a5b64d5cc50140b2a3fd901061.img"}));
  const auto status = Json::parse(read_file(shell.data_dir() / "avatars-status.json"));
  EXPECT_EQ(status["count"], 4);
  EXPECT_EQ(status["denied"], false);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

// The settings page's switch: on exports the address book of XDG_DATA_HOME at once, off removes the photos
// and the status file.
TEST(Contacts, TheSwitchExportsAndRemovesThePhotos) {
  const shell::testing::TempDir xdg;
  fs::copy(fs::path(BREVANTO_FIXTURES_DIR) / "vdir", xdg / "contacts", fs::copy_options::recursive);
  PageShell page({{"XDG_DATA_HOME", xdg.path().string()}});
  const auto data = page.shell.data_dir();
  EXPECT_EQ(page.invoke("set_pref", {{"key", "avatars.contacts"}, {"value", true}})["ok"], true);
  ASSERT_TRUE(page.shell.wait_log("contacts: 4")) << page.shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return fs::exists(data / "avatars-status.json"); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "avatars"), fs::directory_iterator()), 3);
  EXPECT_TRUE(fs::exists(data / "avatars" / "0b73f531bad6f8e303807943368b82dbab0de3cc.img"));

  // A change that arrives while a pass still ends is dropped, as every trigger during a pass is: the page
  // sends it again, as a user would flip the switch again.
  EXPECT_TRUE(eventually([&] {
    EXPECT_EQ(page.invoke("set_pref", {{"key", "avatars.contacts"}, {"value", false}})["ok"], true);
    return eventually(
        [&] { return !fs::exists(data / "avatars") && !fs::exists(data / "avatars-status.json"); }, 2s);
  }));
  EXPECT_TRUE(fs::exists(xdg / "contacts" / "ann.vcf"));
}

}  // namespace
}  // namespace shell::e2e
