// The native UI's own logic: the status line, the menu-bar icon's operations, the holiday icon's checks,
// notices (reply, summary, consent, quiet hours) and the application menu.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "../support/app_state_fixture.h"
#include "platform/png.h"
#include "prefs/settings.h"
#include "state/app_state.h"
#include "status/tray_icon.h"
#include "ui/app_menu.h"
#include "ui/dock.h"
#include "ui/notices.h"
#include "ui/notify_poller.h"
#include "ui/status_line.h"
#include "ui/tray.h"

namespace shell::ui {
namespace {
namespace fs = std::filesystem;
using platform::MenuItem;
using platform::MenuItemKind;

// Records each tray call as a short line such as "insert update 7". texts keeps the last text set
// for each item id. Checked state and the template flag are not recorded. count counts exact
// matches only.
class RecordingTray : public platform::Tray {
 public:
  std::vector<std::string> calls;
  std::map<std::string, std::string> texts;
  void set_item_text(const std::string& id, const std::string& text) override {
    texts[id] = text;
    calls.push_back("text " + id);
  }
  void set_item_enabled(const std::string& id, bool e) override {
    calls.push_back("enabled " + id + (e ? " 1" : " 0"));
  }
  void set_item_checked(const std::string&, bool) override {}
  void insert_item(std::size_t at, const MenuItem& item) override {
    calls.push_back("insert " + item.id + " " + std::to_string(at));
  }
  void remove_item(const std::string& id) override { calls.push_back("remove " + id); }
  void set_icon(const platform::Image&) override { calls.push_back("icon"); }
  void set_icon_as_template(bool) override {}
  void set_tooltip(const std::string& text) override { calls.push_back("tooltip " + text); }
  void set_visible(bool v) override { calls.push_back(v ? "visible" : "hidden"); }
  std::size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

// An application that delivers notifications (numbered ids) and records them.
class NotifyingApp : public testing::FakeApp {
 public:
  std::vector<platform::Notification> delivered;
  std::vector<std::optional<std::string>> badges;
  // Ids are numbered in delivery order ("n1", "n2", ...), so a test can click the notice it showed
  // second as "n2".
  std::expected<std::string, std::string> notify(const platform::Notification& n) override {
    delivered.push_back(n);
    return "n" + std::to_string(delivered.size());
  }
  bool notifications_allowed() override { return true; }
  void set_dock_badge(std::optional<std::string> text) override { badges.push_back(text); }
};

// A managed AppState with a main window and a tray state whose tray is the recording tray and
// whose base icon is the status module's. Prefs may be passed in to change settings or consent.
struct Running : shell::testing::BasicAppStateFixture<NotifyingApp> {
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();

