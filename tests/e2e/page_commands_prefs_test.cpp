// set_pref, skip_version, show_notification_test and app_info through the control socket: what is saved,
// logged and replied.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "backends.h"
#include "page_commands_support.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

// Counts lines that contain `part` anywhere, not only at the start, so a count of 0 also rules out
// the text appearing in the middle of a line.
std::size_t count_lines(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.find(part) != std::string::npos; });
}

E2E_ON_EACH_BACKEND(PageSetPref);

// Each step goes through the control socket in order. The saved file must then match byte for
// byte, while each "pref" line keeps the value as the page gave it.
TEST_P(PageSetPref, SavesTheFileByteForByteAndLogsTheValueAsGiven) {
  PageShell page;
  struct Step {
    std::string key;
    Json value;
    // An empty `log` marks a step that must write no "pref" line at all. Steps with a log give, in
    // step order, the exact list of lines expected.
    std::string log;  // the "pref" line, or empty when nothing is to be logged
  };
  // The order matters. "auto" comes before "dark", so the theme still follows the system when it
  // is set. `notify.vip` is true before false, so consent is granted and then kept.
  const Step steps[] = {
      {"quiet.from", "7:5", R"(pref quiet.from="7:5")"},
      {"notify.followUpDays", "014", R"(pref notify.followUpDays="014")"},
      {"theme", "auto", ""},  // already following the system: not saved, not logged
      {"theme", "dark", R"(pref theme="dark")"},
      {"menubarIcon", false, "pref menubarIcon=false"},
      {"menubarIcon", false, "pref menubarIcon=false"},  // unchanged, saved and logged again
      {"notify.vip", true, "pref notify.vip=true"},
      {"notify.vip", false, "pref notify.vip=false"},  // consent stays
      {"lang", "en", R"(pref lang="en")"},
  };
  // ASSERT stops at the first refused step and names its key and reply, because the later file and
  // log checks would only repeat that failure.
  for (const auto& step : steps) {
    const auto reply = page.invoke("set_pref", {{"key", step.key}, {"value", step.value}});
    ASSERT_EQ(reply["ok"], true) << step.key << " " << reply.dump();
  }
  // The values show how a value is normalised on save. "7:5" becomes "07:05", and "014" becomes
  // the number 14. `notifyConsent` stays true after `notify.vip` went back to false. Keys no step
  // touched keep their fresh values. The indent, the key order and the trailing newline are all
  // part of the expected text.
  const std::string expected = R"({
  "autostart": false,
  "menubarIcon": false,
  "dockBadge": true,
  "updates.check": true,
  "updates.install": false,
  "notify.deadlines": false,
  "notify.newItems": false,
  "notify.analysisDone": false,
  "notify.updates": false,
  "notify.briefingReady": false,
  "avatars.contacts": false,
  "notify.weekly": false,
  "notify.cleanup": false,
  "notify.followUp": false,
  "notify.followUpDays": 14,
  "notify.remindDue": true,
  "notify.vip": false,
  "quiet.enabled": false,
  "quiet.from": "07:05",
  "quiet.to": "07:00",
  "lang": "en",
  "theme": "dark",
  "lastSeenVersion": "0.10.4",
  "notifyConsent": true,
  "updateFailures": 0
}
)";
  // The whole text is compared, so a change in key order or whitespace fails here even when the
  // parsed values are equal.
  EXPECT_EQ(read_file(page.shell.data_dir() / "app-prefs.json"), expected);
  const auto lines = page.shell.log_lines();
  // Only lines that start with "pref " are kept. Comparing the whole vector checks count and
  // order, so the second, unchanged `menubarIcon` step must appear twice and "auto" must not
  // appear at all.
  std::vector<std::string> prefs;
  for (const auto& line : lines)
    if (line.starts_with("pref ")) prefs.push_back(line);
  std::vector<std::string> logged;
  for (const auto& step : steps)
    if (!step.log.empty()) logged.push_back(step.log);
  EXPECT_EQ(prefs, logged);
  // English is now the language of the replies.
  EXPECT_EQ(page.invoke("open_folder", {{"path", "x"}}), error_reply("Could not open the folder"));
}

