// Setup as a whole: refused data directories, restored preferences, the first page, the hidden start and the
// shell token the core receives.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// Scales the shell's timers down to a twentieth; the first-page test leaves it out so that its
// port wait keeps full length.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};
// A JSON array holding one app link, handed to the shell through BREVANTO_DESKTOP_EARLY_URLS; the
// first-page cases expect it to open "/?view=awaiting_me".
const std::string WAITING_LINK = R"(["brevanto://open/waiting"])";

E2E_ON_EACH_BACKEND(SetupStep);

// The refusal has to come before anything is created, so not even the parent of the refused
// directory may exist afterwards.
TEST_P(SetupStep, RefusesADataDirectoryNamedLikeTheStandAloneCoreBeforeWritingAnything) {
  // The spellings differ only in letter case, a trailing separator or a trailing "/.", and every
  // one of them must be refused.
  for (const std::string name : {"Brevanto", "brevanto", "bREVANTO", "Brevanto/", "Brevanto/."}) {
    Shell shell;
    const auto dir = shell.root() / "parent" / name;
    shell.start({.data_dir = dir});
    // wait_exit gives an empty optional when the shell has not exited, so the assertion guards the
    // dereference below.
    const auto status = shell.wait_exit();
    ASSERT_TRUE(status) << name;
    EXPECT_NE(*status, 0) << name;
    // The message names the directory as it was passed, without resolving it, unlike the link case
    // below.
    const std::string message =
        "Failed to setup app: отказ: " + dir.string() + " совпадает с каталогом установки launchd";
    EXPECT_NE(shell.stderr_text().find(message), std::string::npos) << shell.stderr_text();
    // Checking the parent rather than the directory itself proves that no part of the path was
    // created.
    EXPECT_FALSE(fs::exists(dir.parent_path())) << name;
  }
}

// Here the link is resolved first, so the refusal comes only after the log folder inside the real
// target has been created.
TEST_P(SetupStep, RefusesALinkToTheStandAloneInstallationAfterCreatingItsLogFolder) {
  Shell shell;
  const auto target = shell.root() / "home" / "Library" / "Application Support" / "brevanto";
  fs::create_directories(target);
  const auto link = shell.root() / "data-link";
  fs::create_directory_symlink(target, link);
  shell.start({.data_dir = link});
  const auto status = shell.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  // The message names the canonical target, which shows that the check is made after the link is
  // resolved.
  const std::string message =
      "Failed to setup app: отказ: " + fs::canonical(target).string() + " — каталог установки launchd";
  EXPECT_NE(shell.stderr_text().find(message), std::string::npos) << shell.stderr_text();
  // The folder has to exist and stay empty: setup created it before refusing, and nothing was
  // logged into it.
  ASSERT_TRUE(fs::is_directory(target / "log"));
  EXPECT_TRUE(fs::is_empty(target / "log")) << "a failed setup writes nothing to the log";
}

// An existing app-prefs.json holding "light" is replaced only by a restored file that parses as
// preferences.
TEST_P(SetupStep, TakesRestoredPreferencesOnlyWhenTheyParseAndDeletesTheRestoredFileEitherWay) {
  struct Case {
    std::string restored, theme_after;
  };
  // Broken JSON and JSON of the wrong shape both leave the earlier "light" in place.
  const Case cases[] = {
      {R"({"theme": "dark"})", "dark"},
      {R"({"theme": )", "light"},    // not JSON
      {R"({"theme": 5})", "light"},  // JSON, but not preferences
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(Json::object());
    write_text(shell.data_dir() / "app-prefs.json", R"({"theme": "light"})");
    write_text(shell.data_dir() / "app-prefs.restored.json", c.restored);
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    // The restored file is gone in every case, whether or not it was taken.
    EXPECT_FALSE(fs::exists(shell.data_dir() / "app-prefs.restored.json")) << c.restored;
    // The third argument turns off parse exceptions, so an unreadable file does not throw at this
    // point.
    const auto prefs = Json::parse(read_file(shell.data_dir() / "app-prefs.json"), nullptr, false);
    EXPECT_EQ(prefs.value("theme", "?"), c.theme_after) << c.restored;
  }
}

// The environment switch makes the random source fail, and the core must still start, only with an
// empty token.
TEST_P(SetupStep, GivesTheCoreAFreshTokenOrAnEmptyOneWhenTheRandomSourceFails) {
  struct Case {
    std::string no_entropy, token_pattern;
  };
  // UNSET_ENV removes the variable, which gives the normal path: 48 lowercase hex characters. The
  // pattern "" matches only the empty string.
  const Case cases[] = {{UNSET_ENV, "[0-9a-f]{48}"}, {"1", ""}};
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(Json::object());
    // A copy, so that the shared FAST map stays the same for the other tests.
    auto env = FAST;
    env["BREVANTO_DESKTOP_TEST_NO_ENTROPY"] = c.no_entropy;
    shell.start({.env = env});
    ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
    const auto serve = shell.core_runs("serve");
    ASSERT_FALSE(serve.empty());
    const Json token = serve.front()["shell_token"];
    ASSERT_TRUE(token.is_string()) << serve.front().dump();
    EXPECT_TRUE(std::regex_match(token.get<std::string>(), std::regex(c.token_pattern))) << token;
  }
}

