/*
 * Checks the command that build_core_command prepares and run_core_cli starts: its environment,
 * working directory, standard input, process group, arguments and log files. EnvChange changes
 * this test process's own variables for one case, which the child then inherits or has removed.
 * started_process runs the core command "env" and returns, as JSON, the child's pid, pgid, cwd,
 * stdin and variables.
 */
#include "core/core_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "core/core_cli.h"
#include "core_fixture.h"
#include "i18n/language.h"

namespace shell::main {
namespace {
using namespace testing;

// Sets (or, with none, removes) variables of this process and puts them back afterwards.
class EnvChange {
 public:
  // Each old value is saved before it is changed so the destructor can restore it; a name that was
  // absent before is unset again, not set to empty.
  explicit EnvChange(const std::map<std::string, std::optional<std::string>>& changes) {
    for (const auto& [name, value] : changes) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }
  ~EnvChange() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// What the stand-in reports about the process it runs in.
Json started_process(const CoreFixture& fixture) {
  const auto out = core::run_core_cli(*fixture.core, {"env"}, "env", std::chrono::seconds(20), false);
  EXPECT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->code, 0);
  return Json::parse(out->stdout);
}

struct EnvCase {
  std::string name;
  std::map<std::string, std::optional<std::string>> shell;     // the shell's own environment
  std::map<std::string, std::optional<std::string>> expected;  // in the child; none: absent
};

void PrintTo(const EnvCase& c, std::ostream* out) { *out << c.name; }

class CoreEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(CoreEnvironment, IsTheShellsWithoutItsProductVariablesAndWithTheCoresOwn) {
  CoreFixture fixture;
  fixture.core->port = 43117;
  auto expected = GetParam().expected;
  // Expected values of "<data>" are replaced with this fixture's data directory, which differs for
  // each fixture, before comparing.
  for (auto& [name, value] : expected)
    if (value == "<data>") value = fixture.data().string();
  // Lasts to the end of the test, so the child started below sees the changed environment.
  const EnvChange change(GetParam().shell);
  const Json env = started_process(fixture)["env"];
  for (const auto& [name, value] : expected) {
    // Passing "<absent>" to value() makes a missing variable fail with a readable value instead of
    // a JSON error.
    if (value)
      EXPECT_EQ(env.value(name, "<absent>"), *value) << name;
    else
      EXPECT_FALSE(env.contains(name)) << name;
  }
}

// Worked cases: a PATH of /usr/bin:/bin gains /opt/homebrew/bin and /usr/local/bin in front. With
// no PATH, or one that is not valid UTF-8, the child gets a fixed list ending in /usr/sbin:/sbin.
// Inherited upper-case BREVANTO_ variables are dropped and the core's own are set from the context
// (port 43117, the 48-character token). Lower-case and other variables pass through, and LANGUAGE
// uk_UA becomes BREVANTO_SYSTEM_LANG uk-UA.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreEnvironment,
    ::testing::Values(EnvCase{"ShellPath",
                              {{"PATH", "/usr/bin:/bin"}},
                              {{"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"}}},
                      EnvCase{"NoShellPath",
                              {{"PATH", std::nullopt}},
                              {{"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}},
                      EnvCase{"ShellPathNotUtf8",
                              {{"PATH", "/usr/bin:/\xff"}},
                              {{"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}},
                      EnvCase{"TestRunAndInheritedValues",
                              {{"BREVANTO_DESKTOP_DATA_DIR", "/elsewhere"},
                               {"BREVANTO_PORT", "1"},
                               {"BREVANTO_SHELL_TOKEN", "stolen"},
                               {"BREVANTO_ANYTHING", "x"}},
                              {{"BREVANTO_DESKTOP_DATA_DIR", std::nullopt},
                               {"BREVANTO_ANYTHING", std::nullopt},
                               {"BREVANTO_DATA_DIR", "<data>"},
                               {"BREVANTO_PORT", "43117"},
                               {"BREVANTO_SHELL_TOKEN", std::string(48, 'a')},
                               {"BREVANTO_LOCAL", "1"},
                               {"BREVANTO_BIND", "127.0.0.1"}}},
                      EnvCase{"LowerCasePrefixAndOthersPassThrough",
                              {{"brevanto_lower", "kept"}, {"SOME_OTHER", "also"}},
                              {{"brevanto_lower", "kept"}, {"SOME_OTHER", "also"}}},
                      EnvCase{
                          "SystemLanguage", {{"LANGUAGE", "uk_UA"}}, {{"BREVANTO_SYSTEM_LANG", "uk-UA"}}}),
    [](const auto& info) { return info.param.name; });

TEST(CoreCommand, RunsTheEntryScriptInTheCoresFolderWithNothingOnStandardInput) {
  CoreFixture fixture;
  const Json process = started_process(fixture);
  EXPECT_EQ(process["cwd"], fixture.core->app_dir.string());
  EXPECT_EQ(process["stdin"], "/dev/null");
  // A pgid equal to the pid means the child leads a process group of its own.
  EXPECT_EQ(process["pgid"], process["pid"]);
  EXPECT_EQ(process["env"]["BREVANTO_SYSTEM_LANG"], i18n::system_language());
}

TEST(CoreCommand, PassesEachArgumentWholeWithoutAShell) {
  CoreFixture fixture;
  // Spaces, $( ) and quotes reach the fake core unchanged, which would not happen if a shell
  // parsed them.
  core::run_core_cli(*fixture.core, {"event", "name with spaces", "$(touch x); {\"a\": 1}"}, "event",
                     std::chrono::seconds(20), false);
  const auto events = fixture.records("fake-core-events.jsonl");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["name"], "name with spaces");
  EXPECT_EQ(events[0]["raw"], "$(touch x); {\"a\": 1}");
}

TEST(CoreCommand, AppendsBothOutputStreamsToTheNamedLogCreatedWithMode0666) {
  CoreFixture fixture;
  fixture.behave({{"status", {{"stderr", {"to stderr"}}, {"stdout", {"to stdout"}}}}});
  std::ofstream(fixture.data() / "log" / "event.log") << "earlier\n";
  // With umask 0 the mode asked for when the log is created shows in the file undiminished.
  const auto old_mask = ::umask(0);
  auto command = core::build_core_command(*fixture.core, {"status", "--json"}, "event");
  // This command is never started, yet fresh.log is checked below, so building the command alone
  // creates the log.
  auto fresh = core::build_core_command(*fixture.core, {"status"}, "fresh");
  ::umask(old_mask);
  ASSERT_TRUE(command.has_value()) << command.error();
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  const auto pid = process::spawn_child(*command);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_TRUE(process::exited_cleanly(process::wait_child(*pid)));
  // The earlier line stays, so the log is opened for appending, and both streams go into the same
  // file.
  EXPECT_EQ(read_text(fixture.data() / "log" / "event.log"), "earlier\nto stderr\nto stdout\n");
  struct stat info {};
  ASSERT_EQ(::stat((fixture.data() / "log" / "fresh.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST(CoreCommand, FailsWithTheSystemsErrorWhenTheLogFolderIsMissing) {
  CoreFixture fixture;
  std::filesystem::remove_all(fixture.data() / "log");
  const auto command = core::build_core_command(*fixture.core, {"serve"}, "serve");
  ASSERT_FALSE(command.has_value());
  EXPECT_EQ(command.error(), "No such file or directory (os error 2)");
  // Building does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(fixture.data() / "log"));
}

}  // namespace
}  // namespace shell::main