// Every rejected value gets its exact error text, and none of them may touch the file or the log.
TEST_P(PageSetPref, RejectedValuesChangeNothing) {
  PageShell page;
  const auto before = read_file(page.shell.data_dir() / "app-prefs.json");
  // The texts are Russian because `PageShell` defaults `LANGUAGE` to "ru". A key of 100 000
  // characters is echoed back in full. A number as key is refused while the arguments are read,
  // with the framework's English text instead of a handler text.
  const std::pair<Json, std::string> cases[] = {
      {{{"key", "dockBadge"}, {"value", "yes"}}, "dockBadge: нужно true или false"},
      {{{"key", "quiet.to"}, {"value", "24:00"}}, "quiet.to: нужно время ЧЧ:ММ, а не «24:00»"},
      {{{"key", "lang"}, {"value", "EN"}}, "lang: нужно ru, en, uk или пусто"},
      {{{"key", "nope"}, {"value", 1}}, "неизвестная настройка: nope"},
      {{{"key", std::string(100'000, 'k')}, {"value", 1}},
       "неизвестная настройка: " + std::string(100'000, 'k')},
      {{{"key", 5}, {"value", 1}},
       "invalid args `key` for command `set_pref`: expected a string, got number"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(page.invoke("set_pref", args), error_reply(error));
  EXPECT_EQ(read_file(page.shell.data_dir() / "app-prefs.json"), before);
  // Matches "pref " anywhere in a line, so a rejected value must not log it in any form.
  EXPECT_EQ(count_lines(page.shell.log_lines(), "pref "), 0u);
}

TEST_P(PageSetPref, AFailedSaveRepliesItsTextAndKeepsTheChangeInMemory) {
  PageShell page;
  const auto data = page.shell.data_dir();
  const auto before = read_file(data / "app-prefs.json");
  // The data directory made read-only; a folder in the way of the temporary file fails the save for root too.
  fs::create_directory(data / "app-prefs.json.tmp");
  // Mode 0555 alone does not stop root, so the folder created at the temporary file's name is what
  // makes the save fail.
  ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
  const auto failed = page.invoke("set_pref", {{"key", "notify.weekly"}, {"value", true}});
  // Write access is given back right after the call and before any ASSERT can return, so a failed
  // check does not leave the data directory read-only.
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  ASSERT_EQ(failed["ok"], false) << failed.dump();
  // A failed save replies with the system's text in the form "<strerror> (os error N)", the same
  // form the event-folder test checks in full.
  EXPECT_NE(failed["error"].get<std::string>().find("(os error "), std::string::npos) << failed.dump();
  EXPECT_EQ(read_file(data / "app-prefs.json"), before);
  EXPECT_EQ(count_lines(page.shell.log_lines(), "pref notify.weekly"), 0u);
  // The change lives on in memory and `app_info` reports it, although neither the file nor the log
  // shows it.
  EXPECT_EQ(page.invoke("app_info")["value"]["prefs"]["notify.weekly"], true) << "kept in memory";

  // With the blocking folder gone, the next save writes the whole in-memory state, including the
  // change whose own save failed.
  fs::remove(data / "app-prefs.json.tmp");
  ASSERT_EQ(page.invoke("set_pref", {{"key", "notify.cleanup"}, {"value", true}})["ok"], true);
  const auto saved = Json::parse(read_file(data / "app-prefs.json"));
  EXPECT_EQ(saved["notify.weekly"], true);
  EXPECT_EQ(saved["notify.cleanup"], true);
  EXPECT_EQ(saved["notifyConsent"], true) << "the failed change's consent is written with the next save";
}

E2E_ON_EACH_BACKEND(PageUpdateCommands);

// The stored value is trimmed, so " 1.2.3 " becomes "1.2.3". The log line keeps the value as
// given: two spaces after "пропустить" and a trailing space.
TEST_P(PageUpdateCommands, SkipVersionStoresTrimmedAndLogsAsGiven) {
  PageShell page;
  ASSERT_EQ(page.invoke("skip_version", {{"version", " 1.2.3 "}})["value"]["skipped"], "1.2.3");
  EXPECT_EQ(Json::parse(read_file(page.shell.data_dir() / "app-prefs.json"))["skippedVersion"], "1.2.3");
  EXPECT_TRUE(page.shell.wait_log("update: пропустить  1.2.3 "));
  // Core events arrive asynchronously, so the check polls until one record's text holds both
  // "skipped" and "1.2.3".
  ASSERT_TRUE(eventually([&] {
    for (const auto& event : page.shell.core_records("events"))
      if (event.dump().find("skipped") != std::string::npos &&
          event.dump().find("1.2.3") != std::string::npos)
        return true;
    return false;
  })) << "the core hears of the skip";
  EXPECT_EQ(page.invoke("app_info")["value"]["update"]["skipped"], "1.2.3");

  // A version of spaces only trims to empty, which clears the skip: the reply's `skipped` is null
  // and the key is gone from the file.
  ASSERT_EQ(page.invoke("skip_version", {{"version", " "}})["value"]["skipped"], nullptr);
  EXPECT_FALSE(Json::parse(read_file(page.shell.data_dir() / "app-prefs.json")).contains("skippedVersion"));

  // There is no update endpoint in a test run, so `check_update` fails and logs that reason.
  ASSERT_EQ(page.invoke("check_update")["ok"], false);
  EXPECT_TRUE(page.shell.wait_log("update: no update endpoint in this test run"));
}

// A page's text cannot start a line of its own in the log: the skip is one entry, its line break escaped.
TEST_P(PageUpdateCommands, SkipVersionWithALineBreakLeavesOneLogLine) {
  PageShell page;
  // The version carries a real line break followed by text that looks like a timestamped entry.
  ASSERT_EQ(page.invoke("skip_version", {{"version", "1.0\n1700000000 forged"}})["ok"], true);
  // Inside the raw string, `\n` is a backslash and an "n", the escaped form in which the log must
  // show the break.
  ASSERT_TRUE(page.shell.wait_log(R"(update: пропустить 1.0\n1700000000 forged)"));
  std::istringstream log(read_file(page.shell.data_dir() / "log" / "desktop.log"));
  // Every line of the log file must begin with digits and a space, the entry's time. A line
  // beginning with "1700000000 forged" would mean the page's text started an entry of its own.
  for (std::string line; std::getline(log, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d+ )"))) << "a line without its time: " << line;
    EXPECT_FALSE(line.starts_with("1700000000 forged")) << "a forged entry";
  }
}

E2E_ON_EACH_BACKEND(PageInfo);

TEST_P(PageInfo, AppInfoOnAFreshDataDirectory) {
  PageShell page;
  const auto reply = page.invoke("app_info");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const auto& info = reply["value"];
  EXPECT_EQ(info["version"], "0.10.4");
  // The build text must be a date, a separator, and then seven lowercase hex digits or "unknown".
  EXPECT_TRUE(std::regex_match(info["build"].get<std::string>(),
                               std::regex("\\d{4}-\\d{2}-\\d{2} \xC2\xB7 ([0-9a-f]{7}|unknown)")))
      << info["build"];
  EXPECT_EQ(info["dataDir"], page.shell.data_dir().string());
  // A fresh data directory has no consent yet and keeps `menubarIcon` at its default of true.
  EXPECT_EQ(info["notifyConsent"], false);
  EXPECT_EQ(info["prefs"]["menubarIcon"], true);
  // The saved prefs file lists 25 keys, and `lastSeenVersion`, `notifyConsent` and
  // `updateFailures` are not among these, so 25 − 3 = 22.
  EXPECT_EQ(info["prefs"].size(), 22u);
  EXPECT_EQ(info["update"]["checkedAt"], nullptr);

  // Showing the test notification is what grants consent, as the next `app_info` shows.
  ASSERT_EQ(page.invoke("show_notification_test"), ok_reply());
  EXPECT_EQ(page.invoke("app_info")["value"]["notifyConsent"], true);
}

}  // namespace
}  // namespace shell::e2e