  explicit Running(prefs::PrefsFile file = {}) : BasicAppStateFixture(std::move(file)) {
    manage();
    app.add_main_window();
    auto tray_state = std::make_shared<state::TrayState>();
    tray_state->tray = tray;
    tray_state->base_icon = status::base_tray_icon();
    state->tray = tray_state;
  }
};

// Dereferences the parse result, so only replies known to parse belong here.
state::Status parse(const std::string& json) { return *status::parse_status_reply(json); }

// The first rule that applies wins. A signed-out account beats errors. Error text is trimmed, and
// blank text gives the generic help line. Syncing with nothing pending beats a wait reason, and
// syncing with work pending shows progress, even a percent of -1. The ETA stays in minutes at 20,
// while 89 and 90 minutes become about one and about two hours.
TEST(StatusLine, FirstRuleThatApplies) {
  const std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::string>> cases = {
      {R"({"account":{"signedIn":false},"errors":[1]})", {}, "Нужно войти в аккаунт"},
      {R"({"errors":3,"errorText":"  Пароль  "})", {}, "Нужна помощь: Пароль"},
      {R"({"errors":[1],"errorText":"   "})", {}, "Нужна помощь — откройте Brevanto"},
      {R"({"errors":[],"pending":0})", {}, "Всё разобрано"},
      {R"({"paused":true,"pending":3,"percent":40})", {}, "На паузе · разобрано 40%"},
      {R"({"paused":true,"pending":0,"syncing":true})", {}, "На паузе"},
      {R"({"analysisWaits":"quiet","pending":4})", {}, "Разбор ждёт конца тихих часов · в очереди 4"},
      {R"({"analysisWaits":"budget","pending":1})",
       {},
       "Разбор ждёт: модель больше лимита памяти · в очереди 1"},
      {R"({"analysisWaits":"other","pending":2})", {}, "Разбор ждёт · в очереди 2"},
      {R"({"analysisWaits":"quiet","pending":0,"syncing":true})", {}, "Забираю почту…"},
      {R"({"analysisWaits":"quiet","pending":5,"syncing":true,"percent":-1})",
       {},
       "Разобрано -1% · в очереди 5"},
      {R"({"pending":600,"percent":10})", 20, "Разобрано 10% · ~20 мин"},
      {R"({"pending":600,"percent":10})", 90, "Разобрано 10% · ~2 ч"},
      {R"({"pending":600,"percent":10})", 89, "Разобрано 10% · ~1 ч"},
  };
  for (const auto& [json, eta, text] : cases) EXPECT_EQ(status_line_text(parse(json), eta), text) << json;
}

// The same badge twice draws the icon once. all_done leaves the tooltip at the plain name. After
// retranslate_tray, an unchanged badge still redraws, giving three draws in all.
TEST(Tray, BadgeRedrawsOnlyOnChangeAndRetranslateForcesTheNextDraw) {
  Running run;
  auto& tray = *run.state->tray;
  set_tray_badge(tray, state::TrayBadge::needs_help);
  set_tray_badge(tray, state::TrayBadge::needs_help);
  EXPECT_EQ(run.tray->count("icon"), 1u);
  set_tray_badge(tray, state::TrayBadge::all_done);
  EXPECT_EQ(run.tray->calls.back(), "tooltip Brevanto");
  retranslate_tray(tray);
  set_tray_badge(tray, state::TrayBadge::all_done);
  EXPECT_EQ(run.tray->count("icon"), 3u);
}

// A first none changes nothing. "1.0" inserts the item at index 7, and "1.1" only changes its
// text. Two nones remove it once. A stage text then disables the item.
TEST(Tray, UpdateOfferIsInsertedAndRemovedOnce) {
  Running run;
  set_tray_update_offer(*run.state->tray, std::nullopt);
  set_tray_update_offer(*run.state->tray, "1.0");
  set_tray_update_offer(*run.state->tray, "1.1");
  EXPECT_EQ(run.tray->count("insert update 7"), 1u);
  EXPECT_EQ(run.tray->texts["update"], "Доступна версия 1.1 — подробнее");
  set_tray_update_offer(*run.state->tray, std::nullopt);
  set_tray_update_offer(*run.state->tray, std::nullopt);
  EXPECT_EQ(run.tray->count("remove update"), 1u);
  set_tray_update_stage(*run.state->tray, "Скачиваю…");
  EXPECT_EQ(run.tray->calls.back(), "enabled update 0");
}

// No awaitingMe and a negative count both clear the badge, and 7 shows "7". With the dock_badge
// preference off, a count of 7 still only clears it.
TEST(DockBadge, FollowsAwaitingMeAndThePreference) {
  Running run;
  update_dock_badge(*run.state);
  run.state->last_status = parse(R"({"awaitingMe":7})");
  update_dock_badge(*run.state);
  run.state->last_status = parse(R"({"awaitingMe":-2})");
  update_dock_badge(*run.state);
  prefs::PrefsFile off;
  off.settings.dock_badge = false;
  Running hidden(off);
  hidden.state->last_status = parse(R"({"awaitingMe":7})");
  update_dock_badge(*hidden.state);
  EXPECT_EQ(run.app.badges, (std::vector<std::optional<std::string>>{std::nullopt, "7", std::nullopt}));
  EXPECT_EQ(hidden.app.badges, (std::vector<std::optional<std::string>>{std::nullopt}));
}

using shell::testing::write_text;

// The base tray icon encoded, so the file is a real PNG that decodes.
std::string small_png() {
  auto png = platform::encode_png(status::base_tray_icon());
  return std::string(png->begin(), png->end());
}

// Without a themes folder every path is refused. Inside it, a name must start with "icon-" and end
// in lowercase ".png" ("icon-.png" passes). Directories and missing files are refused. A size of
// exactly THEME_ICON_MAX_BYTES passes, and one byte more fails.
TEST(HolidayIcon, PathNameAndSizeChecks) {
  shell::testing::TempDir data;
  shell::testing::TempDir outside;
  const auto themes = data / "themes";
  const auto icon = [&](const std::string& name) { return (themes / name).string(); };
  EXPECT_FALSE(check_holiday_icon(data, icon("icon-a.png"))) << "no themes folder";
  fs::create_directories(themes / "icon-dir.png");
  for (const auto* name : {"icon-a.png", "icon-.png", "newyear.png", "icon-.PNG", "icon-a.jpg"})
    write_text(themes / name, small_png());
  write_text(outside / "icon-out.png", small_png());
  // A link in themes pointing outside is refused, while a link outside pointing into themes
  // passes, so the link's target is what is judged.
  fs::create_symlink(outside / "icon-out.png", themes / "icon-link.png");
  fs::create_symlink(themes / "icon-a.png", outside / "icon-in.png");
  write_text(themes / "icon-max.png", std::string(THEME_ICON_MAX_BYTES, 'x'));
  write_text(themes / "icon-big.png", std::string(THEME_ICON_MAX_BYTES + 1, 'x'));

  const std::vector<std::pair<std::string, bool>> cases = {
      {icon("icon-a.png"), true},     {icon("icon-.png"), true},
      {icon("newyear.png"), false},   {icon("icon-.PNG"), false},
      {icon("icon-a.jpg"), false},    {icon("icon-dir.png"), false},
      {icon("icon-link.png"), false}, {(outside / "icon-in.png").string(), true},
      {icon("icon-max.png"), true},   {icon("icon-big.png"), false},
      {icon("icon-none.png"), false}, {(themes / ".." / "themes" / "icon-a.png").string(), true},
  };
  for (const auto& [path, accepted] : cases)
    EXPECT_EQ(check_holiday_icon(data, path).has_value(), accepted) << path;

  // A relative path is taken from the current directory, which is put back afterwards for the
  // tests that follow.
  const auto cwd = fs::current_path();
  fs::current_path(themes);
  EXPECT_TRUE(check_holiday_icon(data, "icon-a.png")) << "relative to the current directory";
  fs::current_path(cwd);

  // Reading checks the content as well as the path: a file of the maximum size is not a PNG, and a
  // JPEG header and a PNG cut at 40 bytes are refused.
  EXPECT_TRUE(read_holiday_icon(themes / "icon-a.png"));
  EXPECT_FALSE(read_holiday_icon(themes / "icon-max.png")) << "not a PNG";
  write_text(themes / "icon-jpeg.png", "\xff\xd8\xff\xe0 JFIF");
  EXPECT_FALSE(read_holiday_icon(themes / "icon-jpeg.png"));
  write_text(themes / "icon-cut.png", small_png().substr(0, 40));
  EXPECT_FALSE(read_holiday_icon(themes / "icon-cut.png")) << "a PNG that does not decode";
}

TEST(HolidayIcon, AFileThatChangesWhileReadIsRefused) {
  // A proc file shows a size of 0 when opened and yields more when read, as a file rewritten meanwhile does.
  const auto changing = read_holiday_icon("/proc/self/stat");
  ASSERT_FALSE(changing);
  EXPECT_EQ(changing.error(), "changed while read");
}

// The JPEG icon fails once, which logs the plain icon and is not read again on the repeated call.
// The final none restores the plain icon a second time. The first none, with nothing applied yet,
// logs nothing.
TEST(HolidayIcon, AppliedOnceAndAnUnreadableFileIsNotReadAgain) {
  Running run;
  const auto themes = run.dir / "themes";
  fs::create_directories(themes);
  write_text(themes / "icon-newyear.png", small_png());
  write_text(themes / "icon-x.png", "\xff\xd8\xff\xe0 JFIF");
  state::Theme theme{"newyear", (themes / "icon-newyear.png").string()};
  update_holiday_icon(*run.state, std::nullopt);  // nothing applied yet: nothing to restore
  update_holiday_icon(*run.state, theme);
  update_holiday_icon(*run.state, theme);
  theme.icon = (themes / "icon-x.png").string();
  update_holiday_icon(*run.state, theme);
  update_holiday_icon(*run.state, theme);
  update_holiday_icon(*run.state, std::nullopt);
  const auto log = run.log();
  EXPECT_NE(log.find("holiday icon: newyear"), std::string::npos);
  std::size_t plain = 0;
  // Counts every occurrence, starting each search one past the last match.
  for (std::size_t at = 0; (at = log.find("holiday icon: обычный", at)) != std::string::npos; ++at) ++plain;
  EXPECT_EQ(plain, 2u) << log;  // the JPEG once (not read again), then no theme after it
}

// Only the first line of the reply is read: the bad second line and the trailing words are
// ignored. A notice without a url gets "/". A null kind, a repeated key, an unclosed array and
// text that is not JSON are refused.
TEST(Notices, ReplyLinesAndArguments) {
  const auto read = parse_notices_reply(
      "[{\"kind\":\"vip\",\"title\":\"A\",\"body\":\"B\"}]\n[{\"kind\":\"vip\",\"title\":1}]\n");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].url, "/");
  EXPECT_FALSE(parse_notices_reply("[{\"kind\":null}]"));
  EXPECT_FALSE(parse_notices_reply("[{\"kind\":\"a\",\"kind\":\"b\"}]"));
  EXPECT_FALSE(parse_notices_reply("[{\"kind\":\"a\""));
  EXPECT_FALSE(parse_notices_reply("not json"));
  EXPECT_TRUE(parse_notices_reply("[]\n  trailing words"));