// One start: its launch arguments, an app link handed over before setup and a waiting open-after-restart.txt.
struct FirstPageCase {
  std::string name;
  // Launch arguments, such as "--hidden".
  std::vector<std::string> args;
  // Whether WAITING_LINK is handed over before setup.
  bool early_link = false;
  // What to write into open-after-restart.txt before the start; nullopt means the file is not
  // written.
  std::optional<std::string> after_restart;
  // The path the core's page is expected to open at.
  std::string first_page;
  // Whether the window ends up visible after start-up.
  bool shown = true;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const FirstPageCase& c, std::ostream* out) { *out << c.name; }

// Parameterised on the pair of a backend and a case.
class FirstPage : public OnEachBackendWith<FirstPageCase> {};

TEST_P(FirstPage, OpensTheWaitingRouteAndShowsTheWindowUnlessStartedHiddenWithNothingWaiting) {
  const auto& c = the_case();
  Shell shell;
  shell.set_core_behaviour(Json::object());
  const auto file = shell.data_dir() / "open-after-restart.txt";
  if (c.after_restart) write_text(file, *c.after_restart);
  // Unscaled: a port wait scaled down could run out on a loaded machine, and the error it shows opens the
  // window.
  std::map<std::string, std::string> env;
  // The link is set only through the environment, so a case without it starts with no link
  // waiting.
  if (c.early_link) env["BREVANTO_DESKTOP_EARLY_URLS"] = WAITING_LINK;
  shell.start({.args = c.args, .env = env});

  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  // For example, " /app/settings\n" in the file is trimmed to "/app/settings", and "//x" falls
  // back to "/".
  EXPECT_EQ(shell.wait_core_page(), c.first_page);
  // The shell logs its hidden state, and it must be the opposite of `shown`.
  EXPECT_TRUE(shell.wait_log(std::string("hidden=") + (c.shown ? "false" : "true")));
  EXPECT_EQ(shell.request({{"op", "state"}})["window"]["visible"], c.shown);
  // Setup itself shows the window, before the core's page is loaded.
  const auto trace = shell.trace();
  // The trace lists events in order, and find_if gives end() when no event matches.
  const auto shown =
      std::ranges::find_if(trace, [](const Json& e) { return e.value("ev", "") == "window.show"; });
  const auto loaded = std::ranges::find_if(trace, [](const Json& e) {
    return e.value("ev", "") == "window.navigate" && e.value("url", "").starts_with("http://127.0.0.1:");
  });
  // If the window is never shown, `shown` is end(), which is never before `loaded`, so the
  // comparison is false just as a hidden case expects.
  EXPECT_EQ(shown < loaded, c.shown);
  // An early link leaves the file to the next start; otherwise the file is used up.
  if (c.after_restart && c.early_link)
    EXPECT_EQ(read_file(file), *c.after_restart);
  else
    EXPECT_FALSE(fs::exists(file));
}

// Each case runs on every backend, and its test name joins the backend with the case's name.
INSTANTIATE_TEST_SUITE_P(
    Setup, FirstPage,
    ::testing::Combine(
        each_backend(),
        ::testing::Values(
            FirstPageCase{.name = "TrimmedRouteFromTheFile",
                          .after_restart = " /app/settings\n",
                          .first_page = "/app/settings"},
            FirstPageCase{.name = "TwoSlashesGiveTheRoot", .after_restart = "//x", .first_page = "/"},
            FirstPageCase{.name = "EarlyLinkBeforeTheFile",
                          .early_link = true,
                          .after_restart = "/app/settings",
                          .first_page = "/?view=awaiting_me"},
            FirstPageCase{.name = "HiddenAlone", .args = {"--hidden"}, .first_page = "/", .shown = false},
            FirstPageCase{.name = "HiddenWithTheFile",
                          .args = {"--hidden"},
                          .after_restart = "/app/settings",
                          .first_page = "/app/settings"},
            FirstPageCase{.name = "HiddenWithAnEarlyLink",
                          .args = {"--hidden"},
                          .early_link = true,
                          .first_page = "/?view=awaiting_me"})),
    backend_case_name<FirstPageCase>([](const FirstPageCase& c) { return c.name; }));

}  // namespace
}  // namespace shell::e2e
