// Notices on the desktop backend against the fake notification service: what a run leaves on screen is
// closed by the next one even after a kill (and only that, however large the record of shown notices a
// planted file claims, and never through a link planted at the record's path), and a notice's body reaches
// the service as plain text of a bounded length, escaped where the service reads markup.

#include <signal.h>

#include <fstream>
#include <memory>
#include <set>

#include "backends.h"
#include "fake_desktop.h"
#include "platform/linux/shown_notices.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;

// Polls the core every 1.5 s.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

class NoticesDesktop : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  // Notices on, and the core's next `notify` answering `notices`.
  static void offer(const e2e::Shell& shell, const Json& notices) {
    std::ofstream(shell.data_dir() / "app-prefs.json") << R"({"notifyConsent": true, "notify.vip": true})";
    shell.set_core_notices(Json::array({notices}));
    shell.set_core_behaviour(Json::object());
  }
  static void start(e2e::Shell& shell, const std::map<std::string, std::string>& env = FAST) {
    e2e::ShellOptions options;
    options.env.insert(env.begin(), env.end());
    shell.start(options_for(Backend::gtk, std::move(options)));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  static Json notice(const std::string& title, const std::string& body) {
    return {{"kind", "vip"}, {"title", title}, {"body", body}, {"url", "/"}};
  }
  static std::vector<Json> of(const FakeDesktop& fake, const std::string& ev) {
    std::vector<Json> found;
    for (const auto& line : fake.records())
      if (line.value("ev", "") == ev) found.push_back(line);
    return found;
  }
  static std::set<int> ids(const FakeDesktop& fake, const std::string& ev) {
    std::set<int> found;
    for (const auto& line : of(fake, ev)) found.insert(line.value("id", 0));
    return found;
  }
  // Where the shell keeps the notices still shown, in its runtime folder (made here).
  static fs::path record_file(const e2e::Shell& shell) {
    fs::create_directories(shell.root() / "run");
    return shell.root() / "run" / (std::string(BREVANTO_IDENTIFIER) + "-notifications");
  }
  static std::string unique_name(const FakeDesktop& fake) {
    const auto ready = fake.wait_ev("ready");
    return ready ? ready->value("unique_name", "") : "";
  }
};

