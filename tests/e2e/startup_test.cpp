// The start-up sequence against the stand-in core: migration, core start, port wait, first page, reports,
// the takeover offer.

#include <gtest/gtest.h>

#include <fstream>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// Scales the shell's timers down to a twentieth so that the waits in these tests stay short.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// True once the trace shows a window.eval whose script contains `part`, within wait_trace's
// default wait.
bool evaluated(const Shell& shell, const std::string& part) {
  return shell
      .wait_trace([&](const Json& e) {
        return e.value("ev", "") == "window.eval" && e.value("js", "").find(part) != std::string::npos;
      })
      .has_value();
}

std::optional<Json> navigated_to(const Shell& shell, const std::string& path,
                                 std::chrono::milliseconds within = 60s) {
  return shell.wait_trace(
      [&](const Json& e) {
        const std::string url = e.value("url", "");
        return e.value("ev", "") == "window.navigate" && url.starts_with("http://127.0.0.1:") &&
               url.ends_with(path) && url.find('/', 17) == url.size() - path.size();
      },
      within);
}

E2E_ON_EACH_BACKEND(Startup);

// A first start in an empty data directory runs the migration once, then starts both serve and
// worker.
TEST_P(Startup, FirstStartMigratesStartsTheCoreAndReportsTheLaunch) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  // "bvWork" is the script text by which the migration's progress is recognised in the window.
  EXPECT_TRUE(evaluated(shell, "bvWork")) << "migration progress shown";
  // schema.ok is the stamp left by a successful migration.
  EXPECT_TRUE(fs::exists(shell.data_dir() / "schema.ok"));
  EXPECT_TRUE(navigated_to(shell, "/"));
  EXPECT_EQ(shell.core_runs("migrate").size(), 1u);
  EXPECT_TRUE(
      eventually([&] { return !shell.core_runs("serve").empty() && !shell.core_runs("worker").empty(); }));
  // The launch event reaches the core only after the core is up, so the test polls for it.
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : shell.core_records("events"))
      if (e["name"] == "app_launch" && e["props"] == Json{{"cold", true}}) return true;
    return false;
  }));
  // A reply without "ok" counts as true, so only an explicit false fails.
  EXPECT_EQ(shell.request({{"op", "exit_requested"}}).value("ok", true), true);
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Three starts share one data directory: the second is skipped because of the stamp, and the third
// follows a database swap.
TEST_P(Startup, SkipsTheMigrationWhileTheStampHoldsAndRunsItForANewDatabase) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  std::size_t starts = 0;
  // An ASSERT inside the lambda leaves only the lambda, and the test goes on afterwards.
  const auto run_once = [&] {
    shell.start({.env = FAST});
    // The log keeps the lines of earlier starts, so the count of "ready" lines has to reach the
    // number of starts so far.
    ASSERT_TRUE(shell.wait_log_count("ready", ++starts)) << shell.stderr_text();
    shell.request({{"op", "exit_requested"}});
    ASSERT_EQ(shell.wait_exit(), 0);
  };
  run_once();
  run_once();
  EXPECT_EQ(shell.core_runs("migrate").size(), 1u);
  EXPECT_TRUE(shell.wait_log("migrate: база этой версии, пропускаю"));
  // The user puts a copy of the database in place: a new file, so the migration runs again.
  fs::copy_file(shell.data_dir() / "brevanto.sqlite", shell.data_dir() / "copy.sqlite");
  fs::rename(shell.data_dir() / "copy.sqlite", shell.data_dir() / "brevanto.sqlite");
  run_once();
  EXPECT_EQ(shell.core_runs("migrate").size(), 2u);
}

// A migration that exits with code 2 leaves an error page up and no stamp, while the shell still
// quits cleanly.
TEST_P(Startup, AFailedMigrationShowsTheErrorAndNeverStartsTheCore) {
  Shell shell;
  shell.set_core_behaviour({{"migrate", {{"exit", 2}}}});
  shell.start({.env = FAST});
  EXPECT_TRUE(shell.wait_log("migrate завершился с кодом Some(2)")) << shell.stderr_text();
  // The quoted "error" is looked for in the evaluated script, where it marks the error state.
  EXPECT_TRUE(evaluated(shell, "\"error\""));
  EXPECT_FALSE(fs::exists(shell.data_dir() / "schema.ok"));
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
  // These checks come after the exit, so a late start of serve or worker would also be caught.
  EXPECT_TRUE(shell.core_runs("serve").empty());
  EXPECT_TRUE(shell.core_runs("worker").empty());
}

