// Notices on the desktop backend against the fake notification service: what a run leaves on screen is
// closed by the next one even after a kill, and a notice's body reaches the service as plain text of a
// bounded length, escaped where the service reads markup.

#include <signal.h>

#include <fstream>
#include <memory>
#include <set>

#include "backends.h"
#include "fake_desktop.h"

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
  static void start(e2e::Shell& shell) {
    e2e::ShellOptions options;
    options.env.insert(FAST.begin(), FAST.end());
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