TEST_F(NoticesDesktop, NoticesOfAKilledRunAreClosedByTheNextRun) {
  e2e::Shell shell;
  FakeDesktop fake(shell.root() / "desktop");
  ASSERT_TRUE(fake.ok()) << "the fake desktop services did not start";
  offer(shell, Json::array({notice("Первое", "один"), notice("Второе", "два")}));
  start(shell);
  // Both shown, as the shell knows (the service records a notice before its answer reaches the shell).
  ASSERT_TRUE(e2e::eventually([&] {
    std::size_t delivered = 0;
    for (const auto& e : shell.trace()) delivered += e.value("ev", "") == "notify.deliver" ? 1 : 0;
    return delivered == 2;
  })) << shell.stderr_text();
  ASSERT_EQ(::kill(shell.pid(), SIGKILL), 0);
  EXPECT_EQ(shell.wait_exit(), -SIGKILL);
  EXPECT_EQ(of(fake, "close").size(), 0u);

  start(shell);
  std::set<int> shown, closed;
  for (const auto& line : of(fake, "notify")) shown.insert(line.value("id", 0));
  EXPECT_TRUE(e2e::eventually([&] {
    closed.clear();
    for (const auto& line : of(fake, "close")) closed.insert(line.value("id", 0));
    return closed == shown;
  })) << "closed "
      << closed.size() << " of " << shown.size() << "\n"
      << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(NoticesDesktop, NoticesTheUserDismissedOrClickedAreNotClosedByTheNextRun) {
  e2e::Shell shell;
  FakeDesktop fake(shell.root() / "desktop");
  ASSERT_TRUE(fake.ok()) << "the fake desktop services did not start";
  offer(shell, Json::array({notice("Первое", "один"), notice("Второе", "два"), notice("Третье", "три")}));
  start(shell);
  ASSERT_TRUE(e2e::eventually([&] { return of(fake, "notify").size() == 3; })) << shell.stderr_text();
  ASSERT_TRUE(shell.wait_log("ready"));
  const auto shown = of(fake, "notify");
  const int dismissed = shown[0].value("id", 0), clicked = shown[1].value("id", 0),
            left = shown[2].value("id", 0);
  ASSERT_TRUE(FakeDesktop::client({"dismiss", std::to_string(dismissed)}));
  ASSERT_TRUE(FakeDesktop::client({"click", std::to_string(clicked)}));
  // The dismissal came first, and the click has been taken.
  ASSERT_TRUE(shell.wait_log("notify: щелчок по уведомлению → /")) << shell.stderr_text();
  ASSERT_EQ(::kill(shell.pid(), SIGKILL), 0);
  EXPECT_EQ(shell.wait_exit(), -SIGKILL);

  start(shell);
  ASSERT_TRUE(fake.wait([&](const Json& e) {
    return e.value("ev", "") == "close" && e.value("id", 0) == left;
  })) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
  EXPECT_EQ(ids(fake, "close"), std::set<int>{left});
}

TEST_F(NoticesDesktop, APlantedRecordIsReadOnlyUpToItsBoundAndNeverThroughALink) {
  e2e::Shell shell;
  FakeDesktop fake(shell.root() / "desktop");
  ASSERT_TRUE(fake.ok()) << "the fake desktop services did not start";
  const std::string service = unique_name(fake);
  ASSERT_FALSE(service.empty());
  const auto record = record_file(shell);
  // A record far past the bound, naming notices of the running service.
  std::string lines;
  for (int id = 1; id <= 20'000; ++id) lines += service + " " + std::to_string(id) + "\n";
  e2e::write_text(record, lines);
  offer(shell, Json::array());
  start(shell);
  const int last = static_cast<int>(platform::linux::SHOWN_NOTICES_MAX);
  ASSERT_TRUE(fake.wait([&](const Json& e) {
    return e.value("ev", "") == "close" && e.value("id", 0) == last;
  })) << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
  const auto closed = ids(fake, "close");
  EXPECT_EQ(closed.size(), platform::linux::SHOWN_NOTICES_MAX);
  EXPECT_LE(*closed.rbegin(), last);

  // Links at the record's path and at the path it is written through, to a file that names a notice.
  const auto victim = shell.root() / "victim";
  const std::string victim_text = service + " 20001\n";
  e2e::write_text(victim, victim_text);
  fs::remove(record);
  fs::create_symlink(victim, record);
  fs::create_symlink(victim, fs::path(record.string() + ".tmp"));
  offer(shell, Json::array({notice("Первое", "один")}));
  // Unscaled: the first `notify` runs at once after the start anyway, and its time-out (20 s) stays above
  // what the command takes on a loaded machine; a command killed at a scaled one takes the notice with it.
  start(shell, {});
  ASSERT_TRUE(e2e::eventually([&] { return of(fake, "notify").size() == 1; }))
      << e2e::read_file(shell.data_dir() / "log" / "desktop.log") << shell.stderr_text();
  ASSERT_TRUE(e2e::eventually([&] { return fs::is_regular_file(fs::symlink_status(record)); }))
      << shell.stderr_text();
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
  EXPECT_EQ(e2e::read_file(victim), victim_text);
  EXPECT_FALSE(ids(fake, "close").contains(20001));
}

TEST_F(NoticesDesktop, BodyIsCutAndEscapedForAServiceThatReadsMarkup) {
  const std::string markup = "<a href=\"https://example.org\">ссылка</a> & <img src=file:///etc/passwd>";
  // 1 MiB of two-byte letters after one one-byte letter: every cut after an odd byte count would split one.
  const std::string long_body = "x" + [] {
    std::string text;
    for (int i = 0; i < 512 * 1024; ++i) text += "ж";
    return text;
  }();
  std::string cut = "x";
  for (int i = 0; i < 998; ++i) cut += "ж";
  cut += "…";
  struct Case {
    std::string capabilities;
    std::string markup_body;
  };
  for (const auto& [capabilities, markup_body] :
       {Case{"actions,body,body-markup",
             "&lt;a href=&quot;https://example.org&quot;&gt;ссылка&lt;/a&gt; &amp; "
             "&lt;img src=file:///etc/passwd&gt;"},
        Case{"actions,body", markup}}) {
    SCOPED_TRACE(capabilities);
    e2e::Shell shell;
    FakeDesktop fake(shell.root() / "desktop", capabilities);
    ASSERT_TRUE(fake.ok()) << "the fake desktop services did not start";
    offer(shell, Json::array({notice("Tom & Jerry <b>", markup), notice("Длинное", long_body)}));
    start(shell);
    ASSERT_TRUE(e2e::eventually([&] { return of(fake, "notify").size() == 2; })) << shell.stderr_text();
    const auto shown = of(fake, "notify");
    EXPECT_EQ(shown[0].value("title", ""), "Tom & Jerry <b>");  // a title is plain text to every service
    EXPECT_EQ(shown[0].value("body", ""), markup_body);
    const std::string long_shown = shown[1].value("body", "");
    EXPECT_EQ(long_shown.size(), cut.size());
    EXPECT_TRUE(long_shown == cut) << long_shown.substr(0, 40) << "…"
                                   << long_shown.substr(long_shown.size() - 40);
    EXPECT_EQ(of(fake, "capabilities").size(), 1u);
    shell.request({{"op", "exit_requested"}});
    EXPECT_EQ(shell.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace shell::desktop_test
