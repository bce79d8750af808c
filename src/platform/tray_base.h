#pragma once
// The tray icon's base: the model of the icon (its image, tooltip, visibility and menu) that every backend
// keeps the same way, its trace records, and the state the test controls show. A backend derives from it
// for what the desktop shows (the `do_*` hooks, each after the model changed); the headless backend uses it
// as it is. Changes come from any thread and run on the main loop; `state_text` and `item_enabled` read from
// any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/app.h"
#include "platform/cached_text.h"

namespace shell::platform {

class AppBase;

class TrayBase : public Tray, public std::enable_shared_from_this<TrayBase> {
 public:
  TrayBase(AppBase& app, std::string id, Image icon, std::string tooltip, std::vector<MenuItem> items);

  void set_item_text(const std::string& id, const std::string& text) final;
  void set_item_enabled(const std::string& id, bool enabled) final;
  void set_item_checked(const std::string& id, bool checked) final;
  void insert_item(std::size_t position, const MenuItem& item) final;
  void remove_item(const std::string& id) final;
  void set_icon(const Image& icon) final;
  void set_icon_as_template(bool is_template) final;
  void set_tooltip(const std::string& text) final;
  void set_visible(bool visible) final;

  // The icon's state as JSON text, made once per change of the model.
  std::shared_ptr<const std::string> state_text() const;
  // The item's enabled state; none when the menu has no such item.
  std::optional<bool> item_enabled(const std::string& id) const;

 protected:
  // Main thread, after the model changed.
  virtual void do_item_changed(const MenuItem& /*item*/) {}
  virtual void do_insert_item(std::size_t /*position*/, const MenuItem& /*item*/) {}
  virtual void do_remove_item(const std::string& /*id*/) {}
  virtual void do_set_icon(const Image& /*icon*/) {}
  virtual void do_set_tooltip(const std::string& /*text*/) {}
  virtual void do_set_visible(bool /*visible*/) {}

  AppBase& app() { return app_; }

 private:
  void change_item(const std::string& id, std::function<void(MenuItem&)> change);
  void on_main(std::function<void(TrayBase&)> change);
  // Runs `change` on the model under its lock; the kept state text goes with it.
  template <class F>
  void change_model(F change) {
    std::lock_guard lock(mutex_);
    change();
    state_text_.changed();
  }

  AppBase& app_;
  const std::string id_;
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  Image icon_;
  bool template_ = false;
  std::string tooltip_;
  bool visible_ = true;
  std::vector<MenuItem> items_;
  std::map<std::string, MenuItem> detached_;  // items changed or removed while out of the menu
  mutable CachedText state_text_;             // the state's JSON text
};

}  // namespace shell::platform
