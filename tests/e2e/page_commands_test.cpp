// Page commands as the core's pages invoke them: every command with good arguments and with the failures it
// lists, in Russian and in English; the permission check in front of the handler; bad input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "backends.h"
#include "page_commands_support.h"
#include "reply_texts.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;

// The four translated error texts of one language, matched to the `{folder}`, `{address}`,
// `{event}` and `{check}` marks in the case table.
struct Texts {
  std::string folder, address, event, check;
};
// Keyed by the `LANGUAGE` value the test runs with. `TEXTS.at` throws for any language not listed
// here.
const std::map<std::string, Texts> TEXTS = {
    {"ru",
     {"Не получилось открыть папку", "Можно открыть только адрес http, https или mailto",
      "Не получилось открыть событие",
      "Не получилось проверить обновления. Проверьте подключение к интернету."}},
    {"en",
     {"Could not open the folder", "Only http, https or mailto addresses can be opened",
      "Could not open the event", "Could not check for updates. Check your internet connection."}},
};

// The update state of a fresh run, in which nothing has been checked, skipped or downloaded.
const Json UPDATE_STATE =
    Json::parse(R"({"checkedAt":null,"available":null,"skipped":null,"installing":false,"download":null})");
// The smallest calendar that is accepted, with CRLF line ends. The same text with bare LF ends is
// refused in the table below.
const std::string ICS = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

// Works on a copy, so `UPDATE_STATE` stays the fresh state for the other rows.
Json with_skipped(const std::string& version) {
  Json state = UPDATE_STATE;
  state["skipped"] = version;
  return state;
}

struct Case {
  std::string cmd;
  Json args;
  // The expected reply; "{folder}", "{address}", "{event}", "{check}" stand for the translated texts.
  Json reply;
  // The reply is the opener's: the row runs only where the opener is recorded (desktop_gap::OPENER).
  bool opens = false;
};

// Replaces a mark only when the whole error text equals it. Successful replies, replies with no
// "ok" key, and argument errors pass through unchanged. For example, `error_reply("{check}")` in
// "en" becomes the English text about checking for updates.
Json expected_in(const Json& reply, const Texts& texts) {
  if (reply.value("ok", true) || !reply["error"].is_string()) return reply;
  const std::string error = reply["error"];
  const std::map<std::string, std::string> by_mark = {{"{folder}", texts.folder},
                                                      {"{address}", texts.address},
                                                      {"{event}", texts.event},
                                                      {"{check}", texts.check}};
  const auto it = by_mark.find(error);
  return it == by_mark.end() ? reply : error_reply(it->second);
}

// The parameter is the language, combined with each backend.
class PageCommands : public OnEachBackendWith<std::string> {};