// worker.stop is the core's note to its worker; every start deletes it before the migration stage.
TEST_P(Startup, AFailedMigrationDeletesAnEarlierStampAndNeverSawTheWorkerStopMarker) {
  Shell shell;
  shell.set_core_behaviour({{"migrate", {{"exit", 2}}}});
  // Both markers are left by an earlier run: a worker.stop note and a stamp that looks valid.
  std::ofstream(shell.data_dir() / "worker.stop") << "stop";
  std::ofstream(shell.data_dir() / "schema.ok") << "0.10.3 1 0001_init.sql 1 1\n";
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("migrate завершился с кодом Some(2)")) << shell.stderr_text();
  const auto migrations = shell.core_runs("migrate");
  ASSERT_EQ(migrations.size(), 1u);
  // The migrate run recorded whether worker.stop was present, and false shows that it was deleted
  // before the migration ran.
  EXPECT_EQ(migrations[0]["worker_stop"], false);
  EXPECT_FALSE(fs::exists(shell.data_dir() / "worker.stop"));
  // The failed migration also removes the earlier stamp.
  EXPECT_FALSE(fs::exists(shell.data_dir() / "schema.ok"));
}

TEST_P(Startup, DeletesTheWorkerStopMarkerAlsoWhenTheMigrationIsSkipped) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  // The marker is written before each start, including the second, where the stamp skips the
  // migration.
  for (std::size_t run = 1; run <= 2; ++run) {
    std::ofstream(shell.data_dir() / "worker.stop") << "stop";
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log_count("ready", run)) << shell.stderr_text();
    // Worker runs add up over the starts, so the run for start n is the nth record, hence the
    // back() below.
    ASSERT_TRUE(eventually([&] { return shell.core_runs("worker").size() >= run; }));
    EXPECT_EQ(shell.core_runs("worker").back()["worker_stop"], false) << run;
    EXPECT_FALSE(fs::exists(shell.data_dir() / "worker.stop")) << run;
    shell.request({{"op", "exit_requested"}});
    ASSERT_EQ(shell.wait_exit(), 0);
  }
  EXPECT_EQ(shell.core_runs("migrate").size(), 1u) << "the second start skipped the migration";
}

// With the migrations folder removed from the shell's copy of the core, no stamp is ever written,
// so each start migrates again.
TEST_P(Startup, AMigrationWithoutMigrationFilesRunsAtEveryStart) {
  Shell shell;
  fs::remove_all(shell.use_core_copy() / "src" / "Store" / "migrations");
  shell.set_core_behaviour(Json::object());
  for (std::size_t run = 1; run <= 2; ++run) {
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log_count("ready", run)) << shell.stderr_text();
    shell.request({{"op", "exit_requested"}});
    ASSERT_EQ(shell.wait_exit(), 0);
  }
  EXPECT_EQ(shell.core_runs("migrate").size(), 2u);
  EXPECT_FALSE(fs::exists(shell.data_dir() / "schema.ok"));
}

// The migration keeps running until the file migrate-may-end appears, and the test creates that
// file only after asking to quit.
TEST_P(Startup, QuitDuringTheMigrationWaitsForItAndNeverStartsTheCore) {
  Shell shell;
  // The migration shows its progress, then runs on until the test lets it end.
  shell.set_core_behaviour({{"migrate", {{"until_file", "migrate-may-end"}}}});
  // The shell starts hidden, yet the quit still has to show the window.
  shell.start({.args = {"--hidden"}, .env = FAST});
  ASSERT_TRUE(evaluated(shell, "bvWork")) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_TRUE(evaluated(shell, "quitting"));
  EXPECT_TRUE(shell.wait_trace_ev("window.show"));
  // Both short looks have to fail: the window is neither hidden nor is the process ended while the
  // migration is running.
  EXPECT_FALSE(shell.wait_log("quit: окно спрятано", 300ms)) << "nothing stops while the migration runs";
  EXPECT_FALSE(shell.wait_exit(300ms));
  // Creating the file is enough to let the migration end; it is left empty.
  std::ofstream(shell.data_dir() / "migrate-may-end").flush();
  EXPECT_EQ(shell.wait_exit(), 0);
  // The migration finished and stamped the database, but quitting kept serve from ever starting.
  EXPECT_TRUE(fs::exists(shell.data_dir() / "schema.ok"));
  EXPECT_TRUE(shell.core_runs("serve").empty());
}