  prefs::Settings settings;
  // With all nine kinds off, the kinds argument at index 2 is empty. Turning deadlines and
  // remind-due back on lists them in that order, followed by the follow-up days.
  for (bool prefs::Settings::*flag :
       {&prefs::Settings::notify_deadlines, &prefs::Settings::notify_new_items,
        &prefs::Settings::notify_analysis_done, &prefs::Settings::notify_briefing_ready,
        &prefs::Settings::notify_weekly, &prefs::Settings::notify_cleanup, &prefs::Settings::notify_follow_up,
        &prefs::Settings::notify_remind_due, &prefs::Settings::notify_vip})
    settings.*flag = false;
  EXPECT_EQ(notify_command_args(settings)[2], "--kinds=");
  settings.notify_deadlines = settings.notify_remind_due = true;
  settings.notify_follow_up_days = 7;
  EXPECT_EQ(
      notify_command_args(settings),
      (std::vector<std::string>{"notify", "--json", "--kinds=deadline,remindDue", "--follow-up-days=7"}));
}

// n notices of one kind with titles t0, t1, ... and routes /thread/0, /thread/1, ....
std::vector<state::Notice> notices(int n, const std::string& kind = "vip") {
  std::vector<state::Notice> out;
  for (int i = 0; i < n; ++i)
    out.push_back({kind, "t" + std::to_string(i), "b", "/thread/" + std::to_string(i)});
  return out;
}

// Consent is given, vip is on and deadlines are off. Quiet hours run from 23:00 to 07:00, so the
// window crosses midnight.
prefs::PrefsFile consenting() {
  prefs::PrefsFile file;
  file.notify_consent = true;
  file.settings.notify_vip = true;
  file.settings.notify_deadlines = false;
  file.settings.quiet_enabled = true;
  file.settings.quiet_from = "23:00";
  file.settings.quiet_to = "07:00";
  return file;
}

// Minutes of the day are passed in, 12 * 60 being noon. Three notices are shown one by one, and
// four or more collapse into one summary. In quiet hours notices are held up to
// MAX_DEFERRED_NOTICES, and at 07:00 they are released as one summary even when the command gave
// nothing. Without consent nothing is shown or held, and the count is logged.
TEST(Notices, KindsConsentQuietHoursAndSummary) {
  {
    Running run(consenting());
    EXPECT_EQ(handle_notices(*run.state, notices(3), 12 * 60).size(), 3u);
    EXPECT_EQ(handle_notices(*run.state, notices(5), 12 * 60).size(), 1u);
    EXPECT_EQ(run.app.delivered.back().body, "Новых событий: 5. Откройте Brevanto, чтобы посмотреть.");
    EXPECT_EQ(run.app.delivered.back().title, "Brevanto");
    EXPECT_TRUE(handle_notices(*run.state, notices(4, "deadline"), 12 * 60).empty()) << "kind switched off";
  }
  {
    Running run(consenting());
    EXPECT_TRUE(handle_notices(*run.state, notices(2), 23 * 60 + 30).empty());  // past midnight's window
    EXPECT_TRUE(handle_notices(*run.state, notices(120), 6 * 60 + 59).empty());
    EXPECT_EQ(run.state->deferred_notices.size(), state::MAX_DEFERRED_NOTICES);
    const auto shown = handle_notices(*run.state, std::nullopt, 7 * 60);  // the command gave nothing
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, "Новых событий: 100. Откройте Brevanto, чтобы посмотреть.");
    EXPECT_TRUE(run.state->deferred_notices.empty());
  }
  {
    Running run(consenting());
    handle_notices(*run.state, notices(2), 0);
    EXPECT_EQ(handle_notices(*run.state, notices(2), 8 * 60).size(), 1u)
        << "two held and two new: a summary of 4";
    EXPECT_NE(run.app.delivered.back().body.find("4"), std::string::npos);
  }
  {
    auto file = consenting();
    file.notify_consent = false;
    Running run(file);
    EXPECT_TRUE(handle_notices(*run.state, notices(4), 12 * 60).empty());
    EXPECT_NE(run.log().find("notify: 4 событий, уведомления ещё не включены — не показываю"),
              std::string::npos);
    EXPECT_TRUE(run.state->deferred_notices.empty());
  }
}

