// Updates through the real executable: a loopback HTTPS server (certificate made now) offers 0.10.5 to a
// bundle of 0.10.4, with a package signed now under the project's test key and built from this same
// executable. The package names its version in "test-version" (honoured in test runs only) and carries a
// marker file, so the restarted process shows which bundle it runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "../updates/update_fixture.h"
#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {

namespace fs = std::filesystem;
using shell::testing::UpdateServer;

const std::string OFFER_TEXT = "Доступна версия 0.10.5 — подробнее";
const std::string DOWNLOAD_FAILED = "Не получилось скачать обновление. Проверьте подключение к интернету.";
const std::string CHECK_FAILED = "Не получилось проверить обновления. Проверьте подключение к интернету.";
const std::string NOTES = R"({"title":"Brevanto 0.10.5: faster start"})";

bool is_ev(const Json& event, const std::string& ev) { return event.value("ev", "") == ev; }

bool offers_update_item(const Json& event) {
  return is_ev(event, "tray.insert") && event["item"].value("id", "") == "update" &&
         event["item"].value("text", "") == OFFER_TEXT;
}

bool update_available_event(const Json& event) {
  return is_ev(event, "page.event") && event.value("event", "") == "update-available";
}

std::size_t count_trace(const Shell& shell, const std::function<bool(const Json&)>& match) {
  const auto events = shell.trace();
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), match));
}

// A bundle of 0.10.4 with its own loopback update server.
struct UpdateRig {
  UpdateRig() {
    shell_.set_core_behaviour(Json::object());
    // The running bundle names the version it is, whatever the build's version becomes.
    std::ofstream(shell_.bundle_dir() / "test-version") << "0.10.4\n";
    // The bundle's php is a link to the system's; a package may hold no link that leaves it, so the
    // package's php is a script that runs the system's.
    std::ofstream(shell_.root() / "php-wrapper") << "#!/bin/sh\nexec " << BREVANTO_PHP << " \"$@\"\n";
    fs::permissions(shell_.root() / "php-wrapper", fs::perms::owner_all);
  }

