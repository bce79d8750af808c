#pragma once
// The menu-bar icon of the in-memory model. Changes run on the main loop; `state_json` reads from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace shell::platform::headless {

class HeadlessApp;

class HeadlessTray final : public Tray, public std::enable_shared_from_this<HeadlessTray> {
 public:
  HeadlessTray(HeadlessApp& app, std::string id, Image icon, std::string tooltip,
               std::vector<MenuItem> items);

  void set_item_text(const std::string& id, const std::string& text) override;
  void set_item_enabled(const std::string& id, bool enabled) override;
  void set_item_checked(const std::string& id, bool checked) override;
  void insert_item(std::size_t position, const MenuItem& item) override;
  void remove_item(const std::string& id) override;
  void set_icon(const Image& icon) override;
  void set_icon_as_template(bool is_template) override;
  void set_tooltip(const std::string& text) override;
  void set_visible(bool visible) override;

  nlohmann::json state_json() const;
  // The item's enabled state; none when the menu has no such item.
  std::optional<bool> item_enabled(const std::string& id) const;

 private:
  void change_item(const std::string& id, std::function<void(MenuItem&)> change);

  HeadlessApp& app_;
  const std::string id_;
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  Image icon_;
  bool template_ = false;
  std::string tooltip_;
  bool visible_ = true;
  std::vector<MenuItem> items_;
  std::map<std::string, MenuItem> detached_;  // items changed or removed while out of the menu
};

}  // namespace shell::platform::headless