TEST_P(PageCommands, ReplyToEveryCommandAsTheTableSays) {
  // Only the headless backend records what goes to the opener. Elsewhere, the rows marked `opens`
  // are skipped.
  const bool recorded_opener = backend() == Backend::headless;
  const std::string lang = the_case();
  PageShell page({{"LANGUAGE", lang}});
  // The desktop backend shows a real chooser when no answer is preset: the user cancels both pickers.
  if (!recorded_opener)
    ASSERT_EQ(page.shell.request({{"op", "dialogs"}, {"pick", {nullptr, nullptr}}})["ok"], true);
  const auto data = page.shell.data_dir();
  // A symbolic link to the data directory, used to show that `open_folder` accepts a folder
  // reached through a link.
  const auto link = page.shell.root() / "link-to-data";
  fs::create_directory_symlink(data, link);
  // 900 << 10 gives 921 600 characters. `open_external` accepts an address this long, while
  // `open_folder` and `open_ics` refuse it.
  const std::string huge(900 << 10, 'a');
  // Builds the framework's text for arguments that have the wrong type or are missing.
  const auto arg_error = [](const std::string& name, const std::string& cmd, const std::string& problem) {
    return error_reply("invalid args `" + name + "` for command `" + cmd + "`: " + problem);
  };
  // The table gives both sides of each rule. A scheme is accepted in any case ("MAILTO"), but a
  // leading "-", a line break, or a scheme with no host is refused. A relative folder ("log") is
  // refused even though it exists, as are a folder with a NUL byte or a trailing newline. The
  // event name rows check how the ".ics" ending is handled.
  const std::vector<Case> cases = {
      {"open_external", {{"url", "https://example.org/a?b=1"}}, ok_reply(), true},
      {"open_external", {{"url", "http://example.org"}}, ok_reply(), true},
      {"open_external", {{"url", "mailto:a@b.c"}}, ok_reply(), true},
      {"open_external", {{"url", "MAILTO:a@b.c"}}, ok_reply(), true},
      {"open_external", {{"url", "javascript:alert(1)"}}, error_reply("{address}")},
      {"open_external", {{"url", "file:///etc/passwd"}}, error_reply("{address}")},
      {"open_external", {{"url", "http://"}}, error_reply("{address}")},
      {"open_external", {{"url", "example.org/relative"}}, error_reply("{address}")},
      {"open_external", {{"url", "-http://x"}}, error_reply("{address}")},
      {"open_external", {{"url", "http://a.b/\nx"}}, error_reply("{address}")},
      {"open_external", {{"url", "http://a.b/" + huge}}, ok_reply(), true},
      {"open_external", {{"url", 5}}, arg_error("url", "open_external", "expected a string, got number")},
      {"open_external", Json::object(), arg_error("url", "open_external", "missing required key")},
      {"open_folder", {{"path", data.string()}}, ok_reply(), true},
      {"open_folder", {{"path", link.string()}}, ok_reply(), true},
      {"open_folder", {{"path", "log"}}, error_reply("{folder}")},
      {"open_folder", {{"path", (data / "missing").string()}}, error_reply("{folder}")},
      {"open_folder", {{"path", (data / "log" / "desktop.log").string()}}, error_reply("{folder}")},
      {"open_folder", {{"path", ""}}, error_reply("{folder}")},
      {"open_folder", {{"path", data.string() + std::string(1, '\0') + "x"}}, error_reply("{folder}")},
      {"open_folder", {{"path", "/" + huge}}, error_reply("{folder}")},
      {"open_folder", {{"path", data.string() + "\n"}}, error_reply("{folder}")},
      {"open_folder", {{"path", nullptr}}, arg_error("path", "open_folder", "expected a string, got null")},
      {"open_data_dir", Json::object(), ok_reply(), true},
      {"update_progress", Json::object(), ok_reply(UPDATE_STATE)},
      {"check_update", Json::object(), error_reply("{check}")},
      {"install_update", Json::object(), error_reply("no update endpoint in this test run")},
      {"show_notification_test", Json::object(), ok_reply()},
      {"pick_file", {{"kind", "Mail"}}, error_reply("{folder}")},
      {"pick_file", {{"kind", ""}}, error_reply("{folder}")},
      {"pick_file", {{"kind", "mail"}}, ok_reply()},  // no preset answer: cancelled
      {"pick_file",
       {{"kind", Json::array()}},
       arg_error("kind", "pick_file", "expected a string, got array")},
      {"pick_folder", Json::object(), ok_reply()},
      {"open_ics", {{"name", "event"}, {"content", ICS}}, ok_reply(), true},
      {"open_ics", {{"name", "event.ics"}, {"content", ICS}}, ok_reply(), true},
      {"open_ics", {{"name", "../event"}, {"content", ICS}}, error_reply("{event}")},
      {"open_ics", {{"name", "a/b"}, {"content", ICS}}, error_reply("{event}")},
      {"open_ics", {{"name", ".ics"}, {"content", ICS}}, error_reply("{event}")},
      {"open_ics", {{"name", "x.ics.ics"}, {"content", ICS}}, error_reply("{event}")},
      {"open_ics",
       {{"name", "event"}, {"content", "BEGIN:VCALENDAR\nEND:VCALENDAR"}},
       error_reply("{event}")},
      {"open_ics", {{"name", "event"}, {"content", ICS + huge}}, error_reply("{event}")},
      {"open_ics", {{"name", "event"}}, arg_error("content", "open_ics", "missing required key")},
      {"skip_version", {{"version", " 1.2.3 "}}, ok_reply(with_skipped("1.2.3"))},
      {"skip_version", {{"version", "  "}}, ok_reply(UPDATE_STATE)},
      {"skip_version",
       {{"version", true}},
       arg_error("version", "skip_version", "expected a string, got boolean")},
      {"restart_app",
       {{"path", 7}},
       arg_error("path", "restart_app", "expected a string or null, got number")},
      {"set_pref", {{"key", "theme"}}, arg_error("value", "set_pref", "missing required key")},
  };
  for (const auto& c : cases) {
    // These rows reply with what the opener answered, which only the recorded opener fixes.
    if (c.opens && !recorded_opener) continue;
    const auto reply = page.invoke(c.cmd, c.args);
    // The argument dump is cut to 200 characters, because some rows carry the 900 KiB text.
    EXPECT_EQ(reply, expected_in(c.reply, TEXTS.at(lang))) << c.cmd << " " << c.args.dump().substr(0, 200);
  }
  // The resource figures are this machine's: the reply has the page's shape and the memory total is read.
  const auto resources = page.invoke("resources", Json::object());
  // `value("ok", false)` treats a reply without "ok" as a failure, so the checks below only run on
  // a real success.
  ASSERT_TRUE(resources.value("ok", false)) << resources.dump();
  for (const char* key : {"brevanto", "ollama", "battery", "memory"})
    EXPECT_TRUE(resources["value"].contains(key)) << key;
  EXPECT_GT(resources["value"]["memory"]["totalMb"].get<long>(), 0);
  // Nothing was written outside the event folder: the two good events are one file, and no refused one is.
  const fs::path events = page.shell.root() / "run" / "brevanto-ics";
  // The two good event rows, "event" and "event.ics", both write "event.ics", so one file holds
  // the content.
  if (recorded_opener) EXPECT_EQ(read_file(events / "event.ics"), ICS);
  std::size_t files = 0;
  // Counts regular files at any depth. Exactly one is expected with the recorded opener and none
  // otherwise, so no refused name wrote anything.
  if (fs::exists(events))
    for (const auto& entry : fs::recursive_directory_iterator(events)) files += entry.is_regular_file();
  EXPECT_EQ(files, recorded_opener ? 1u : 0u);
  // Neither the shared temporary directory nor the root may have received an event file.
  EXPECT_FALSE(fs::exists(page.shell.root() / "tmp" / "brevanto-ics"));
  EXPECT_FALSE(fs::exists(page.shell.root() / "event.ics"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PageCommands,
                         testing::Combine(each_backend(), testing::Values("ru", "en")),
                         backend_case_name<std::string>([](const std::string& lang) { return lang; }));

E2E_ON_EACH_BACKEND(PageCommandReplies);

// The reply line carries each object with its keys in the order the command built them, byte for byte.
TEST_P(PageCommandReplies, KeepTheKeyOrderTheCommandsBuild) {
  PageShell page;
  const std::string from = page.origin + "/app/settings";
  const auto text = [&](const std::string& cmd, const Json& args = Json::object()) {
    return invoke_value_text(page.shell, cmd, args, from);
  };
  EXPECT_EQ(text("update_progress"), update_state_text());
  EXPECT_EQ(text("skip_version", {{"version", " 1.2.3 "}}), update_state_text("1.2.3"));
  EXPECT_EQ(text("set_pref", {{"key", "theme"}, {"value", "dark"}}), settings_text("dark"));
  const std::string info = text("app_info");
  // Parsed without exceptions, so text that is not JSON fails the ASSERT with the raw text instead
  // of throwing.
  const Json values = Json::parse(info, nullptr, false);
  ASSERT_TRUE(values.is_object()) << info;
  // The expected text is built with the settings and update state this test set earlier: the theme
  // "dark" and the skip of "1.2.3".
  EXPECT_EQ(info, app_info_text(values, settings_text("dark"), update_state_text("1.2.3")));
  const std::string resources = text("resources");
  EXPECT_TRUE(is_resources_text(resources)) << resources;
}

E2E_ON_EACH_BACKEND(PageCommandOpener);

// The trace shows exactly what reached the opener: the address as given, the folder, the event file.
TEST_P(PageCommandOpener, ReceivesTheTargetsAsGiven) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::OPENER);
  PageShell page;
  const auto data = page.shell.data_dir();
  // The address reaches the opener exactly as given, with its uppercase scheme and its space.
  ASSERT_EQ(page.invoke("open_external", {{"url", "HTTPS://Example.org/x y"}}), ok_reply());
  ASSERT_EQ(page.invoke("open_folder", {{"path", data.string()}}), ok_reply());
  // `open_data_dir` hands the opener the same path as `open_folder` with the data directory.
  ASSERT_EQ(page.invoke("open_data_dir"), ok_reply());
  ASSERT_EQ(page.invoke("open_ics", {{"name", "meet_1-a.ics"}, {"content", ICS}}), ok_reply());
  // The refused address adds nothing to the trace, so exactly four targets are expected.
  ASSERT_EQ(page.invoke("open_external", {{"url", "javascript:alert(1)"}})["ok"], false);
  std::vector<std::string> targets;
  for (const auto& event : page.shell.trace())
    if (event["ev"] == "open") targets.push_back(event["target"]);
  const auto ics = (page.shell.root() / "run" / "brevanto-ics" / "meet_1-a.ics").string();
  EXPECT_EQ(targets,
            (std::vector<std::string>{"HTTPS://Example.org/x y", data.string(), data.string(), ics}));
}

