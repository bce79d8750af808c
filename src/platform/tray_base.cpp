/*
 * Keeps the tray icon's model (image, template flag, tooltip, visibility, menu items and items
 * held out of the menu) and applies each public setter in three steps on the main loop. First the
 * model changes under mutex_ through change_model, which also marks the kept state text stale;
 * then a trace record is written; then the backend's do_* hook runs. Each setter copies its
 * arguments into a lambda that on_main queues. state_text and item_enabled read the model under
 * the same lock from any thread.
 */
#include "platform/tray_base.h"

#include <algorithm>

#include "platform/app_base.h"
#include "platform/menu_json.h"
#include "util/json_text.h"

namespace shell::platform {

TrayBase::TrayBase(AppBase& app, std::string id, Image icon, std::string tooltip, std::vector<MenuItem> items)
    : app_(app),
      id_(std::move(id)),
      icon_(std::move(icon)),
      tooltip_(std::move(tooltip)),
      items_(std::move(items)) {}

void TrayBase::on_main(std::function<void(TrayBase&)> change) {
  // shared_from_this needs the tray to be owned by a shared_ptr already; the captured pointer
  // keeps it alive until the queued change has run, even when the caller drops its last handle
  // first.
  app_.on_main([self = shared_from_this(), change = std::move(change)] { change(*self); });
}

void TrayBase::change_item(const std::string& id, std::function<void(MenuItem&)> change) {
  on_main([id, change = std::move(change)](TrayBase& self) {
    nlohmann::json fields;
    MenuItem changed;
    self.change_model([&] {
      MenuItem* item = find_menu_item(self.items_, id);
      const bool in_menu = item != nullptr;
      // The first change to an unknown id creates its detached_ entry with only the id set; later
      // changes to that id reuse the same entry.
      if (!in_menu) {
        // An item kept out of the menu still takes changes, as a menu item object does.
        item = &self.detached_[id];
        item->id = id;
      }
      change(*item);
      // The item and the trace fields are copied inside the lock, so the trace record and the
      // hook, which run after it is released, see the item as this change left it.
      changed = *item;
      fields = {{"id", id}, {"text", item->text}, {"enabled", item->enabled}, {"in_menu", in_menu}};
      if (item->kind == MenuItemKind::check) fields["checked"] = item->checked;
    });
    self.app_.trace().record("tray.item", fields);
    self.do_item_changed(changed);
  });
}

void TrayBase::set_item_text(const std::string& id, const std::string& text) {
  change_item(id, [text](MenuItem& item) { item.text = text; });
}

void TrayBase::set_item_enabled(const std::string& id, bool enabled) {
  change_item(id, [enabled](MenuItem& item) { item.enabled = enabled; });
}

void TrayBase::set_item_checked(const std::string& id, bool checked) {
  change_item(id, [checked](MenuItem& item) { item.checked = checked; });
}

void TrayBase::insert_item(std::size_t position, const MenuItem& item) {
  on_main([position, item](TrayBase& self) {
    std::size_t at = 0;
    self.change_model([&] {
      // An inserted item replaces any detached copy with its id; changes made to that copy are
      // dropped, not merged into the new item.
      self.detached_.erase(item.id);
      // The position is clamped to the end: inserting at 10 into 3 items puts the item at index 3,
      // and that clamped index is what the trace and the hook get.
      at = std::min(position, self.items_.size());
      self.items_.insert(self.items_.begin() + static_cast<std::ptrdiff_t>(at), item);
    });
    self.app_.trace().record("tray.insert", {{"position", at}, {"item", menu_item_json(item)}});
    self.do_insert_item(at, item);
  });
}

void TrayBase::remove_item(const std::string& id) {
  on_main([id](TrayBase& self) {
    self.change_model([&] {
      if (MenuItem* item = find_menu_item(self.items_, id)) {
        // The removed item moves to detached_, so later changes by id still land on it; an unknown
        // id leaves the model unchanged, yet the trace and the hook still run.
        self.detached_[id] = *item;
        remove_menu_item(self.items_, id);
      }
    });
    self.app_.trace().record("tray.remove", {{"id", id}});
    self.do_remove_item(id);
  });
}

void TrayBase::set_icon(const Image& icon) {
  on_main([icon](TrayBase& self) {
    self.change_model([&] { self.icon_ = icon; });
    self.app_.trace().record("tray.icon", image_json(icon));
    self.do_set_icon(icon);
  });
}

// The system draws a template icon in the menu bar's own colour; Linux panels draw the icon's own colours,
// so only the model keeps it.
void TrayBase::set_icon_as_template(bool is_template) {
  on_main([is_template](TrayBase& self) {
    self.change_model([&] { self.template_ = is_template; });
    self.app_.trace().record("tray.template", {{"template", is_template}});
  });
}

void TrayBase::set_tooltip(const std::string& text) {
  on_main([text](TrayBase& self) {
    self.change_model([&] { self.tooltip_ = text; });
    self.app_.trace().record("tray.tooltip", {{"text", text}});
    self.do_set_tooltip(text);
  });
}

void TrayBase::set_visible(bool visible) {
  on_main([visible](TrayBase& self) {
    self.change_model([&] { self.visible_ = visible; });
    self.app_.trace().record("tray.visible", {{"visible", visible}});
    self.do_set_visible(visible);
  });
}

std::shared_ptr<const std::string> TrayBase::state_text() const {
  return state_text_.get(
      mutex_,
      [this] {
        return nlohmann::json{{"id", id_},
                              {"visible", visible_},
                              {"tooltip", tooltip_},
                              {"template", template_},
                              {"icon", image_json(icon_)},
                              {"items", menu_json(items_)}};
      },
      [](const nlohmann::json& state) { return util::dump_json(state); });
}

std::optional<bool> TrayBase::item_enabled(const std::string& id) const {
  std::lock_guard lock(mutex_);
  // The const_cast only lets find_menu_item search the vector; nothing is written through the
  // pointer.
  auto& items = const_cast<std::vector<MenuItem>&>(items_);
  const MenuItem* item = find_menu_item(items, id);  // only items in the menu can be clicked
  if (item == nullptr) return std::nullopt;
  return item->enabled;
}

}  // namespace shell::platform
