#include "platform/gtk/gtk_tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <fstream>
#include <utility>

#include "platform/gtk/gtk_app.h"
#include "platform/linux/dbus_session.h"
#include "platform/linux/paths.h"
#include "platform/png.h"

namespace shell::platform::gtk {
namespace {

constexpr const char* ITEM_ID_KEY = "brevanto-item-id";

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  if (id != nullptr) static_cast<GtkTray*>(data)->item_activated(id);
}

// A host's click on an item ("clicked") carries the time of the user's click. libdbusmenu turns it into the
// item's "activate" right after this hook and drops the time, so the time waits in the tray for it.
gboolean on_any_item_event(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
  if (count < 4 || !G_VALUE_HOLDS_STRING(&values[1]) || !G_VALUE_HOLDS_UINT(&values[3])) return TRUE;
  const char* name = g_value_get_string(&values[1]);
  if (name != nullptr && std::string(name) == "clicked")
    static_cast<GtkTray*>(data)->item_clicked_at(g_value_get_uint(&values[3]));
  return TRUE;  // keep the hook
}

// The host shows the menu when the icon is clicked: the one sign of a click AppIndicator gives. Hosts say so
// with AboutToShow, the event "opened", or AboutToShow followed by "opened": each opening counts once.
gboolean on_about_to_show(DbusmenuMenuitem*, gpointer data) {
  static_cast<GtkTray*>(data)->menu_opened(true);
  return FALSE;
}

gboolean on_menu_event(DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer data) {
  if (name != nullptr && std::string(name) == "opened") static_cast<GtkTray*>(data)->menu_opened(false);
  return FALSE;  // not handled here: the menu's own handling goes on
}

// A private folder for the icon files: mode 0700, under the runtime directory (or the temporary one).
std::expected<std::filesystem::path, std::string> make_icon_folder(const std::string& identifier) {
  std::filesystem::path base = linux::xdg_runtime_dir();
  if (base.empty()) base = g_get_tmp_dir();
  const std::string name = linux::is_plain_file_name(identifier) ? identifier : std::string("brevanto");
  std::string pattern = (base / (name + "-tray-XXXXXX")).string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr)
    return std::unexpected("cannot make a folder for the tray icon in " + base.string());
  return std::filesystem::path(pattern);
}

}  // namespace

// AppIndicator without its fallback: where no StatusNotifierWatcher runs, the library's own fallback makes
// an XEmbed GtkStatusIcon, and the code that keeps that icon up to date reads past the end of the icon
// theme's search path (a crash seen on Debian 12). No host, no icon: the item waits on the bus for one.
struct BrevantoIndicator {
  AppIndicator parent;
};
struct BrevantoIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(BrevantoIndicator, brevanto_indicator, APP_INDICATOR_TYPE)
static void brevanto_indicator_init(BrevantoIndicator*) {}
static void brevanto_indicator_class_init(BrevantoIndicatorClass* klass) {
  klass->parent_class.fallback = nullptr;
  klass->parent_class.unfallback = nullptr;
}

namespace {

AppIndicator* new_indicator(const std::string& id, const std::filesystem::path& icon_folder) {
  return APP_INDICATOR(g_object_new(brevanto_indicator_get_type(), "id", id.c_str(), "category",
                                    "ApplicationStatus", "icon-name", "", "icon-theme-path",
                                    icon_folder.c_str(), nullptr));
}

}  // namespace

GtkTray::GtkTray(GtkApp& app, const std::string& id, const Image& icon, const std::string& tooltip,
                 std::vector<MenuItem> items, std::filesystem::path folder)
    : TrayBase(app, id, icon, tooltip, std::move(items)), app_(app), folder_(std::move(folder)) {}