// serve never listens, so the port wait runs out and the window offers a retry.
TEST_P(Startup, ACoreThatNeverAnswersGetsTheRetryButtonAndRestartsOnRetry) {
  Shell shell;
  // serve prints nothing and never listens.
  shell.set_core_behaviour({{"serve", {{"stdout", Json::array()}, {"sleep_ms", -1}}}});
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("serve: порт не ответил за 30 с")) << shell.stderr_text();
  EXPECT_TRUE(evaluated(shell, "Попробовать снова"));
  const auto serves = shell.core_runs("serve").size();
  // Now serve would answer; the retry button restarts it.
  shell.set_core_behaviour(Json::object());
  // The retry link is turned down as a navigation, with "allowed" false, while the shell acts on
  // it and restarts serve.
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", "app://localhost/retry"}})["allowed"], false);
  EXPECT_TRUE(shell.wait_log("serve: «Повторить» — перезапускаю"));
  EXPECT_TRUE(shell.wait_log("serve: порт ответил позже"));
  EXPECT_GT(shell.core_runs("serve").size(), serves);
  EXPECT_TRUE(navigated_to(shell, "/"));
}

// stored is the lastSeenVersion in app-prefs.json, or none; database_exists marks an existing
// install; first_page is the expected page.
struct WhatsNewCase {
  const char* name;
  std::optional<std::string> stored;
  bool database_exists;
  std::optional<std::string> first_page;  // none: "/"
};

TEST_P(Startup, OpensWhatsNewAfterAnUpgradeAndStoresTheRunningVersion) {
  // The running version is 0.10.4. Only an older stored version, or none stored with a database
  // present, opens the what's-new page, and only a known older version adds "from".
  const WhatsNewCase cases[] = {
      {"upgrade", "0.10.3", true, "/app/whats-new?from=0.10.3"},
      {"existing install, nothing stored", std::nullopt, true, "/app/whats-new"},
      {"downgrade", "0.11.0", true, std::nullopt},
      {"first start", std::nullopt, false, std::nullopt},
      {"same version", "0.10.4", true, std::nullopt},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(Json::object());
    if (c.stored)
      std::ofstream(shell.data_dir() / "app-prefs.json") << Json{{"lastSeenVersion", *c.stored}}.dump();
    // An empty file is enough for the database to count as existing.
    if (c.database_exists) std::ofstream(shell.data_dir() / "brevanto.sqlite").flush();
    shell.start({.env = FAST});
    ASSERT_TRUE(shell.wait_log("ready")) << c.name << shell.stderr_text();
    EXPECT_TRUE(navigated_to(shell, c.first_page.value_or("/"))) << c.name;
    // The navigation has already been seen, so a short look is enough to find the what's-new log
    // line.
    EXPECT_EQ(shell.wait_log("whats-new: показываю", 100ms).has_value(), c.first_page.has_value()) << c.name;
    const auto prefs = Json::parse(read_file(shell.data_dir() / "app-prefs.json"));
    // The running version is stored in every case, also after a downgrade.
    EXPECT_EQ(prefs.value("lastSeenVersion", ""), "0.10.4") << c.name;
    // The update event is checked only in the cases that open the what's-new page.
    if (c.first_page) {
      EXPECT_TRUE(eventually([&] {
        for (const auto& e : shell.core_records("events"))
          if (e["name"] == "update" && e["props"] == Json{{"action", "installed"}, {"to_version", "0.10.4"}})
            return true;
        return false;
      })) << c.name;
    }
  }
}

// A crash.flag left by an earlier run leads to one app_crash event, and the file is then deleted.
TEST_P(Startup, ReportsACrashMarkerOnceAndDeletesIt) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  std::ofstream(shell.data_dir() / "crash.flag") << "panic";
  shell.start({.env = FAST});
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : shell.core_records("events"))
      if (e["name"] == "app_crash") return true;
    return false;
  })) << shell.stderr_text();
  EXPECT_FALSE(fs::exists(shell.data_dir() / "crash.flag"));
  // The count is taken after the file has gone, so the event must have been sent exactly once.
  int crashes = 0;
  for (const auto& e : shell.core_records("events"))
    if (e["name"] == "app_crash") {
      ++crashes;
      // The event carries a fixed error code, whatever text was in the file.
      EXPECT_EQ(e["props"], (Json{{"error_code", "E_SHELL_PANIC"}}));
    }
  EXPECT_EQ(crashes, 1);
}

