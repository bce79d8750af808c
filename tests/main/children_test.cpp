/*
 * Tests the core's child bookkeeping. record_child mirrors each named child's pid and program into
 * children.pid. stop_children ends the serve and worker groups kept by keep_core_process. On a
 * later start, next_orphan and stop_orphans read that file to stop children that a killed shell
 * left behind. Sleeper starts sleep processes whose pids the orphan tests write into lines, and
 * slot_pid reads a kept slot's current pid. next_orphan only yields lines whose pid names a
 * running process with the recorded executable, which may be reached through a link, through a
 * dotted path or after being deleted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../support/private_network.h"
#include "core/children_registry.h"
#include "core/children_stop.h"
#include "core/model_server.h"
#include "core/orphans.h"
#include "core/supervisor.h"
#include "core_fixture.h"
#include "process/child_process.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// A `sleep` started by the test, killed and reaped at the end.
class Sleeper {
 public:
  // All three standard streams go to the null device; own_group decides whether the sleep leads a
  // new process group.
  Sleeper(const fs::path& program, bool own_group) {
    process::ChildCommand command;
    command.program = program;
    command.args = {"1000"};
    command.env = process::current_environment();
    command.stdin_fd = std::move(*process::open_null_device());
    command.stdout_fd = std::move(*process::open_null_device());
    command.stderr_fd = std::move(*process::open_null_device());
    command.new_process_group = own_group;
    pid_ = *process::spawn_child(command);
  }
  // The sleep is killed and reaped, so no zombie outlives the test.
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The pid is read under the slot's mutex.
std::optional<pid_t> slot_pid(const state::CoreContext& core, const std::string& name) {
  const auto slot = core.slot(name);
  std::lock_guard lock(slot->mutex);
  return slot->pid;
}

// Every change rewrites the file as "name pid program" lines sorted by name, whatever the order of
// recording. Spaces in a program path are kept.
TEST(ChildrenRegistry, MirrorsTheRegistryInNameOrderAfterEveryChange) {
  CoreFixture fixture;
  auto& core = *fixture.core;
  core::record_child(core, "worker", state::ChildRecord{301, "/app/php"});
  core::record_child(core, "serve", state::ChildRecord{300, "/app/php"});
  core::record_child(core, "ollama", state::ChildRecord{302, "/data/ollama/bin dir/ollama"});
  EXPECT_EQ(read_text(fixture.data() / "children.pid"),
            "ollama 302 /data/ollama/bin dir/ollama\nserve 300 /app/php\nworker 301 /app/php\n");
  // Recording a name again replaces its line, and nullopt removes it.
  core::record_child(core, "serve", state::ChildRecord{310, "/app/php"});
  core::record_child(core, "worker", std::nullopt);
  EXPECT_EQ(read_text(fixture.data() / "children.pid"),
            "ollama 302 /data/ollama/bin dir/ollama\nserve 310 /app/php\n");
  core::record_child(core, "serve", std::nullopt);
  core::record_child(core, "ollama", std::nullopt);
  // An empty registry leaves an empty file rather than none.
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), "");
}

// children.pid.tmp leading to /dev/full fails every write as a full disk does.
TEST(ChildrenRegistry, KeepsTheEarlierListWholeWhenAWriteFailsAndLogsTheFailure) {
  CoreFixture fixture;
  auto& core = *fixture.core;
  core::record_child(core, "serve", state::ChildRecord{300, "/app/php"});
  // Writes go through children.pid.tmp, so this failed write leaves children.pid as it was and
  // logs the failure once.
  fs::create_symlink("/dev/full", fixture.data() / "children.pid.tmp");
  core::record_child(core, "worker", state::ChildRecord{301, "/app/php"});
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), "serve 300 /app/php\n");
  EXPECT_EQ(fixture.log_count("children.pid не записан: No space left on device (os error 28)"), 1u);
  // The next change writes the whole list again.
  core::record_child(core, "ollama", state::ChildRecord{302, "/data/ollama/ollama"});
  EXPECT_EQ(read_text(fixture.data() / "children.pid"),
            "ollama 302 /data/ollama/ollama\nserve 300 /app/php\nworker 301 /app/php\n");
}

// worker ignores SIGTERM and starts a grandchild. Two concurrent stop_children calls must still
// stop only once: "stopped" and worker's SIGKILL are each logged once, and quitting is set. Time
// is scaled to 0.05 to shorten the deadline.
TEST(StopChildren, KillsAGroupThatIgnoresTermAtTheDeadlineAndStopsOncePerRun) {
  util::set_time_scale(0.05);
  CoreFixture fixture;
  fixture.behave({{"worker", {{"ignore_term", true}, {"grandchild", true}}}});
  auto core = fixture.core;
  // Both keeping threads return once the stop is under way, so the joins below finish.
  std::thread serve(core::keep_core_process, core->slot("serve"), core, std::ref(util::real_clock()));
  std::thread worker(core::keep_core_process, core->slot("worker"), core, std::ref(util::real_clock()));
  // The stop starts only once serve has a pid, the grandchild has recorded itself and serve
  // answers HTTP on core->port.
  ASSERT_TRUE(wait_until([&] {
    return slot_pid(*core, "serve") && !fixture.records("fake-core-grandchildren.jsonl").empty() &&
           !http_get(core->port, "/").empty();
  }));
  const pid_t serve_pid = *slot_pid(*core, "serve");
  const pid_t worker_pid = *slot_pid(*core, "worker");
  const pid_t grandchild = fixture.records("fake-core-grandchildren.jsonl")[0]["pid"];

  std::jthread first([&] { core::stop_children(*core); });
  std::jthread second([&] { core::stop_children(*core); });
  first.join();
  second.join();
  serve.join();
  worker.join();

  EXPECT_EQ(fixture.log_count("stopped"), 1u);
  EXPECT_EQ(fixture.log_count("pid=" + std::to_string(worker_pid) + " SIGKILL"), 1u);
  EXPECT_TRUE(core->quitting.load());
  // Reaped when the stop returns: a restart's exec follows at once and must not inherit them.
  for (pid_t pid : {serve_pid, worker_pid}) EXPECT_NE(::kill(pid, 0), 0) << pid;
  // Other members of a group can outlive its leader, so the groups are polled until they are gone.
  for (pid_t group : {serve_pid, worker_pid})
    EXPECT_TRUE(wait_until([&] { return !process::group_exists(group); })) << group;
  // The grandchild is ended with worker's group.
  EXPECT_TRUE(process_ended(grandchild));
  // A call after the stop has finished logs nothing new.
  core::stop_children(*core);
  EXPECT_EQ(fixture.log_count("stopped"), 1u);
}

struct OrphanCase {
  std::string name;
  std::string line;  // {pid}, {exe}, {own}: the sleeper's pid and program and the test's pid; {follower}: a
                     // sleeper of the same program in the test's own process group
  bool found;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const OrphanCase& c, std::ostream* out) { *out << c.name; }

class NextOrphan : public ::testing::TestWithParam<OrphanCase> {};

// {link} is a symlink to the copied sleep and {dotted} spells the same path through a . component.
// Whether or not a line is found, next_orphan consumes the whole text.
TEST_P(NextOrphan, YieldsOnlyLinesThatNameARunningChildOfTheRecordedProgram) {
  CoreFixture fixture;
  const fs::path folder = fixture.root() / "bin dir";
  fs::create_directories(folder);
  fs::copy_file("/bin/sleep", folder / "sleep");
  fs::create_symlink(folder / "sleep", fixture.root() / "linked-sleep");
  const Sleeper sleeper(folder / "sleep", true);
  const Sleeper follower(folder / "sleep", false);
  std::string line = GetParam().line;
  const auto fill = [&](const std::string& key, const std::string& value) {
    // Every occurrence of a key is replaced, not only the first.
    for (std::size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
  };
  fill("{pid}", std::to_string(sleeper.pid()));
  fill("{follower}", std::to_string(follower.pid()));
  fill("{own}", std::to_string(::getpid()));
  fill("{exe}", (folder / "sleep").string());
  fill("{link}", (fixture.root() / "linked-sleep").string());
  fill("{dotted}", (fixture.root() / "." / "bin dir" / "" / "sleep").string());

  std::string_view lines = line;
  const auto orphan = core::next_orphan(lines, ::getpid());
  if (GetParam().found) {
    ASSERT_TRUE(orphan.has_value());
    const bool names_follower = GetParam().line.find("{follower}") != std::string::npos;
    EXPECT_EQ(*orphan,
              (std::pair<std::string, pid_t>{"worker", names_follower ? follower.pid() : sleeper.pid()}));
  } else {
    EXPECT_FALSE(orphan.has_value());
  }
  EXPECT_TRUE(lines.empty());
}

// A leading plus sign and trailing blanks or a CR are accepted. The pid need not lead its group.
// An empty name, a missing or blank program, and a negative or non-numeric pid are rejected, as is
// one too large for 32 bits. So is a pid that names a different program, the test's own pid, or a
// number expected to match no process.
INSTANTIATE_TEST_SUITE_P(Cases, NextOrphan,
                         ::testing::Values(OrphanCase{"ExePathWithSpaces", "worker {pid} {exe}\n", true},
                                           OrphanCase{"PlusSignAndTrailingBlanks",
                                                      "worker +{pid} {exe}  \r\n", true},
                                           OrphanCase{"LinkedExe", "worker {pid} {link}", true},
                                           OrphanCase{"SameComponents", "worker {pid} {dotted}", true},
                                           OrphanCase{"AnotherProgram", "worker {pid} /usr/bin/php", false},
                                           OrphanCase{"PidOne", "worker 1 /sbin/init", false},
                                           OrphanCase{"OwnPid", "worker {own} {exe}", false},
                                           OrphanCase{"NotAGroupLeader", "worker {follower} {exe}", true},
                                           OrphanCase{"EmptyName", " {pid} {exe}", false},
                                           OrphanCase{"NoExe", "worker {pid}", false},
                                           OrphanCase{"BlankExe", "worker {pid}    ", false},
                                           OrphanCase{"NegativePid", "worker -{pid} {exe}", false},
                                           OrphanCase{"PidTooLarge", "worker 4294967296 {exe}", false},
                                           OrphanCase{"PidNotNumber", "worker 12a {exe}", false},
                                           OrphanCase{"PidOfNoProcess", "worker 4194304 {exe}", false}),
                         [](const auto& info) { return info.param.name; });

// Each call returns the next matching line and leaves the rest unread. Lines without fields, blank
// lines and pids of other programs are skipped, and a call past the last match returns nullopt.
TEST(NextOrphanLines, SkipsBadLinesAndReadsOnAfterThem) {
  CoreFixture fixture;
  const Sleeper sleeper("/bin/sleep", true);
  const std::string text =
      "garbage\n\nserve 1 /bin/sleep\nworker " + std::to_string(sleeper.pid()) + " /bin/sleep\nollama 2 x";
  std::string_view lines = text;
  EXPECT_EQ(core::next_orphan(lines, ::getpid()), (std::pair<std::string, pid_t>{"worker", sleeper.pid()}));
  EXPECT_EQ(core::next_orphan(lines, ::getpid()), std::nullopt);
}

// The executable is removed after the sleep starts, yet the recorded old path still matches it.
TEST(NextOrphanLines, CountsADeletedExecutableAsItsOldPath) {
  CoreFixture fixture;
  fs::copy_file("/bin/sleep", fixture.root() / "sleep");
  const Sleeper sleeper(fixture.root() / "sleep", true);
  fs::remove(fixture.root() / "sleep");
  const std::string text =
      "worker " + std::to_string(sleeper.pid()) + " " + (fixture.root() / "sleep").string();
  std::string_view lines = text;
  EXPECT_EQ(core::next_orphan(lines, ::getpid()), (std::pair<std::string, pid_t>{"worker", sleeper.pid()}));
}

// A shell that recorded its children and was then killed: the children are left to the next start.
TEST(StopOrphans, StopsTheGroupsOfAKilledShellAndLeavesAReusedPidAlone) {
  REQUIRE_PRIVATE_NETWORK();
  util::set_time_scale(0.05);
  CoreFixture fixture;
  const fs::path exe = install_model_server(fixture.data() / "ollama");
  std::ofstream(fixture.data() / "ollama" / "current.json") << Json{{"exe", exe.string()}}.dump();
  // The forked process acts as a shell: it runs the three keepers detached and pauses forever, so
  // only SIGKILL ends it and its children stay recorded.
  const pid_t shell = ::fork();
  if (shell == 0) {
    auto core = fixture.core;
    std::thread(core::keep_model_server, core, core->slot("ollama"), std::ref(util::real_clock())).detach();
    std::thread(core::keep_core_process, core->slot("serve"), core, std::ref(util::real_clock())).detach();
    std::thread(core::keep_core_process, core->slot("worker"), core, std::ref(util::real_clock())).detach();
    for (;;) ::pause();
  }
  ASSERT_GT(shell, 0);
  // A child runs its program only once it is recorded; "start pid=" is logged after that, so three of those
  // lines mean three recorded children that run.
  const auto started = [&] {
    // Counts the " start pid=" log messages.
    std::size_t count = 0;
    for (const auto& message : fixture.log_messages())
      count += message.find(" start pid=") != std::string::npos;
    return count;
  };
  // The shell is killed whether or not this wait succeeded; the ASSERT comes after so the fork
  // never outlives a failure.
  const bool recorded = wait_until(
      [&] { return text_lines(read_text(fixture.data() / "children.pid")).size() == 3 && started() == 3; });
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  ASSERT_TRUE(recorded);
  std::vector<std::string> names;
  std::vector<pid_t> groups;
  for (const auto& line : text_lines(read_text(fixture.data() / "children.pid"))) {
    names.push_back(line.substr(0, line.find(' ')));
    // The recorded pid is used as the group to watch.
    groups.push_back(std::stoi(line.substr(line.find(' ') + 1)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ollama", "serve", "worker"}));

  // A live sleep recorded under the php path stands for a reused pid: its process exists, but its
  // executable differs, so stop_orphans must leave it running.
  const Sleeper reused("/bin/sleep", true);
  std::ofstream(fixture.data() / "children.pid", std::ios::app)
      << "worker " << reused.pid() << " " << fixture.core->php.string() << "\n";
  // Each recorded group is stopped and logged once, and the file is then removed.
  core::stop_orphans(*fixture.core);

  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fixture.log_count("осиротевший " + names[i] + " pid=" + std::to_string(groups[i]) +
                                " от прошлого запуска — останавливаю"),
              1u);
    EXPECT_TRUE(wait_until([&] { return !process::group_exists(groups[i]); })) << names[i];
  }
  EXPECT_FALSE(fs::exists(fixture.data() / "children.pid"));
  EXPECT_FALSE(process_ended(reused.pid()));
}

// A line that is not valid text makes stop_orphans leave the whole file untouched. It signals not
// even the valid line's sleep and logs nothing.
TEST(StopOrphans, LeavesAnUnreadableFileAndSignalsNothing) {
  CoreFixture fixture;
  const Sleeper sleeper("/bin/sleep", true);
  const std::string text = "worker " + std::to_string(sleeper.pid()) + " /bin/sleep\n\xff\n";
  std::ofstream(fixture.data() / "children.pid") << text;
  core::stop_orphans(*fixture.core);
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), text);
  EXPECT_FALSE(process_ended(sleeper.pid()));
  EXPECT_TRUE(fixture.log_messages().empty());
}

}  // namespace
}  // namespace shell::main