std::expected<std::shared_ptr<GtkTray>, std::string> GtkTray::create(GtkApp& app, const std::string& id,
                                                                     const Image& icon,
                                                                     const std::string& tooltip,
                                                                     std::vector<MenuItem> items) {
  auto folder = make_icon_folder(app.config().identifier);
  if (!folder) return std::unexpected(folder.error());
  std::shared_ptr<GtkTray> tray(new GtkTray(app, id, icon, tooltip, items, *folder));
  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), tray->make_item(item));
  gtk_widget_show_all(tray->menu_);
  // AppIndicator reaches the tray host over the session bus; without one there is nothing to show it (and GIO
  // would start a bus of its own).
  auto bus = linux::session_bus();
  if (!bus) return tray;
  g_object_unref(*bus);
  const std::string indicator_id = app.config().identifier + "-" + id;
  tray->indicator_ = new_indicator(indicator_id, tray->folder_);
  app_indicator_set_title(tray->indicator_, tooltip.c_str());
  tray->apply_icon(icon);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  DbusmenuServer* server = nullptr;
  g_object_get(tray->indicator_, "dbus-menu-server", &server, nullptr);
  if (server != nullptr) {
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root != nullptr) {
      // The tray lives to the end of the process: the handlers never outlive it.
      g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(on_about_to_show),
                       tray.get());
      g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(on_menu_event), tray.get());
      g_object_unref(root);
    }
    // The menu's items are made and remade by AppIndicator: one hook sees the events of all of them.
    g_signal_add_emission_hook(g_signal_lookup(DBUSMENU_MENUITEM_SIGNAL_EVENT, DBUSMENU_TYPE_MENUITEM), 0,
                               on_any_item_event, tray.get(), nullptr);
    g_object_unref(server);
  }
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkTray::~GtkTray() {
  // Dropped on the main thread when the application ends; the widgets go with the process.
  for (auto& [id, widget] : items_) g_object_unref(widget);
  if (menu_ != nullptr) g_object_unref(menu_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
}

void GtkTray::menu_opened(bool about_to_show) {
  // "opened" right after AboutToShow is the same opening.
  const bool counted = !about_to_show && announced_;
  announced_ = about_to_show;
  if (counted) return;
  app_.trace().record("tray.opened", nlohmann::json::object());
  app_.deliver_tray_event(TrayEventKind::click);
}

void GtkTray::item_clicked_at(std::uint32_t time) { click_time_ = time; }

void GtkTray::item_activated(const std::string& id) {
  app_.menu_activated(id, std::exchange(click_time_, 0));
}

void GtkTray::remove_files() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

GtkWidget* GtkTray::make_item(const MenuItem& item) {
  GtkWidget* widget;
  if (item.kind == MenuItemKind::separator) {
    widget = gtk_separator_menu_item_new();
  } else if (item.kind == MenuItemKind::check) {
    widget = gtk_check_menu_item_new_with_label(item.text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  } else {
    widget = gtk_menu_item_new_with_label(item.text.c_str());
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  gtk_widget_show(widget);
  if (!item.id.empty() && item.kind != MenuItemKind::separator) {
    g_object_set_data_full(G_OBJECT(widget), ITEM_ID_KEY, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), this);
    if (auto old = items_.find(item.id); old != items_.end()) g_object_unref(old->second);
    items_[item.id] = GTK_WIDGET(g_object_ref_sink(widget));
  }
  return widget;
}

void GtkTray::do_item_changed(const MenuItem& item) {
  // An item out of the menu still takes changes; they show when it goes in.
  const auto found = items_.find(item.id);
  if (found == items_.end()) return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), item.text.c_str());
  gtk_widget_set_sensitive(found->second, item.enabled);
  if (GTK_IS_CHECK_MENU_ITEM(found->second))
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(found->second), item.checked);
}

void GtkTray::do_insert_item(std::size_t position, const MenuItem& item) {
  if (auto old = items_.find(item.id); old != items_.end()) {
    if (gtk_widget_get_parent(old->second) != nullptr)
      gtk_container_remove(GTK_CONTAINER(menu_), old->second);
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  const std::size_t count = g_list_length(children);
  g_list_free(children);
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), make_item(item), static_cast<int>(std::min(position, count)));
}

void GtkTray::do_remove_item(const std::string& id) {
  if (auto found = items_.find(id); found != items_.end() && gtk_widget_get_parent(found->second) != nullptr)
    gtk_container_remove(GTK_CONTAINER(menu_), found->second);  // the map keeps it alive
}

void GtkTray::apply_icon(const Image& icon) {
  const auto png = encode_png(icon);
  if (!png) return;
  // A new name each time: hosts cache icons by name.
  const std::string name = "icon-" + std::to_string(++icon_serial_);
  const std::filesystem::path file = folder_ / (name + ".png");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out.flush()) return;
  }
  if (indicator_ != nullptr)
    app_indicator_set_icon_full(indicator_, name.c_str(), app_indicator_get_title(indicator_));
  std::error_code error;
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, error);
  icon_file_ = file;
}

void GtkTray::do_set_icon(const Image& icon) { apply_icon(icon); }

// The item's title: hosts that show a tooltip show it there.
void GtkTray::do_set_tooltip(const std::string& text) {
  if (indicator_ != nullptr) app_indicator_set_title(indicator_, text.c_str());
}

void GtkTray::do_set_visible(bool visible) {
  if (indicator_ != nullptr)
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace shell::platform::gtk
