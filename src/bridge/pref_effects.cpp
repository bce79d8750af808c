#include "bridge/pref_effects.h"

#include "contacts/avatar_export.h"
#include "i18n/translate.h"
#include "resources/refresh/resource_refresh.h"
#include "resources/snapshot_json.h"
#include "state/app_state.h"

namespace shell::bridge {

using nlohmann::ordered_json;

// wired when the menu-bar icon exists
void set_tray_visible(main::AppState&, bool) {}

// wired when the Dock badge exists
void update_dock_badge(main::AppState&) {}

// wired when the application menu exists
void build_app_menu(main::AppState&) {}

// wired when the menu-bar icon exists
void retranslate_tray(main::AppState&) {}

// wired when updates exist
void offer_update(main::AppState&) {}

// wired when updates exist
void check_updates_in_background(std::shared_ptr<main::AppState>) {}

void spawn_avatar_export(std::shared_ptr<main::AppState> state) { contacts::spawn_avatar_export(state); }

// wired when notifications exist
void show_test_notice(std::shared_ptr<main::AppState>, ui::Notice) {}

void start_resource_refresh(std::shared_ptr<main::AppState> state) {
  resources::start_resource_refresh(std::move(state));
}

ordered_json resource_snapshot_json(main::AppState& state) {
  return resources::resources_reply(resources::resource_snapshot(state.monitor));
}

// wired when updates exist: until then the page form written from the record here.
ordered_json update_state_json(main::AppState& state) {
  auto& update = state.update;
  updates::UpdatePage page;
  {
    std::lock_guard lock(update.page_mutex);
    page = update.page;
  }
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
  };
  ordered_json available = nullptr;
  if (page.available)
    available = {{"version", page.available->version},
                 {"date", text_or_null(page.available->date)},
                 {"notes", page.available->notes}};
  ordered_json download = nullptr;
  if (update.progress.downloading.load())
    download = {{"done", update.progress.done.load()},
                {"total", update.progress.total.load()},
                {"finished", update.progress.finished.load()}};
  return {{"checkedAt", text_or_null(page.checked_at)},
          {"available", std::move(available)},
          {"skipped", text_or_null(page.skipped)},
          {"installing", update.installing.load()},
          {"download", std::move(download)}};
}

// wired when updates exist: until then there is no updater client to check with.
std::expected<ordered_json, std::string> check_for_update(std::shared_ptr<main::AppState>) {
  return std::unexpected(std::string("the updater client is not available"));
}

// wired when updates exist: until then the check the installation starts with fails.
std::string install_pending_update(std::shared_ptr<main::AppState> state) {
  if (state->update.installing.load()) return i18n::translate("Обновление уже ставится");
  return "the updater client is not available";
}

}  // namespace shell::bridge
