// The native UI against the stand-in core: the menu-bar status, badge, tooltip and Dock badge follow the
// core; the pause item pauses through the core; notices are filtered, held, merged and open their page on a
// click; the application menu's ids run their actions; the menus are logged once in a test run.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <thread>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

// Polls every 1.5 s, reports the launch 0.25 s after the first page.
const std::map<std::string, std::string> FAST = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.05"}};

// Waits up to `within` for a trace event of kind `ev` whose `key` equals `value`; the contains
// check means a wanted null, such as a cleared Dock badge, matches only an event that carries the
// key as null, never one that lacks it.
bool traced(const Shell& shell, const std::string& ev, const std::string& key, const Json& value,
            std::chrono::milliseconds within = 60s) {
  return shell
      .wait_trace(
          [&](const Json& e) { return e.value("ev", "") == ev && e.contains(key) && e[key] == value; },
          within)
      .has_value();
}

// Waits, with wait_trace's own time limit, for the tray's "status" item to be drawn with exactly
// `text`; an earlier event with that text also satisfies it.
bool status_text(const Shell& shell, const std::string& text) {
  return shell
      .wait_trace([&](const Json& e) {
        return e.value("ev", "") == "tray.item" && e.value("id", "") == "status" &&
               e.value("text", "") == text;
      })
      .has_value();
}

// Counts the matching events already traced, without waiting: callers take a count before they act
// and then wait for it to grow, so an identical event from before the action cannot pass the
// check.
std::size_t count_trace(const Shell& shell, const std::function<bool(const Json&)>& match) {
  std::size_t n = 0;
  for (const auto& e : shell.trace()) n += match(e) ? 1 : 0;
  return n;
}

std::optional<Json> navigated_to(const Shell& shell, const std::string& path) {
  return shell.wait_trace([&](const Json& e) {
    const std::string url = e.value("url", "");
    return e.value("ev", "") == "window.navigate" && url.starts_with("http://127.0.0.1:") &&
           url.ends_with(path) && url.find('/', 17) == url.size() - path.size();
  });
}

E2E_ON_EACH_BACKEND(NativeUi);

