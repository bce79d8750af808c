#include "bridge/pref_effects.h"

#include "i18n/translate.h"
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

// wired when the contact-photo export exists
void spawn_avatar_export(std::shared_ptr<main::AppState>) {}

// wired when notifications exist
void show_test_notice(std::shared_ptr<main::AppState>, ui::Notice) {}

// wired when the resource monitor exists
void start_resource_refresh(std::shared_ptr<main::AppState>) {}

// wired when the resource monitor exists: until then the figures of a monitor that has sampled nothing.
ordered_json resource_snapshot_json(main::AppState&) {
  return {{"brevanto", {{"cpu", 0.0}, {"memMb", 0}}},
          {"ollama", {{"cpu", 0.0}, {"memMb", 0}, {"running", false}}},
          {"battery", {{"onAc", true}, {"percent", nullptr}}},
          {"memory", {{"totalMb", 0}, {"usedMb", 0}, {"swapMb", 0}, {"pressure", ""}}}};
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