E2E_ON_EACH_BACKEND(PageCommandOpenIcs);

// Whatever stands at the event folder's place and is not a folder of the user's alone (a symbolic link, a
// file, another user's folder, a folder others may write into) is refused with the system's error and nothing
// is written through it; once the place is free the folder is made the user's alone.
TEST_P(PageCommandOpenIcs, RefusesAnEventFolderThatIsNotTheUsersAlone) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::OPENER);
  PageShell page;
  const fs::path temp = page.shell.root() / "run";
  const fs::path folder = temp / "brevanto-ics";
  const fs::path elsewhere = page.shell.root() / "elsewhere";
  fs::create_directories(temp);
  fs::create_directories(elsewhere);
  // Each case plants something at the event folder's place. A link or a file must fail with
  // ENOTDIR, and a folder with the wrong owner or open modes must fail with EPERM.
  const struct {
    std::string what;
    std::function<void()> plant;
    int errnum;
  } cases[] = {
      {"symbolic link to a folder", [&] { fs::create_directory_symlink(elsewhere, folder); }, ENOTDIR},
      {"dangling symbolic link", [&] { fs::create_directory_symlink(elsewhere / "new", folder); }, ENOTDIR},
      {"file", [&] { std::ofstream(folder) << "x"; }, ENOTDIR},
      {"another user's folder",
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
         // Giving the folder another owner needs root. The ASSERT ends only this lambda, and the
         // case then runs on without the planted owner.
         ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0) << "the tests run as root";
       },
       EPERM},
      {"own folder others may write into",
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
       },
       EPERM},
      {"own folder its group may write into",
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
       },
       EPERM},
  };
  for (const auto& c : cases) {
    // Clears what the previous case planted. On a symbolic link, `remove_all` removes the link
    // itself and not what it points to.
    fs::remove_all(folder);
    c.plant();
    const auto reply = page.invoke("open_ics", {{"name", "event"}, {"content", ICS}});
    // The expected text has the form "<strerror> (os error N)".
    EXPECT_EQ(reply, error_reply(std::string(std::strerror(c.errnum)) + " (os error " +
                                 std::to_string(c.errnum) + ")"))
        << c.what;
    // Nothing may be written through a link, and the dangling link's target must not be created.
    EXPECT_FALSE(fs::exists(elsewhere / "event.ics")) << c.what;
    EXPECT_FALSE(fs::exists(elsewhere / "new")) << c.what;
    // `symlink_status` does not follow links, so only a real folder is checked for being empty.
    if (fs::is_directory(fs::symlink_status(folder))) {
      EXPECT_TRUE(fs::is_empty(folder)) << c.what;
    }
  }
  for (const auto& event : page.shell.trace()) EXPECT_NE(event["ev"], "open") << "a refused event was opened";
  fs::remove_all(folder);
  // Once the place is free, the command makes the folder itself.
  ASSERT_EQ(page.invoke("open_ics", {{"name", "event"}, {"content", ICS}}), ok_reply());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the owner may read, write or enter the new folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(read_file(folder / "event.ics"), ICS);
}

