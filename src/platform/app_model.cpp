// The model every backend keeps the same way, with its trace records: page events, the application menu,
// the tray icon, the Dock, the dialogs' preset answers and the notifications; and the menu clicks of the
// test controls.

#include <algorithm>

#include "platform/app_base.h"
#include "platform/menu_json.h"
#include "platform/tray_base.h"
#include "util/json_text.h"

namespace shell::platform {
namespace {

// Names a dialog kind for the trace record; a value outside the three enumerators falls out of the
// switch and also reads "info".
const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::info:
      return "info";
    case DialogKind::warning:
      return "warning";
    case DialogKind::error:
      return "error";
  }
  return "info";
}

// An absent text becomes JSON null, so trace and state records keep the key with a null value
// instead of dropping it.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// The trace record comes first, then the backend's delivery, so the trace shows the event in the
// order it was asked for.
void AppBase::emit(const std::string& event, const nlohmann::json& payload) {
  trace_.record("page.event", {{"event", event}, {"payload", payload}});
  do_emit(event, payload);
}

// Runs on the main thread. The model and its cached text change under the lock, while the trace
// and do_show_menu run after the lock is released.
void AppBase::set_menu(std::vector<MenuItem> menu) {
  on_main([this, menu = std::move(menu)] {
    {
      std::lock_guard lock(model_mutex_);
      // A copy, not a move: the lambda is not mutable, so its captured menu is const, and it is
      // still needed for the trace below.
      menu_ = menu;
      menu_text_.changed();
    }
    trace_.record("menu.set", {{"tree", menu_json(menu)}});
    do_show_menu();
  });
}

void AppBase::set_menu_item_enabled(const std::string& id, bool enabled) {
  on_main([this, id, enabled] {
    {
      std::lock_guard lock(model_mutex_);
      MenuItem* item = find_menu_item(menu_, id);
      // An unknown id changes nothing: there is no trace record and no redraw.
      if (item == nullptr) return;
      item->enabled = enabled;
      // Drops the cached JSON text, so the next menu_state call builds it from the changed model.
      menu_text_.changed();
      trace_.record("menu.item", {{"id", id}, {"text", item->text}, {"enabled", enabled}});
    }
    do_show_menu();
  });
}

void AppBase::set_menu_item_text(const std::string& id, const std::string& text) {
  on_main([this, id, text] {
    {
      std::lock_guard lock(model_mutex_);
      MenuItem* item = find_menu_item(menu_, id);
      if (item == nullptr) return;
      item->text = text;
      menu_text_.changed();
      trace_.record("menu.item", {{"id", id}, {"text", text}, {"enabled", item->enabled}});
    }
    do_show_menu();
  });
}

std::vector<MenuItem> AppBase::menu_items() const {
  std::lock_guard lock(model_mutex_);
  return menu_;
}

// Fails when a tray already exists. The first check avoids making a backend tray needlessly. The
// second check, under the lock, catches two callers that both passed the first; the loser's new
// tray is then dropped unstored.
std::expected<std::shared_ptr<Tray>, std::string> AppBase::create_tray(const std::string& id,
                                                                       const Image& icon,
                                                                       const std::string& tooltip,
                                                                       std::vector<MenuItem> items) {
  if (has_tray()) return std::unexpected("a tray icon exists");
  // Built before items is moved into the backend call, which would leave it empty.
  nlohmann::json fields = {
      {"id", id}, {"tooltip", tooltip}, {"icon", image_json(icon)}, {"items", menu_json(items)}};
  auto made = do_create_tray(id, icon, tooltip, std::move(items));
  if (!made) return std::unexpected(made.error());
  {
    std::lock_guard lock(model_mutex_);
    if (tray_) return std::unexpected("a tray icon exists");
    tray_ = *made;
  }
  trace_.record("tray.create", fields);
  return std::shared_ptr<Tray>(*made);
}

std::shared_ptr<TrayBase> AppBase::tray() const {
  std::lock_guard lock(model_mutex_);
  return tray_;
}

bool AppBase::has_tray() const { return tray() != nullptr; }

void AppBase::set_dock_badge(std::optional<std::string> text) {
  on_main([this, text] {
    {
      std::lock_guard lock(model_mutex_);
      dock_badge_ = text;
    }
    trace_.record("dock.badge", {{"text", text_or_null(text)}});
    do_set_dock_badge(text);
  });
}

void AppBase::set_dock_icon(std::optional<Image> icon) {
  on_main([this, icon] {
    trace_.record("dock.icon", {{"icon", icon ? image_json(*icon) : nlohmann::json(nullptr)}});
    do_set_dock_icon(icon);
  });
}