  // The package of 0.10.5 (plus `extra` entries) served as pkg.tar.gz, and the manifest offering it.
  void publish(const std::vector<std::string>& extra = {}, bool flip_a_byte = false) {
    std::vector<std::string> entries = {
        "copy:brevanto-desktop:" + std::string(BREVANTO_EXECUTABLE),
        "copy:php:" + (shell_.root() / "php-wrapper").string(),
        "tree:resources/app:" + (fs::path(BREVANTO_FIXTURES_DIR) / "core").string(),
        "file:test-version:0.10.5", "file:resources/update-marker:0.10.5"};
    if (const auto module = desktop_module())
      entries.push_back("copy:" + module->filename().string() + ":" + module->string());
    entries.insert(entries.end(), extra.begin(), extra.end());
    const auto package = server_.root() / "pkg.tar.gz";
    shell::testing::make_package(package, entries);
    const auto signature = shell::testing::sign(package);
    if (flip_a_byte) {
      std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(static_cast<std::streamoff>(fs::file_size(package) / 2));
      const char byte = static_cast<char>(file.get() ^ 0x01);
      file.seekp(static_cast<std::streamoff>(fs::file_size(package) / 2));
      file.put(byte);
    }
    const Json platform = {{"url", server_.url("pkg.tar.gz")}, {"signature", signature}};
    std::ofstream(server_.root() / "latest.json")
        << Json{{"version", "0.10.5"},
                {"notes", NOTES},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", platform}, {"linux-aarch64", platform}}}}
               .dump();
  }

  // `trust_test_key` names the test key's public file to the run; without it the run has only the build's
  // key, which is never the test key.
  void start(const Json& prefs, bool plain_endpoint = false, bool trust_test_key = true) {
    std::ofstream(shell_.data_dir() / "app-prefs.json") << prefs.dump();
    before_ = shell::testing::picture(shell_.bundle_dir());
    std::vector<std::pair<std::string, std::string>> env = {
        {"LANGUAGE", "ru"},
        {"BREVANTO_DESKTOP_TIME_SCALE", "0.2"},
        {"BREVANTO_DESKTOP_TEST_UPDATE_ENDPOINT", server_.url(manifest_route_, plain_endpoint)},
        {"BREVANTO_DESKTOP_TEST_CA", server_.ca().string()}};
    if (trust_test_key)
      env.emplace_back("BREVANTO_DESKTOP_TEST_UPDATE_PUBKEY", shell::testing::TEST_PUBLIC_KEY.string());
    shell_.start({.args = {"--hidden"}, .env = {env.begin(), env.end()}});
    ASSERT_TRUE(shell_.wait_log("ready")) << shell_.stderr_text();
  }

  // A page command as the core's pages send it, from the origin of the latest start line.
  std::string invoke_raw(const std::string& cmd, const Json& args = Json::object()) {
    return shell_.request_raw(
        Json{{"op", "invoke"}, {"cmd", cmd}, {"args", args}, {"origin", shell_.core_origin() + "/app/update"}}
            .dump());
  }

  bool core_got(const Json& props) const {
    return eventually([&] {
      for (const auto& event : shell_.core_records("events"))
        if (event.value("name", "") == "update" && event["props"] == props) return true;
      return false;
    });
  }

  std::vector<Json> update_events() const {
    std::vector<Json> props;
    for (const auto& event : shell_.core_records("events"))
      if (event.value("name", "") == "update") props.push_back(event["props"]);
    return props;
  }

  std::uint64_t failures() const {
    return Json::parse(read_file(shell_.data_dir() / "app-prefs.json")).value("updateFailures", 0u);
  }

  // The running bundle is byte for byte as it was, and nothing was left beside it or above it.
  void expect_bundle_untouched() const {
    EXPECT_EQ(shell::testing::picture(shell_.bundle_dir()), before_);
    for (const auto& entry : fs::directory_iterator(shell_.root()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".bundle.update-")) << entry.path();
    EXPECT_FALSE(fs::exists(shell_.root() / "x"));
  }

  void quit() {
    ::kill(shell_.pid(), SIGTERM);
    EXPECT_EQ(shell_.wait_exit(), 0) << shell_.stderr_text();
  }

  UpdateServer server_;
  Shell shell_;
  std::map<std::string, std::string> before_;
  std::string manifest_route_ = "latest.json";  // the server's route to the manifest (see update_server.py)
};

class UpdatesEndToEnd : public OnEachBackend, public UpdateRig {};
INSTANTIATE_TEST_SUITE_P(Backends, UpdatesEndToEnd, each_backend(), backend_name);

TEST_P(UpdatesEndToEnd, OffersInstallsAndRestartsIntoTheNewBundle) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::NOTIFICATION_SERVICE);
  publish();
  start({{"notify.updates", true}, {"notifyConsent", true}});

  // The offer: menu-bar item, page event, notification and the core's "shown", once.
  ASSERT_TRUE(shell_.wait_trace(offers_update_item)) << shell_.stderr_text();
  const auto page_event = shell_.wait_trace(update_available_event);
  ASSERT_TRUE(page_event);
  EXPECT_EQ((*page_event)["payload"], (Json{{"notes", Json::parse(NOTES)},
                                            {"title", "Brevanto 0.10.5: faster start"},
                                            {"version", "0.10.5"}}));
  const auto notice = shell_.wait_trace_ev("notify.deliver");
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["title"], "Доступна Brevanto 0.10.5");
  EXPECT_EQ((*notice)["body"], "Brevanto 0.10.5: faster start");
  EXPECT_TRUE(core_got({{"action", "shown"}, {"to_version", "0.10.5"}}));
  EXPECT_TRUE(shell_.wait_log("update: предлагаю 0.10.5"));
  EXPECT_TRUE(eventually([&] {
    return Json::parse(read_file(shell_.data_dir() / "app-prefs.json")).value("updateNotified", "") ==
           "0.10.5";
  }));

  // The install downloads, verifies, swaps the bundle and restarts the same process.
  const pid_t pid = shell_.pid();
  (void)invoke_raw("install_update");  // no reply: the process restarts
  ASSERT_TRUE(shell_.wait_log("update: поставлено 0.10.5, перезапуск")) << shell_.stderr_text();
  ASSERT_TRUE(shell_.wait_log_count("ready", 2)) << shell_.stderr_text();
  EXPECT_EQ(shell_.pid(), pid);
  EXPECT_TRUE(shell_.wait_log("start 0.10.5 port=")) << "the restarted process runs the new bundle's version";
  EXPECT_EQ(read_file(shell_.bundle_dir() / "resources" / "update-marker"), "0.10.5");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"),
            shell_.bundle_dir() / "brevanto-desktop");
  for (const auto& entry : fs::directory_iterator(shell_.root()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".bundle.update-")) << "old bundle left";
  EXPECT_NE(server_.requests().find("/pkg.tar.gz application/octet-stream"), std::string::npos);

  // The start-up after the update shows what is new and reports the install.
  EXPECT_TRUE(shell_.wait_log("whats-new: показываю"));
  EXPECT_TRUE(core_got({{"action", "installed"}, {"to_version", "0.10.5"}}));
  const auto events = update_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), Json{{"action", "accepted"}, {"to_version", "0.10.5"}}),
            1);
  EXPECT_EQ(failures(), 0u);
  quit();
}