// Events never go to the shared temporary directory, where another user could take the folder's name first:
// without a runtime directory they go to the data directory.
TEST_P(PageCommandOpenIcs, AnotherUsersFolderInTheTemporaryDirectoryBreaksNothing) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::OPENER);
  // Each case sets the runtime directory differently and names where the event must land.
  const struct {
    std::string what;
    std::map<std::string, std::string> env;  // the harness's XDG_RUNTIME_DIR is <root>/run
    fs::path folder;                         // relative to the shell's root
  } cases[] = {
      {"runtime directory", {}, "run/brevanto-ics"},
      {"no runtime directory", {{"XDG_RUNTIME_DIR", UNSET_ENV}}, "data/brevanto-ics"},
      {"relative runtime directory", {{"XDG_RUNTIME_DIR", "run"}}, "data/brevanto-ics"},
  };
  for (const auto& c : cases) {
    // A new shell for each case, because the environment is fixed when the shell starts.
    PageShell page(c.env);
    // A folder at the event folder's name in the temporary directory, owned by another user. It
    // must stay unused and empty.
    const fs::path planted = page.shell.root() / "tmp" / "brevanto-ics";
    fs::create_directories(planted);
    ASSERT_EQ(::chown(planted.c_str(), 4321, 4321), 0) << "the tests run as root";
    ASSERT_EQ(page.invoke("open_ics", {{"name", "event"}, {"content", ICS}}), ok_reply()) << c.what;
    EXPECT_EQ(read_file(page.shell.root() / c.folder / "event.ics"), ICS) << c.what;
    EXPECT_TRUE(fs::is_empty(planted)) << c.what;
  }
}