std::optional<std::size_t> AppBase::message_dialog(const MessageDialog& dialog) {
  // The outer optional is empty when no answer is queued. An inner empty value is a queued
  // "dismissed" answer.
  std::optional<std::optional<std::size_t>> preset;
  {
    std::lock_guard lock(model_mutex_);
    if (!message_answers_.empty()) {
      preset = message_answers_.front();
      message_answers_.pop_front();
    }
  }
  std::optional<std::size_t> answer;
  if (preset) {
    // A preset index must name a button. For example, a preset of 2 with buttons {"Yes","No"}
    // gives max(2,1)=2, and 2>=2 resets the answer to none. With no buttons, only 0 is kept.
    answer = *preset;
    // No custom labels: the dialog's own OK button is its one button.
    if (answer && *answer >= std::max<std::size_t>(dialog.buttons.size(), 1)) answer.reset();
  } else {
    // Only when no preset is queued does the backend show a real dialog.
    answer = do_message_dialog(dialog);
  }
  trace_.record("dialog.message", {{"title", dialog.title},
                                   {"text", dialog.text},
                                   {"kind", kind_name(dialog.kind)},
                                   {"buttons", dialog.buttons},
                                   {"answer", answer ? nlohmann::json(*answer) : nlohmann::json(nullptr)}});
  return answer;
}

std::optional<std::filesystem::path> AppBase::pick_dialog(const PickDialog& dialog) {
  // An inner empty value is a queued "cancelled" answer, which yields no path.
  std::optional<std::optional<std::string>> preset;
  {
    std::lock_guard lock(model_mutex_);
    if (!pick_answers_.empty()) {
      preset = pick_answers_.front();
      pick_answers_.pop_front();
    }
  }
  std::optional<std::filesystem::path> answer;
  if (preset) {
    if (*preset) answer = std::filesystem::path(**preset);
  } else {
    answer = do_pick_dialog(dialog);
  }
  trace_.record(
      "dialog.pick",
      {{"title", dialog.title},
       {"folder", dialog.folder},
       {"extensions", dialog.extensions},
       {"filter", dialog.filter_name},
       {"start_dir", dialog.start_dir ? nlohmann::json(dialog.start_dir->string()) : nlohmann::json(nullptr)},
       {"answer", answer ? nlohmann::json(answer->string()) : nlohmann::json(nullptr)}});
  return answer;
}

// New answers queue behind any still waiting and are consumed first-in-first-out, one per dialog.
// The two queues are separate, so a message answer never reaches a pick dialog.
void AppBase::preset_dialog_answers(std::vector<std::optional<std::size_t>> messages,
                                    std::vector<std::optional<std::string>> picks) {
  std::lock_guard lock(model_mutex_);
  message_answers_.insert(message_answers_.end(), messages.begin(), messages.end());
  pick_answers_.insert(pick_answers_.end(), picks.begin(), picks.end());
}

std::expected<std::string, std::string> AppBase::notify(const Notification& notification) {
  auto id = do_notify(notification);
  // A failed delivery returns the backend's error and leaves last_notification and the trace
  // unchanged.
  if (!id) return id;
  {
    std::lock_guard lock(model_mutex_);
    last_notification_ = *id;
  }
  trace_.record("notify.deliver", {{"id", *id}, {"title", notification.title}, {"body", notification.body}});
  return id;
}

void AppBase::clear_delivered_notifications() {
  trace_.record("notify.clear", nlohmann::json::object());
  do_clear_notifications();
}

std::string AppBase::last_notification() const {
  std::lock_guard lock(model_mutex_);
  return last_notification_;
}

// The application menu is searched first, and the tray's items only when the id is not found
// there. A quit role answers a termination request, other predefined roles do nothing, and every
// other item is delivered as a click.
std::expected<void, std::string> AppBase::click_menu_item(const std::string& id) {
  std::optional<bool> enabled;
  std::string role;
  std::shared_ptr<TrayBase> tray;
  {
    std::lock_guard lock(model_mutex_);
    if (MenuItem* item = find_menu_item(menu_, id)) {
      enabled = item->enabled;
      if (item->kind == MenuItemKind::predefined) role = item->role;
    }
    // The tray is copied out so that its item query runs without the model lock held.
    tray = tray_;
  }
  if (!enabled && tray) enabled = tray->item_enabled(id);
  if (!enabled) return std::unexpected("no menu item " + id);
  // A disabled item cannot be clicked.
  if (!*enabled) return std::unexpected("menu item " + id + " is disabled");
  if (role == "quit") {
    answer_terminate_request();
    return {};
  }
  // Predefined roles other than quit succeed without delivering a click.
  if (!role.empty()) return {};
  deliver_menu_click(id);
  return {};
}

// copy takes the menu under the lock, and the JSON text is written outside it. The text is kept
// until the next changed() call.
std::shared_ptr<const std::string> AppBase::menu_state() const {
  return menu_text_.get(
      model_mutex_, [this] { return menu_; },
      [](const std::vector<MenuItem>& menu) { return util::dump_json(menu_json(menu)); });
}

nlohmann::json AppBase::dock_state() const {
  std::lock_guard lock(model_mutex_);
  // Only the badge is kept in the model, so the Dock icon is not part of this state.
  return {{"badge", text_or_null(dock_badge_)}};
}

std::shared_ptr<const std::string> AppBase::tray_state() const {
  const auto made = tray();
  // Without a tray the state reads as the JSON text null.
  return made ? made->state_text() : std::make_shared<const std::string>("null");
}

}  // namespace shell::platform
