#pragma once
// The menu-bar icon of the desktop backend: a StatusNotifierItem through AppIndicator. Its icon is written
// as a PNG file into a private folder under the runtime directory and named to the host; its menu is a
// GtkMenu that AppIndicator exports over the bus. AppIndicator reports no clicks on the icon: the menu being
// opened stands for the click. The model and the trace are the base's (tray_base.h); changes reach the
// widgets on the main loop.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray_base.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace shell::platform::gtk {

class GtkApp;

class GtkTray final : public TrayBase {
 public:
  // Main thread. Fails when no private icon folder can be made.
  static std::expected<std::shared_ptr<GtkTray>, std::string> create(GtkApp& app, const std::string& id,
                                                                     const Image& icon,
                                                                     const std::string& tooltip,
                                                                     std::vector<MenuItem> items);
  ~GtkTray() override;

  // Main thread: the host announced (AboutToShow) or opened (the event "opened") the menu: a click on the
  // icon, counted once per opening.
  void menu_opened(bool about_to_show);
  // Main thread: the host reported a click on an item at `time`, before the item's activation.
  void item_clicked_at(std::uint32_t time);
  // Main thread: the item `id` was chosen (with the time of the click reported before it, if any).
  void item_activated(const std::string& id);
  // Main thread: removes the icon folder (the process is ending).
  void remove_files();

 protected:
  void do_item_changed(const MenuItem& item) override;
  void do_insert_item(std::size_t position, const MenuItem& item) override;
  void do_remove_item(const std::string& id) override;
  void do_set_icon(const Image& icon) override;
  void do_set_tooltip(const std::string& text) override;
  void do_set_visible(bool visible) override;

 private:
  GtkTray(GtkApp& app, const std::string& id, const Image& icon, const std::string& tooltip,
          std::vector<MenuItem> items, std::filesystem::path folder);
  GtkWidget* make_item(const MenuItem& item);
  void apply_icon(const Image& icon);

  GtkApp& app_;
  const std::filesystem::path folder_;
  // Main thread only:
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*> items_;  // every item made, in the menu or not; each holds a reference
  std::filesystem::path icon_file_;
  unsigned icon_serial_ = 0;
  bool announced_ = false;        // an AboutToShow not yet followed by "opened"
  std::uint32_t click_time_ = 0;  // of the click on an item whose activation follows
};

}  // namespace shell::platform::gtk