E2E_ON_EACH_BACKEND(PageCommandPickers);

TEST_P(PageCommandPickers, ReplyThePresetAnswersAndOfferTheKindsFilter) {
  PageShell page;
  // The preset answers are used one per picker call, in order: a file, a cancel (null), a folder,
  // and a relative path.
  ASSERT_EQ(page.shell.request(
                {{"op", "dialogs"}, {"pick", {"/home/u/box.mbox", nullptr, "/srv/folder", "rel"}}})["ok"],
            true);
  EXPECT_EQ(page.invoke("pick_file", {{"kind", "mail"}}), ok_reply("/home/u/box.mbox"));
  // The null preset is a cancel, which replies with a null value.
  EXPECT_EQ(page.invoke("pick_file", {{"kind", "backup"}}), ok_reply());
  EXPECT_EQ(page.invoke("pick_folder"), ok_reply("/srv/folder"));
  // The relative answer "rel" is not a local path, so it is replied as null like a cancel.
  EXPECT_EQ(page.invoke("pick_folder"), ok_reply()) << "a choice that is not a local path";
  std::vector<Json> dialogs;
  for (const auto& event : page.shell.trace())
    if (event["ev"] == "dialog.pick") dialogs.push_back(event);
  // One "dialog.pick" event for each of the four calls. The extension filter depends on the kind
  // asked for.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0]["extensions"], Json({"mbox", "mbx", "eml"}));
  EXPECT_EQ(dialogs[0]["filter"], "mbox, eml");
  EXPECT_EQ(dialogs[1]["extensions"], Json({"bvbackup"}));
  EXPECT_EQ(dialogs[1]["filter"], "Brevanto");
  EXPECT_EQ(dialogs[2]["folder"], true);
}

