/*
 * Builds the menu-bar icon and its menu, then keeps them in step with status, pause state, update
 * offers and language. Fixed texts are translated when built and again by `retranslate_tray`. The
 * update item stays outside the menu until an offer inserts it at TRAY_UPDATE_INDEX, and
 * `update_item_shown` records whether it is in. A badge redraw is skipped when the badge matches
 * `last_badge`, which retranslation resets.
 */
#include "ui/tray.h"

#include "i18n/translate.h"
#include "prefs/prefs_store.h"
#include "status/tray_icon.h"
#include "ui/menu_items.h"
#include "ui/status_line.h"

namespace shell::ui {
namespace {

using i18n::translate;
using platform::MenuItem;

std::string pause_text(bool paused) {
  return paused ? translate("Продолжить забор") : translate("Пауза забора");
}

}  // namespace

std::vector<MenuItem> tray_menu_items(const std::string& version) {
  // The disabled items are display-only; pause stays disabled until the first status enables it
  // through `set_fetch_paused`.
  const EntryOptions DISABLED{.enabled = false};
  return {action_entry("version", "Brevanto " + version, DISABLED),
          action_entry("status", translate("Запускаю…"), DISABLED),
          action_entry("resources", translate("Считаю ресурсы…"), DISABLED),
          separator_entry(),
          action_entry("pause", translate("Пауза забора"), DISABLED),
          action_entry("open", translate("Открыть Brevanto")),
          action_entry("tray_settings", translate("Настройки…")),
          separator_entry(),
          action_entry("quit", translate("Выйти"))};
}

MenuItem tray_update_item() { return action_entry("update", translate("Доступна новая версия — подробнее")); }

std::expected<std::shared_ptr<state::TrayState>, std::string> build_tray(state::AppState& state) {
  auto tray_state = std::make_shared<state::TrayState>();
  tray_state->base_icon = status::base_tray_icon();
  auto tray = state.app.create_tray("tray", tray_state->base_icon, "Brevanto",
                                    tray_menu_items(state.app.config().version));
  // On failure no tray state is kept, and the framework's message goes to the caller.
  if (!tray) return std::unexpected(tray.error());
  tray_state->tray = *tray;
  // The update item exists from the start, out of the menu: its text may change before it is shown.
  tray_state->tray->set_item_text("update", tray_update_item().text);
  tray_state->tray->set_item_enabled("update", true);
  tray_state->tray->set_icon_as_template(true);
  if (!prefs::settings_snapshot(state.prefs).menubar_icon) tray_state->tray->set_visible(false);
  return tray_state;
}

std::shared_ptr<state::TrayState> get_tray_state(state::AppState& state) {
  std::lock_guard lock(state.tray_mutex);
  return state.tray;
}

void set_fetch_paused(state::TrayState& tray, bool paused) {
  {
    std::lock_guard lock(tray.fetch_paused_mutex);
    tray.fetch_paused = paused;
  }
  tray.tray->set_item_text("pause", pause_text(paused));
  tray.tray->set_item_enabled("pause", true);
}

void set_tray_badge(state::TrayState& tray, state::TrayBadge badge) {
  std::lock_guard badge_lock(tray.last_badge_mutex);
  // The badge is stored as a byte; when it matches the one last drawn, the icon, template flag and
  // tooltip stay as they are.
  if (tray.last_badge == static_cast<std::uint8_t>(badge)) return;
  tray.last_badge = static_cast<std::uint8_t>(badge);
  // The base icon is read under its own mutex, taken after the badge mutex; code that takes both
  // should keep this order.
  std::lock_guard icon_lock(tray.base_icon_mutex);
  tray.tray->set_icon(status::draw_tray_badge(tray.base_icon, badge));
  tray.tray->set_icon_as_template(true);
  tray.tray->set_tooltip(tray_tooltip(badge));
}

void set_tray_update_offer(state::TrayState& tray, const std::optional<std::string>& version) {
  if (version) {
    tray.tray->set_item_text("update",
                             i18n::translate_with_args("Доступна версия {v} — подробнее", {{"v", *version}}));
    tray.tray->set_item_enabled("update", true);
    // The exchange makes the insertion happen once, even when two offers race; later offers only
    // update the text.
    if (!tray.update_item_shown.exchange(true)) {
      auto update = tray_update_item();
      // The inserted copy carries the versioned text, because the item is built afresh from
      // `tray_update_item`.
      update.text = i18n::translate_with_args("Доступна версия {v} — подробнее", {{"v", *version}});
      tray.tray->insert_item(TRAY_UPDATE_INDEX, update);
    }
  } else if (tray.update_item_shown.exchange(false)) {
    tray.tray->remove_item("update");
  }
}

void set_tray_update_stage(state::TrayState& tray, const std::string& text) {
  tray.tray->set_item_text("update", text);
  tray.tray->set_item_enabled("update", false);
}

void retranslate_tray(state::TrayState& tray) {
  tray.tray->set_item_text("open", translate("Открыть Brevanto"));
  tray.tray->set_item_text("tray_settings", translate("Настройки…"));
  tray.tray->set_item_text("quit", translate("Выйти"));
  bool paused = false;
  {
    std::lock_guard lock(tray.fetch_paused_mutex);
    paused = tray.fetch_paused.value_or(false);
  }
  tray.tray->set_item_text("pause", pause_text(paused));
  // Only an item outside the menu gets the generic text back; a shown offer keeps its versioned
  // text.
  if (!tray.update_item_shown) tray.tray->set_item_text("update", tray_update_item().text);
  std::lock_guard lock(tray.last_badge_mutex);
  // Resetting the remembered badge makes the next `set_tray_badge` redraw, so the tooltip is
  // translated anew.
  tray.last_badge = state::NO_BADGE;
}

}  // namespace shell::ui