// BREVANTO_DESKTOP_SELFTEST_JS names the script file; a missing file or one that is not valid
// UTF-8 is never evaluated.
TEST_P(Startup, EvaluatesTheSelfTestScriptOnlyFromAReadableUtf8File) {
  const struct {
    const char* name;
    std::optional<std::string> content;  // none: the named file does not exist
    bool evaluated;
  } cases[] = {
      {"script", "window.selftestMark = 1;", true},
      {"missing file", std::nullopt, false},
      {"not UTF-8", "window.selftestMark = '\xff';", false},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(Json::object());
    const auto script = shell.root() / "selftest.js";
    // Binary mode writes the bytes exactly as given.
    if (c.content) std::ofstream(script, std::ios::binary) << *c.content;
    auto env = FAST;
    env["BREVANTO_DESKTOP_SELFTEST_JS"] = script.string();
    shell.start({.env = env});
    ASSERT_TRUE(shell.wait_log("ready")) << c.name << shell.stderr_text();
    // A script runs a while after "ready"; a refused one is refused at once, so a short look finds nothing.
    EXPECT_EQ(shell.wait_log("selftest: выполняю скрипт", c.evaluated ? 60s : 1500ms).has_value(),
              c.evaluated)
        << c.name;
    if (c.evaluated) {
      EXPECT_TRUE(evaluated(shell, "selftestMark")) << c.name;
    } else {
      // For a refused script, no evaluated script in the whole trace may contain the mark.
      for (const auto& e : shell.trace())
        EXPECT_EQ(e.value("js", "").find("selftestMark"), std::string::npos) << c.name;
    }
  }
}

// behaviour sets what each core command does; dialog_answers are the answers queued for message
// dialogs; log_lines must all appear; dialog_shown says whether a message dialog came up.
struct TakeoverCase {
  const char* name;
  Json behaviour;
  Json dialog_answers;
  std::vector<std::string> log_lines;
  bool dialog_shown;
};

E2E_ON_EACH_BACKEND(TakeoverOffer);

// Each case fixes what the import check finds and which answers are given, then checks the logged
// outcome and whether a dialog was shown.
TEST_P(TakeoverOffer, OffersAndImportsAStandAloneInstallation) {
  // The check ends only once the test has put the dialog answers in place, so the offer never comes first.
  const Json found_two = {{"stdout", {R"({"found": true, "accounts": 2, "messages": 40})"}},
                          {"until_file", "answers-in-place"}};
  // With no accounts no dialog is shown; the import that exits 1 is logged as failed even though
  // it printed ok.
  const TakeoverCase cases[] = {
      {"no mailboxes",
       {{"install:import --check", {{"stdout", {"scanning", R"({"found": true, "accounts": 0})"}}}}},
       Json::array(),
       {"import check: found=true accounts=0 messages=0"},
       false},
      {"start from scratch", {{"install:import --check", found_two}}, {1}, {"import dialog: с нуля"}, true},
      {"import fails despite ok",
       {{"install:import --check", found_two},
        {"install:import", {{"exit", 1}, {"stdout", {R"({"ok": true})"}}}}},
       {0, 0},
       {"import dialog: перенести", "import: код Some(1)"},
       true},
      {"import succeeds",
       {{"install:import --check", found_two}, {"install:import", {{"stdout", {R"({"ok": true})"}}}}},
       {0},
       {"import: ok"},
       true},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour(c.behaviour);
    // At a scale that keeps the check's time-out (60 s) above what the check takes on a loaded machine.
    shell.start(
        {.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.5"}, {"BREVANTO_DESKTOP_IMPORT_FROM", "/srv/old"}}});
    // The answers have to be queued before answers-in-place releases the check.
    shell.request({{"op", "dialogs"}, {"message", c.dialog_answers}});
    write_text(shell.data_dir() / "answers-in-place", "");
    for (const auto& line : c.log_lines)
      EXPECT_TRUE(shell.wait_log(line)) << c.name << ": " << line << "\n"
                                        << read_file(shell.data_dir() / "log" / "desktop.log");
    EXPECT_TRUE(shell.wait_log("ready")) << c.name;
    // By "ready" any dialog has already been traced, so a short look is enough.
    EXPECT_EQ(shell.wait_trace_ev("dialog.message", 100ms).has_value(), c.dialog_shown) << c.name;
    const auto checks = shell.core_runs("install:import");
    ASSERT_FALSE(checks.empty()) << c.name;
    // The first recorded install:import run is the check, with exactly these arguments.
    EXPECT_EQ(checks[0]["args"], Json({"install:import", "--check", "--from=/srv/old"})) << c.name;
  }
}

// Without BREVANTO_DESKTOP_IMPORT_FROM no import check runs at all.
TEST_P(TakeoverOffer, ATestRunWithoutASourceFolderNeverAsks) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("ready"));
  EXPECT_TRUE(shell.core_runs("install:import").empty());
}

}  // namespace
}  // namespace shell::e2e