E2E_ON_EACH_BACKEND(PageCommandPermissions);

TEST_P(PageCommandPermissions, AreCheckedBeforeTheHandlerRuns) {
  PageShell page;
  // The port is the text after the origin's last colon.
  const std::string port = page.origin.substr(page.origin.rfind(':') + 1);
  // Takes any port other than the page's. For example, 8080 gives 8079, and 1 gives 2, because one
  // below 1 is 0.
  const std::string other_port = std::to_string(std::stoi(port) == 1 ? 2 : std::stoi(port) - 1);
  // Each stranger differs from the page's origin in one part: the port, the host's spelling, the
  // scheme, or the whole site.
  const std::vector<std::string> strangers = {"http://127.0.0.1:" + other_port + "/app/settings",
                                              "http://localhost:" + port + "/app/settings",
                                              "https://127.0.0.1:" + port + "/", "http://example.org/"};
  for (const auto& from : strangers) {
    const auto reply = page.invoke("open_data_dir", Json::object(), from);
    EXPECT_EQ(reply["ok"], false) << from;
    EXPECT_NE(reply["error"].get<std::string>().find("not allowed"), std::string::npos) << reply.dump();
    // A refused `restart_app` must not stage a restart, which the missing "open-after-restart.txt"
    // below confirms.
    EXPECT_EQ(page.invoke("restart_app", Json::object(), from)["ok"], false) << from;
  }
  // The embedded start-up page holds the capability too, but not a command it does not grant.
  EXPECT_EQ(page.invoke("pick_backup", Json::object(), "app://localhost/index.html")["ok"], false);
  // Even from the page's own origin, `pick_backup` is refused with "not allowed".
  EXPECT_EQ(page.invoke("pick_backup")["error"].get<std::string>().find("not allowed") != std::string::npos,
            true);
  // No command from a refused caller may reach the opener.
  for (const auto& trace : page.shell.trace()) EXPECT_NE(trace["ev"], "open") << "a refused call ran";
  EXPECT_FALSE(fs::exists(page.shell.data_dir() / "open-after-restart.txt"));
}

E2E_ON_EACH_BACKEND(PageCommandNames);

TEST_P(PageCommandNames, UnknownOnesGetTheFrameworksError) {
  PageShell page;
  // Granted names only reach the handler; an unknown name is refused by the check or left by the handler.
  for (const std::string name : {"App_info", "app_info ", "no_such_command", ""})
    EXPECT_EQ(page.invoke(name)["ok"], false) << name;
}

E2E_ON_EACH_BACKEND(PageCommandInput);

TEST_P(PageCommandInput, InvalidUtf8AndWrongShapesAreRefusedWithoutACrash) {
  PageShell page;
  // The request text is built by hand, so arguments that a `Json` value could not hold reach the
  // shell as raw bytes.
  const std::string prefix =
      R"({"op":"invoke","cmd":"open_folder","origin":")" + page.origin + R"(/","args":)";
  // The arguments are bytes that are not valid UTF-8, an escaped lone surrogate, an array, and a
  // bare string. Each must be refused.
  for (const std::string args : {"{\"path\":\"/tmp/\xff\xfe\"}", "{\"path\":\"\\udc00\"}", "[1]", "\"x\""}) {
    const auto reply = Json::parse(page.shell.request_raw(prefix + args + "}"));
    EXPECT_EQ(reply["ok"], false) << args;
  }
  // A command after the bad input proves the shell is still answering.
  EXPECT_EQ(page.invoke("app_info")["ok"], true) << "still running";
}

}  // namespace
}  // namespace shell::e2e