// A route starting with "//" is kept as "/". Clicking "n2" opens the second notice's route. The
// page is not ready, so the route is kept as pending_route and the notice route is cleared. An
// unknown id must simply be ignored.
TEST(Notices, TheRouteIsKeptOnlyWhileTheWindowIsNotInFrontAndAClickOpensIt) {
  Running run;
  ASSERT_TRUE(show_notice(*run.state, {"vip", "t", "b", "//evil"}));
  ASSERT_TRUE(run.state->notice_route);
  EXPECT_EQ(run.state->notice_route->first, "/");
  ASSERT_TRUE(show_notice(*run.state, {"vip", "t", "b", "/thread/9"}));
  on_notification_click(run.app, "n2");
  EXPECT_FALSE(run.state->notice_route);
  EXPECT_NE(run.log().find("notify: щелчок по уведомлению → /thread/9"), std::string::npos);
  EXPECT_EQ(run.state->pending_route, "/thread/9");  // the page is not ready: kept for it
  on_notification_click(run.app, "unknown");
}

// With separators_only, it counts the separators at this level without going deeper. Otherwise it
// counts each item together with all the items below it.
std::size_t count_entries(const std::vector<MenuItem>& items, bool separators_only) {
  std::size_t n = 0;
  for (const auto& item : items)
    n += separators_only ? item.kind == MenuItemKind::separator : 1 + count_entries(item.children, false);
  return n;
}