struct Refusal {
  const char* name;
  std::vector<std::string> extra;
  bool flip_a_byte;
  bool plain_endpoint;
  std::optional<std::string>
      reply_error;  // its beginning; none: the install failed and restarted the old bundle
  std::string log;
  std::uint64_t failures;
  bool trust_test_key = true;
};

void refuse(UpdateRig& rig, const Refusal& c) {
  Shell& shell = rig.shell_;
  rig.publish(c.extra, c.flip_a_byte);
  rig.start(Json::object(), c.plain_endpoint, c.trust_test_key);
  const bool offered = !c.plain_endpoint && c.trust_test_key;
  if (offered) {
    ASSERT_TRUE(shell.wait_trace(offers_update_item)) << shell.stderr_text();
  }

  const auto reply = rig.invoke_raw("install_update");
  if (c.reply_error) {
    const auto parsed = Json::parse(reply);
    EXPECT_EQ(parsed.value("ok", true), false) << reply;
    EXPECT_TRUE(parsed.value("error", "").starts_with(*c.reply_error)) << reply;
    EXPECT_TRUE(rig.core_got({{"action", "failed"}, {"error_code", "E_UPDATE_FAILED"}}));
  } else {
    ASSERT_TRUE(shell.wait_log_count("ready", 2)) << shell.stderr_text();
    EXPECT_TRUE(shell.wait_log_count("start 0.10.4 port=", 2)) << "the old bundle runs again";
    const auto events = rig.update_events();
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         Json{{"action", "failed"}, {"error_code", "E_UPDATE_FAILED"}}),
              0);
  }
  EXPECT_TRUE(shell.wait_log(c.log)) << c.log;
  EXPECT_EQ(rig.failures(), c.failures);
  rig.expect_bundle_untouched();
  if (!offered) {
    EXPECT_EQ(count_trace(shell, offers_update_item), 0u);
  } else if (c.reply_error) {
    // The menu-bar item went from the download stage back to the offer.
    const auto trace = shell.trace();
    const auto last = std::find_if(trace.rbegin(), trace.rend(), [](const Json& event) {
      return is_ev(event, "tray.item") && event.value("id", "") == "update";
    });
    ASSERT_NE(last, trace.rend());
    EXPECT_EQ((*last)["text"], OFFER_TEXT);
    EXPECT_EQ((*last)["enabled"], true);
  }
  rig.quit();
}

// Each refusal is a case of its own (a fresh bundle, data folder and server), on each backend.
const Refusal REFUSALS[] = {
    {"FlippedByte", {}, true, false, DOWNLOAD_FAILED, "update: signature verification failed", 0},
    {"ArchiveHoldingDotDotX",
     {"file:../x:escaped"},
     false,
     false,
     std::nullopt,
     "update: не поставилось: refused entry \"../x\"",
     1},
    {"PlainHttpEndpoint",
     {},
     false,
     true,
     "refused a non-HTTPS address: http://127.0.0.1:",
     "update: refused a non-HTTPS address: http://",
     0},
    // A package signed with the test key, whose secret is in the repository, in a run that was not told
    // to trust it: the build embeds no key, so there is no updater at all.
    {"TestKeyNotNamedByTheRun",
     {},
     false,
     false,
     "this build has no updater",
     "update: this build has no updater: no release key was set at build time",
     0,
     false},
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

using UpdatesRefused = OnEachBackendWith<Refusal>;
INSTANTIATE_TEST_SUITE_P(Cases, UpdatesRefused,
                         ::testing::Combine(each_backend(), ::testing::ValuesIn(REFUSALS)),
                         backend_case_name<Refusal>([](const Refusal& refusal) { return refusal.name; }));

TEST_P(UpdatesRefused, APackageOrEndpointLeavesTheBundleAsItWas) {
  UpdateRig rig;
  refuse(rig, the_case());
}

}  // namespace
}  // namespace shell::e2e

namespace shell::e2e {
namespace {

TEST_P(UpdatesEndToEnd, PreferenceSwitchesCheckAndOfferAgain) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::NOTIFICATION_SERVICE);
  publish();
  start({{"updates.check", false}});
  const auto set_pref = [&](const std::string& key) {
    const auto reply = Json::parse(invoke_raw("set_pref", {{"key", key}, {"value", true}}));
    EXPECT_EQ(reply.value("ok", false), true) << key << ": " << reply;
  };
  const auto page_events = [&](std::size_t count) {
    return eventually([&] { return count_trace(shell_, update_available_event) == count; });
  };
  // With automatic checks off nothing asks the server until the switch goes on.
  EXPECT_FALSE(eventually([&] { return !server_.requests().empty(); }, 1s));
  set_pref("updates.check");
  EXPECT_TRUE(shell_.wait_log("update: есть 0.10.5"));
  EXPECT_TRUE(shell_.wait_trace(offers_update_item));
  EXPECT_TRUE(page_events(1));
  EXPECT_FALSE(shell_.wait_trace_ev("notify.deliver", 200ms)) << "notify.updates is off";