// Three good replies set the status line, tooltip and Dock badge; bad replies then show only the
// unknown status while the other three keep the values from the last good reply.
TEST_P(NativeUi, StatusLineBadgeTooltipAndDockBadgeFollowTheCoreAndBadRepliesKeepTheLastGoodState) {
  Shell shell;
  // The errorText is shown after "Нужна помощь: " in the status line, and the errors entry selects
  // the help tooltip.
  shell.set_core_behaviour(
      {{"status_reply", {{"pending", 5}, {"errors", {1}}, {"errorText", "Пароль"}, {"awaitingMe", 3}}}});
  shell.start({.env = FAST});
  ASSERT_TRUE(status_text(shell, "Нужна помощь: Пароль")) << shell.stderr_text();
  EXPECT_TRUE(traced(shell, "tray.tooltip", "text", "Brevanto — нужна помощь"));
  EXPECT_TRUE(traced(shell, "dock.badge", "text", "3"));

  shell.set_core_behaviour({{"status_reply", {{"pending", 0}, {"awaitingMe", 0}}}});
  EXPECT_TRUE(status_text(shell, "Всё разобрано"));
  EXPECT_TRUE(traced(shell, "tray.tooltip", "text", "Brevanto"));
  EXPECT_TRUE(traced(shell, "dock.badge", "text", nullptr));

  shell.set_core_behaviour({{"status_reply", {{"pending", 4}, {"syncing", true}, {"awaitingMe", 2}}}});
  ASSERT_TRUE(traced(shell, "tray.tooltip", "text", "Brevanto — разбирает почту"));
  ASSERT_TRUE(traced(shell, "dock.badge", "text", "2"));
  // 10 << 20 is 10,485,760 bytes.
  const std::string big(10 << 20, 'x');
  // Truncated, not JSON, a repeated key, 10 MB, an error code whose command answers badly too.
  for (const Json& http : {Json{{"status_code", 200}, {"body", "{\"pending\":1"}},
                           Json{{"status_code", 200}, {"body", "<html>"}},
                           Json{{"status_code", 200}, {"body", "{\"pending\":1,\"pending\":2}"}},
                           Json{{"status_code", 200}, {"body", "{\"pending\":\"" + big + "\"}"}}}) {
    const auto unknown = [](const Json& e) {
      return e.value("ev", "") == "tray.item" && e.value("text", "") == "Ход разбора неизвестен";
    };
    // Counted before the behaviour changes, so each bad body must cause an unknown status of its
    // own rather than reuse the previous round's.
    const auto before = count_trace(shell, unknown);
    // The status command also prints something other than JSON, so falling back to the command
    // cannot recover a status either.
    shell.set_core_behaviour({{"http", http}, {"status", {{"stdout", {"not json"}}}}});
    ASSERT_TRUE(eventually([&] { return count_trace(shell, unknown) > before; }))
        << http.dump().substr(0, 80);
  }
  // A 403 from the server makes the shell fall back to the command, which exits with 3; both
  // failures are expected in the log.
  shell.set_core_behaviour({{"http", {{"status_code", 403}}}, {"status", {{"exit", 3}}}});
  EXPECT_TRUE(shell.wait_log("status: код Some(3)"));
  EXPECT_TRUE(shell.wait_log("status: serve: HTTP/1.0 403 Forbidden — беру командой"));
  // Nothing but the status line changed: the badge, tooltip and Dock badge are still those of the last
  // status.
  const auto trace = shell.trace();
  // Replays the whole trace, so each variable ends up holding the value of the last event of its
  // kind.
  std::string last_tooltip;
  Json last_badge;
  for (const auto& e : trace) {
    if (e.value("ev", "") == "tray.tooltip") last_tooltip = e.value("text", "");
    // Read with [] rather than value() so that a null badge stays null instead of becoming a
    // string.
    if (e.value("ev", "") == "dock.badge") last_badge = e["text"];
  }
  EXPECT_EQ(last_tooltip, "Brevanto — разбирает почту");
  EXPECT_EQ(last_badge, "2");
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_P(NativeUi, ThePauseItemPausesAndResumesThroughTheCore) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(traced(shell, "tray.item", "text", "Пауза забора")) << shell.stderr_text();
  // Retried until the shell answers ok, since the item's first appearance does not promise that
  // the menu request is accepted yet.
  ASSERT_TRUE(eventually([&] {
    return shell.request({{"op", "menu"}, {"id", "pause"}}).value("ok", false);
  }));
  EXPECT_TRUE(shell.wait_log("pause on: Ok(Some(0))"));
  EXPECT_TRUE(traced(shell, "tray.item", "text", "Продолжить забор"));
  EXPECT_TRUE(status_text(shell, "На паузе"));
  EXPECT_TRUE(traced(shell, "tray.tooltip", "text", "Brevanto — на паузе или ждёт"));
  ASSERT_TRUE(eventually([&] {
    return shell.request({{"op", "menu"}, {"id", "pause"}}).value("ok", false);
  }));
  EXPECT_TRUE(shell.wait_log("pause off: Ok(Some(0))"));
  EXPECT_TRUE(status_text(shell, "Всё разобрано"));
  // Exactly two pause runs of the core: one to pause and one to resume.
  EXPECT_EQ(shell.core_runs("pause").size(), 2u);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Builds one notice of a batch as the core would print it; the url defaults to the start page.
Json notice(const std::string& kind, const std::string& title, const std::string& url = "/") {
  return {{"kind", kind}, {"title", title}, {"body", "b"}, {"url", url}};
}

// The titles of the delivered notices, in trace order.
std::vector<std::string> delivered_titles(const Shell& shell) {
  std::vector<std::string> titles;
  for (const auto& e : shell.trace())
    if (e.value("ev", "") == "notify.deliver") titles.push_back(e.value("title", ""));
  return titles;
}

// With deadlines switched off the first batch delivers only "Важное"; the malformed second batch
// yields nothing; the four vip notices of the third are merged into one notice titled "Brevanto"
// whose body gives the count.
TEST_P(NativeUi, NoticesOfSwitchedOffKindsAreDroppedACrowdIsMergedAndAClickOpensTheRoute) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::NOTIFICATION_SERVICE);
  Shell shell;
  shell.set_core_behaviour(Json::object());
  write_text(shell.data_dir() / "app-prefs.json",
             R"({"notifyConsent": true, "notify.vip": true, "notify.deadlines": false})");
  const Json batches = Json::array(
      {Json::array({notice("deadline", "off"), notice("vip", "Важное", "/thread/7")}), "{not an array",
       Json::array({notice("vip", "1"), notice("vip", "2"), notice("vip", "3"), notice("vip", "4")})});
  shell.set_core_notices(batches);
  shell.start({.env = FAST});
  // The first delivered notice is the vip one, since the deadline notice before it is dropped.
  const auto first = shell.wait_trace_ev("notify.deliver");
  ASSERT_TRUE(first) << shell.stderr_text();
  EXPECT_EQ(first->value("title", ""), "Важное");
  ASSERT_TRUE(
      traced(shell, "notify.deliver", "body", "Новых событий: 4. Откройте Brevanto, чтобы посмотреть."));
  // Exactly two deliveries: the malformed batch and the dropped kind add none.
  EXPECT_EQ(delivered_titles(shell), (std::vector<std::string>{"Важное", "Brevanto"}));
  EXPECT_TRUE(shell.wait_log("ready"));
  // Clicks the delivered notice by the id its trace event carries, which should open its url.
  EXPECT_TRUE(shell.request({{"op", "notification"}, {"id", first->value("id", "")}}).value("ok", false));
  EXPECT_TRUE(shell.wait_log("notify: щелчок по уведомлению → /thread/7"));
  EXPECT_TRUE(navigated_to(shell, "/thread/7"));
  const auto runs = shell.core_runs("notify");
  ASSERT_FALSE(runs.empty());
  // The kinds asked of the core leave out deadlines, which the settings switched off.
  EXPECT_EQ(runs[0]["args"], Json({"notify", "--json", "--kinds=remindDue,vip", "--follow-up-days=5"}));
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Formats minutes after midnight as "HH:MM", wrapping around the day: 1439 + 1 gives (1440 + 1440)
// % 1440 = 0, "00:00", and -1 gives "23:59".
std::string hhmm(int minutes) {
  minutes = (minutes + 1440) % 1440;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

TEST_P(NativeUi, NoticesAreHeldOverQuietHoursAndDeliveredAfter) {
  SKIP_ON_DESKTOP_GAP(desktop_gap::NOTIFICATION_SERVICE);
  // Quiet hours from this minute to the next: held now, shown once the minute has turned.
  auto now = [] {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return std::pair{local.tm_hour * 60 + local.tm_min, local.tm_sec};
  };
  // Late in a minute there is too little time to see the notices held: start in the next one.
  if (now().second >= 45) {
    // Waits, for up to 30 s, until the clock reaches a second below 45.
    ASSERT_TRUE(eventually([&] { return now().second < 45; }, 30s));
  }
  // The quiet hours run from this minute to the next, so they end when the minute turns.
  const int minute = now().first;
  Shell shell;
  shell.set_core_behaviour(Json::object());
  write_text(shell.data_dir() / "app-prefs.json", Json{{"notifyConsent", true},
                                                       {"notify.vip", true},
                                                       {"quiet.enabled", true},
                                                       {"quiet.from", hhmm(minute)},
                                                       {"quiet.to", hhmm(minute + 1)}}
                                                      .dump());
  shell.set_core_notices(Json::array({Json::array({notice("vip", "Ночное")})}));
  shell.start({.env = FAST});
  // Two notify runs of the core mean the shell has already fetched the notice at least once.
  ASSERT_TRUE(eventually([&] { return shell.core_runs("notify").size() >= 2; })) << shell.stderr_text();
  // The check that nothing was shown holds only while the quiet minute lasts; after it has turned,
  // the notice may already be out.
  if (now().first == minute) {
    EXPECT_TRUE(delivered_titles(shell).empty()) << "held during quiet hours";
  }
  // A limit of 120 s covers the rest of the minute and the following polls.
  EXPECT_TRUE(traced(shell, "notify.deliver", "title", "Ночное", 120s));
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

// Each navigation id must lead to its route; search and reload run scripts in the page; open
// focuses the window; quit ends the shell with code 0.
TEST_P(NativeUi, EveryApplicationMenuIdRunsItsActionAndTheMenusAreLoggedOnce) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start({.env = FAST});
  ASSERT_TRUE(shell.wait_log("tray icon: ")) << shell.stderr_text();
  ASSERT_TRUE(navigated_to(shell, "/"));
  const std::vector<std::pair<std::string, std::string>> routes = {{"about", "/app/about"},
                                                                   {"whats_new", "/app/whats-new"},
                                                                   {"settings", "/app/settings"},
                                                                   {"tray_settings", "/app/settings"},
                                                                   {"view_awaiting", "/?view=awaiting_me"},
                                                                   {"view_facts", "/?view=facts"},
                                                                   {"view_promises", "/promises"},
                                                                   {"view_profile", "/profile"},
                                                                   {"view_ask", "/ask"},
                                                                   {"view_people", "/people"},
                                                                   {"view_money", "/money"},
                                                                   {"view_missed", "/missed"},
                                                                   {"view_week", "/week"},
                                                                   {"help", "/help"},
                                                                   {"help_connect", "/help/connect-mail"},
                                                                   {"help_privacy", "/help/privacy"},
                                                                   {"report", "/app/report"},
                                                                   {"view_today", "/"}};
  // Counts navigations whose whole path is `route`, by the same rule as navigated_to, so "/"
  // matches only the start page and not "/week".
  const auto navigations_to = [&](const std::string& route) {
    return count_trace(shell, [&](const Json& e) {
      const std::string url = e.value("ev", "") == "window.navigate" ? e.value("url", "") : "";
      return url.ends_with(route) && url.find('/', 17) == url.size() - route.size();
    });
  };
  for (const auto& [id, route] : routes) {
    const auto before = navigations_to(route);
    // Several ids lead to routes visited before ("/app/settings" twice, "/"), so only a rise over
    // the count taken just before counts.
    EXPECT_TRUE(shell.request({{"op", "menu"}, {"id", id}}).value("ok", false)) << id;
    EXPECT_TRUE(eventually([&] { return navigations_to(route) > before; })) << id;
  }
  // These ids act on the page through script evaluation instead of navigating.
  for (const auto& [id, script] : std::vector<std::pair<std::string, std::string>>{
           {"search", "getElementById('search')"}, {"reload", "location.reload();"}}) {
    EXPECT_TRUE(shell.request({{"op", "menu"}, {"id", id}}).value("ok", false)) << id;
    EXPECT_TRUE(shell.wait_trace([&](const Json& e) {
      return e.value("ev", "") == "window.eval" && e.value("js", "").find(script) != std::string::npos;
    })) << id;
  }
  EXPECT_TRUE(shell.request({{"op", "menu"}, {"id", "open"}}).value("ok", false));
  EXPECT_TRUE(shell.wait_trace_ev("window.focus"));

  // The menus were logged once: five submenus of the application menu and the tray's items.
  std::size_t submenus = 0, trays = 0, icons = 0;
  // Counts log lines by prefix; the menu lines are written once per test run.
  for (const auto& line : shell.log_lines()) {
    if (line.starts_with("menu app: [")) ++submenus;
    if (line.starts_with("menu tray: ")) ++trays;
    if (line.starts_with("tray icon: ")) ++icons;
  }
  // Five submenus of the application menu, nine tray items and one icon line.
  EXPECT_EQ(submenus, 5u);
  EXPECT_EQ(trays, 9u);
  EXPECT_EQ(icons, 1u);
  EXPECT_TRUE(shell.wait_log("menu app:   О Brevanto (about)"));
  EXPECT_TRUE(shell.wait_log("menu app:   Отменить (system)"));

  // Quitting through the menu must end the shell with code 0, without an exit_requested.
  EXPECT_TRUE(shell.request({{"op", "menu"}, {"id", "quit"}}).value("ok", false));
  EXPECT_EQ(shell.wait_exit(), 0);
}

}  // namespace
}  // namespace shell::e2e
