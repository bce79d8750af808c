/*
 * Turns the core's notify reply into system notifications and routes their clicks.
 * parse_notices_reply picks the notice list and notices_to_show collapses a long list into one
 * summary. show_notice posts a notice after a one-time permission check and keeps its route twice:
 * in notice_clicks by notification id, and as notice_route while the main window is unfocused.
 * on_notification_click consumes the click entry and clears notice_route before opening the route.
 */
#include "ui/notices.h"

#include <chrono>

#include "i18n/translate.h"
#include "log/log.h"
#include "prefs/prefs_store.h"
#include "prefs/quiet_hours.h"
#include "status/status.h"
#include "ui/open_route.h"
#include "ui/route.h"
#include "ui/window_control.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace shell::ui {
namespace {

using nlohmann::json;

std::optional<state::Notice> read_notice(const json& value) {
  if (!value.is_object()) return std::nullopt;
  state::Notice notice;
  auto kind = util::field(value, "kind", util::json_string, std::string());
  auto title = util::field(value, "title", util::json_string, std::string());
  auto body = util::field(value, "body", util::json_string, std::string());
  auto url = util::field(value, "url", util::json_string, std::string("/"));
  // A field that fails to read drops the whole notice; url is read with "/" as its fallback.
  if (!kind || !title || !body || !url) return std::nullopt;
  return state::Notice{std::move(*kind), std::move(*title), std::move(*body), std::move(*url)};
}

bool notice_permission(state::AppState& state) {
  // The system is asked once per AppState, so later changes to the permission go unseen.
  std::call_once(state.notice_permission_once, [&] {
    const bool allowed = state.app.notifications_allowed();
    log::write_log_line(state.core->data_dir,
                        std::string("notify: разрешение macOS — ") + (allowed ? "есть" : "нет"));
    state.notice_permission = allowed;
  });
  return state.notice_permission;
}

void deliver_notice(state::AppState& state, const state::Notice& notice, const std::string& route) {
  auto id = state.app.notify({notice.title, notice.body});
  if (!id) {
    log::write_log_line(state.core->data_dir, "notify: " + id.error());
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto wait = util::scaled(util::NOTICE_RESPONSE_WAIT);
  std::lock_guard lock(state.notice_clicks_mutex);
  // Entries older than the response wait are pruned on each delivery, so unclicked ones do not
  // pile up. A repeated id overwrites its entry.
  std::erase_if(state.notice_clicks, [&](const auto& entry) { return now - entry.second.second > wait; });
  state.notice_clicks[*id] = {route, now};
}

}  // namespace

std::vector<std::string> notify_command_args(const prefs::Settings& settings) {
  std::string kinds;
  for (const auto kind : NOTICE_KINDS) {
    if (!prefs::notice_kind_enabled(settings, kind)) continue;
    if (!kinds.empty()) kinds += ',';
    kinds += kind;
  }
  // With kinds a and b enabled this gives --kinds=a,b; with none enabled it gives an empty
  // --kinds=.
  return {"notify", "--json", "--kinds=" + kinds,
          "--follow-up-days=" + std::to_string(settings.notify_follow_up_days)};
}

std::optional<std::vector<state::Notice>> parse_notices_reply(std::string_view text) {
  // Lines are tried last first. The first line that is a JSON array with every element readable as
  // a notice wins. An array with one bad element is skipped in favour of earlier lines. "[]" gives
  // an empty list, not none.
  for (const auto line : status::reply_lines_last_first(text)) {
    if (!line.starts_with('[')) continue;
    auto value = util::parse_strict(line);
    if (!value || !value->is_array()) continue;
    std::vector<state::Notice> notices;
    bool readable = true;
    for (const auto& element : *value) {
      auto notice = read_notice(element);
      if (!notice) {
        readable = false;
        break;
      }
      notices.push_back(std::move(*notice));
    }
    if (readable) return notices;
  }
  return std::nullopt;
}

std::vector<state::Notice> notices_to_show(std::vector<state::Notice> due) {
  if (due.size() <= NOTICE_SUMMARY_THRESHOLD) return due;
  return {state::Notice{"summary", "Brevanto",
                        i18n::translate_with_args("Новых событий: {n}. Откройте Brevanto, чтобы посмотреть.",
                                                  {{"n", std::to_string(due.size())}}),
                        "/"}};
}

std::expected<void, std::string> show_notice(state::AppState& state, const state::Notice& notice) {
  if (!notice_permission(state))
    return std::unexpected(i18n::translate("Уведомления Brevanto выключены в Системных настройках macOS"));
  const std::string route = sanitize_route(notice.url);
  // A failed delivery is only logged, so show_notice still succeeds and notice_route is still set
  // below.
  deliver_notice(state, notice, route);
  const auto window = state.app.window(MAIN_WINDOW_LABEL);
  std::lock_guard lock(state.notice_route_mutex);
  if (window && window->is_focused())
    state.notice_route.reset();
  else
    state.notice_route = {route, std::chrono::steady_clock::now()};
  return {};
}

void show_test_notice(std::shared_ptr<state::AppState> state, state::Notice notice) {
  if (state) (void)show_notice(*state, notice);
}

void on_notification_click(platform::App& app, const std::string& notification_id) {
  const auto state = state::app_state(app);
  if (!state) return;
  std::optional<std::string> route;
  {
    std::lock_guard lock(state->notice_clicks_mutex);
    const auto found = state->notice_clicks.find(notification_id);
    if (found == state->notice_clicks.end()) return;
    const auto age = std::chrono::steady_clock::now() - found->second.second;
    // The entry is erased even when it is stale, so a late click opens nothing and a second click
    // finds nothing.
    if (age <= util::scaled(util::NOTICE_RESPONSE_WAIT)) route = found->second.first;
    state->notice_clicks.erase(found);
  }
  if (!route) return;
  {
    std::lock_guard lock(state->notice_route_mutex);
    state->notice_route.reset();
  }
  log::write_log_line(state->core->data_dir, "notify: щелчок по уведомлению → " + *route);
  open_route(*state, *route);
}

void start_notification_cleanup(state::AppState& state) {
  if (prefs::prefs_file_snapshot(state.prefs).notify_consent) state.app.clear_delivered_notifications();
}

}  // namespace shell::ui
