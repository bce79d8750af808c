// Application menu, tray, dock and page events of the headless model.

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"
#include "platform/menu_json.h"

namespace shell::platform::headless {

void HeadlessApp::emit(const std::string& event, const nlohmann::json& payload) {
  trace_.record("page.event", {{"event", event}, {"payload", payload}});
}

// The copy moves into the main-thread task; the model is replaced under the lock, and the trace is
// written after the lock is released, from the task's own copy of the tree.
void HeadlessApp::set_menu(std::vector<MenuItem> menu) {
  on_main([this, menu = std::move(menu)] {
    {
      std::lock_guard lock(model_mutex_);
      menu_ = menu;
    }
    trace_.record("menu.set", {{"tree", menu_json(menu)}});
  });
}

// An id found nowhere in the menu changes nothing and records nothing; the trace is written while
// the model lock is still held.
void HeadlessApp::set_menu_item_enabled(const std::string& id, bool enabled) {
  on_main([this, id, enabled] {
    std::lock_guard lock(model_mutex_);
    if (MenuItem* item = find_menu_item(menu_, id)) {
      item->enabled = enabled;
      trace_.record("menu.item", {{"id", id}, {"text", item->text}, {"enabled", enabled}});
    }
  });
}

void HeadlessApp::set_menu_item_text(const std::string& id, const std::string& text) {
  on_main([this, id, text] {
    std::lock_guard lock(model_mutex_);
    if (MenuItem* item = find_menu_item(menu_, id)) {
      item->text = text;
      trace_.record("menu.item", {{"id", id}, {"text", text}, {"enabled", item->enabled}});
    }
  });
}

std::expected<std::shared_ptr<Tray>, std::string> HeadlessApp::create_tray(const std::string& id,
                                                                           const Image& icon,
                                                                           const std::string& tooltip,
                                                                           std::vector<MenuItem> items) {
  // Each pixel takes four bytes, so a 16 by 16 icon needs exactly 1024; width is widened to size_t
  // before multiplying.
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return std::unexpected("the tray icon's pixels do not match its size");
  // The trace fields are built here, before the items are moved into the tray.
  nlohmann::json fields = {
      {"id", id}, {"tooltip", tooltip}, {"icon", image_json(icon)}, {"items", menu_json(items)}};
  auto tray = std::make_shared<HeadlessTray>(*this, id, icon, tooltip, std::move(items));
  {
    std::lock_guard lock(model_mutex_);
    // Only one tray may exist: a second call fails here, and the tray just built is dropped
    // without being recorded.
    if (tray_) return std::unexpected("a tray icon exists");
    tray_ = tray;
  }
  trace_.record("tray.create", fields);
  return tray;
}

void HeadlessApp::set_dock_badge(std::optional<std::string> text) {
  on_main([this, text] {
    {
      std::lock_guard lock(model_mutex_);
      dock_badge_ = text;
    }
    trace_.record("dock.badge", {{"text", text ? nlohmann::json(*text) : nlohmann::json(nullptr)}});
  });
}

void HeadlessApp::set_dock_icon(std::optional<Image> icon) {
  // The dock icon is only recorded; unlike the badge, the model keeps no copy of it.
  on_main([this, icon] {
    trace_.record("dock.icon", {{"icon", icon ? image_json(*icon) : nlohmann::json(nullptr)}});
  });
}

}  // namespace shell::platform::headless