// There are five submenus with 44 direct entries and 9 separators among them. CmdOrCtrl+1 to 8
// each go to a view_ item, and view_missed has none. The settings menu item and the tray item
// share one route. "search" and an empty id have no route.
TEST(AppMenu, EntriesIdsAcceleratorsAndRoutes) {
  const auto menu = app_menu_items();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 5u);
  std::size_t entries = 0, separators = 0;
  std::map<std::string, std::string> accelerators;
  for (const auto& sub : *menu) {
    entries += sub.children.size();
    separators += count_entries(sub.children, true);
    for (const auto& item : sub.children)
      if (item.kind == MenuItemKind::normal) accelerators[item.id] = item.accelerator;
  }
  EXPECT_EQ(entries, 44u);
  EXPECT_EQ(separators, 9u);
  EXPECT_EQ((*menu)[0].text, "Brevanto");
  for (int i = 1; i <= 8; ++i) {
    std::string found;
    for (const auto& [id, acc] : accelerators)
      if (acc == "CmdOrCtrl+" + std::to_string(i)) found = id;
    EXPECT_TRUE(found.starts_with("view_")) << i;
  }
  EXPECT_EQ(accelerators["view_missed"], "");
  EXPECT_EQ(accelerators["settings"], "CmdOrCtrl+,");
  EXPECT_EQ(route_for_menu_id("settings"), route_for_menu_id("tray_settings"));
  EXPECT_EQ(route_for_menu_id("view_awaiting"), "/?view=awaiting_me");
  EXPECT_EQ(route_for_menu_id("search"), std::nullopt);
  EXPECT_EQ(route_for_menu_id(""), std::nullopt);
}

}  // namespace
}  // namespace shell::ui
