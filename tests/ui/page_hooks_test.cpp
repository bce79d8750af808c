#include "ui/page_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/app_state_fixture.h"
#include "../support/fake_app.h"
#include "ui/window_events.h"

namespace shell::ui {
namespace {

using nlohmann::json;

// The arguments of a hook call "window.<hook> && window.<hook>(<args>);", read back as a JSON array. A JSON
// text without raw line terminators is a valid JavaScript expression, so a successful read proves the script
// is well formed and carries the values unchanged.
json call_arguments(const std::string& script, const std::string& hook) {
  const std::string head = "window." + hook + " && window." + hook + "(";
  EXPECT_TRUE(script.starts_with(head)) << script;
  EXPECT_TRUE(script.ends_with(");")) << script;
  for (const std::string terminator : {"\n", "\r", "\u2028", "\u2029"})
    EXPECT_EQ(script.find(terminator), std::string::npos) << script;
  return json::parse("[" + script.substr(head.size(), script.size() - head.size() - 2) + "]");
}

TEST(ShowStage, WritesAnyTextAsAStringArgumentAndShowsTheWindowOnlyForErrors) {
  const struct {
    std::string text, kind;
  } cases[] = {
      {"Запускаю…", "work"},
      {"say \"hi\" it's fine", "work"},
      {"C:\\path\\ and \\\" escape", "error"},
      {"line one\nline two\r\n", "error"},
      {"separators \u2028 and \u2029 end here", "work"},
      {"\");alert(1);//", "work\"); x("},
      {"</script><script>alert(1)</script>", "work"},
  };
  for (const auto& c : cases) {
    testing::FakeApp app;
    app.add_main_window();
    show_stage(app, c.text, c.kind);
    const auto scripts = app.main_window->calls_starting("eval ");
    ASSERT_EQ(scripts.size(), 1u) << c.text;
    EXPECT_EQ(call_arguments(scripts[0], "bvStage"), json::array({c.text, c.kind}));
    EXPECT_EQ(app.main_window->calls_starting("show").size(), c.kind == "error" ? 1u : 0u) << c.kind;
  }
}

TEST(ShowStage, ReplacesInvalidUtf8InsteadOfFailing) {
  testing::FakeApp app;
  app.add_main_window();
  show_stage(app, "bad \xff byte", "work");
  EXPECT_EQ(call_arguments(app.main_window->calls_starting("eval ").at(0), "bvStage"),
            json::array({"bad \uFFFD byte", "work"}));
}

// A start-up page that commits after stages were sent (its web process slow to start, a reload) is sent the
// latest of them again: text, kind and retry label. Nothing before the first stage, nothing to another page.
TEST(ShowStage, AStartupPageThatCommitsLaterIsSentTheLatestStageAgain) {
  shell::testing::AppStateFixture running;
  running.manage();
  running.app.add_main_window();
  auto& window = *running.app.main_window;
  const auto commit = [&](const std::string& url) {
    platform::WindowEvent event{.kind = platform::WindowEventKind::page_committed, .url = url};
    on_main_window_event(running.app, window, event);
    return window.calls_starting("eval ");
  };
  const std::string startup_page = "app://localhost/index.html";
  EXPECT_TRUE(commit(startup_page).empty()) << "no stage sent yet";

  show_stage(running.app, "Запускаю…", "work");
  show_retry_error_stage(running.app, "Страница не отвечает");
  const auto sent = window.calls_starting("eval ");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(call_arguments(sent[1], "bvStage"),
            json::array({"Страница не отвечает", "error", "Попробовать снова"}));

  EXPECT_EQ(commit("http://127.0.0.1:4321/"), sent) << "a core page is no start-up page";
  auto after = commit(startup_page);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2], sent[1]);

  show_stage(running.app, "Открываю…", "work");
  after = commit(startup_page);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(call_arguments(after[4], "bvStage"), json::array({"Открываю…", "work"}));
}

TEST(ShowUpgradeProgress, SendsTheOverlayWithSortedKeysAndTheStepUnderWay) {
  const struct {
    std::uint32_t done, total;
    std::string label;
  } cases[] = {
      {3, 10, "шаг 4 из 10"},
      {10, 10, "шаг 10 из 10"},
      {0, 0, "шаг 0 из 0"},
      {4294967295u, 4294967295u, "шаг 4294967295 из 4294967295"},
  };
  for (const auto& c : cases) {
    testing::FakeApp app;
    app.add_main_window();
    show_upgrade_progress(app, c.done, c.total);
    const auto scripts = app.main_window->calls_starting("eval ");
    ASSERT_EQ(scripts.size(), 1u);
    const json overlay = call_arguments(scripts[0], "bvWork").at(0);
    EXPECT_EQ(overlay["label"], c.label);
    EXPECT_EQ(overlay["done"], c.done);
    EXPECT_EQ(overlay["total"], c.total);
    EXPECT_EQ(overlay["title"], "Обновляю базу");
    // Compact, keys in sorted order: the written object is exactly its own sorted dump.
    EXPECT_THAT(scripts[0], ::testing::HasSubstr(overlay.dump()));
    EXPECT_THAT(scripts[0], ::testing::ContainsRegex("\"done\".*\"label\".*\"note\".*\"title\".*\"total\""));
  }
}

}  // namespace
}  // namespace shell::ui