  set_pref("notify.updates");  // the offer again, now with the notice (the switch also gives consent)
  EXPECT_TRUE(page_events(2));
  EXPECT_TRUE(shell_.wait_trace_ev("notify.deliver"));

  set_pref("updates.install");  // the offer again, now downloading the package ahead
  EXPECT_TRUE(page_events(3));
  EXPECT_TRUE(shell_.wait_log("update: скачиваю заранее 0.10.5"));
  quit();
}

// The page receives the state of a check with its keys, and those of the offer inside it, in the order the
// shell writes them.
TEST_P(UpdatesEndToEnd, CheckUpdateReplyKeepsTheStatesKeyOrder) {
  publish();
  start({{"updates.check", false}});
  const std::string reply = invoke_raw("check_update");
  const std::regex form(
      R"re(\{"ok":true,"value":\{"checkedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",)re"
      R"re("available":\{"version":"0\.10\.5","date":"2026-12-01T10:00:00Z","notes":(.*)\},)re"
      R"re("skipped":null,"installing":false,"download":null\}\})re");
  std::smatch found;
  ASSERT_TRUE(std::regex_match(reply, found, form)) << reply;
  EXPECT_EQ(found[1].str(), NOTES) << "the notes as the manifest gave them";
  quit();
}

// A manifest that trickles in just fast enough never to count as a stall ends the check at its deadline
// (under this run's time scale, half the wait for the command's answer), not 400 s later.
TEST_P(UpdatesEndToEnd, ACheckOfAManifestThatTricklesEndsAtItsDeadline) {
  publish();
  manifest_route_ = "trickle/latest.json";
  start({{"updates.check", false}});
  const auto reply = Json::parse(invoke_raw("check_update"));
  EXPECT_EQ(reply.value("ok", true), false) << reply;
  EXPECT_EQ(reply.value("error", ""), CHECK_FAILED) << reply;
  EXPECT_TRUE(shell_.wait_log("update: Operation timed out"));
  quit();
}

// Each count of earlier failures is a case of its own, on each backend.
struct AtQuit {
  std::uint64_t failures;
  bool installs;
};
void PrintTo(const AtQuit& c, std::ostream* out) { *out << c.failures << " failures"; }

using UpdatesAtQuit = OnEachBackendWith<AtQuit>;
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatesAtQuit,
    ::testing::Combine(each_backend(), ::testing::Values(AtQuit{1, true}, AtQuit{2, false})),
    backend_case_name<AtQuit>([](const AtQuit& c) { return "AfterFailures" + std::to_string(c.failures); }));

TEST_P(UpdatesAtQuit, InstallThePackageWaitingOnlyBelowTwoFailuresInARow) {
  const AtQuit& c = the_case();
  UpdateRig rig;
  rig.publish();
  rig.start({{"updates.install", true}, {"updateFailures", c.failures}});
  // Downloaded ahead: the package was fetched and the download is over (the page sees none).
  ASSERT_TRUE(rig.shell_.wait_log("update: скачиваю заранее 0.10.5"));
  ASSERT_TRUE(eventually([&] {
    if (rig.server_.requests().find("/pkg.tar.gz") == std::string::npos) return false;
    auto value = Json::parse(rig.invoke_raw("update_progress")).value("value", Json());
    if (value.is_string()) value = Json::parse(value.get<std::string>());
    return value.contains("download") && value["download"].is_null();
  }));
  EXPECT_FALSE(rig.shell_.wait_log("update: не скачалось", 0ms));
  rig.quit();
  if (c.installs) {
    EXPECT_TRUE(rig.shell_.wait_log("update: поставлено при выходе 0.10.5", 0ms));
    EXPECT_EQ(read_file(rig.shell_.bundle_dir() / "resources" / "update-marker"), "0.10.5");
    EXPECT_EQ(rig.failures(), 0u);
  } else {
    rig.expect_bundle_untouched();
    EXPECT_FALSE(rig.shell_.wait_log("update: поставлено", 0ms));
    EXPECT_EQ(rig.failures(), 2u);
  }
}

}  // namespace
}  // namespace shell::e2e
