#include "platform/gtk/gtk_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>

#include "platform/gtk/gtk_app.h"

namespace shell::platform::gtk {
namespace {

struct Activation {
  GtkApp* app;
  WebKitWebView* view;
  std::string id;
  std::string role;
};

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<Activation*>(data);
  if (activation->role.empty()) return activation->app->menu_activated(activation->id);
  if (activation->role == "quit") {
    activation->app->answer_terminate_request();
    return;
  }
  static const std::pair<const char*, const char*> editing[] = {
      {"copy", WEBKIT_EDITING_COMMAND_COPY},   {"cut", WEBKIT_EDITING_COMMAND_CUT},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO}};
  for (const auto& [role, command] : editing)
    if (activation->role == role) webkit_web_view_execute_editing_command(activation->view, command);
}

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

std::string predefined_text(const MenuItem& item) {
  if (!item.text.empty()) return item.text;
  std::string text = item.role;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

GtkWidget* build_item(GtkApp& app, WebKitWebView* view, const MenuItem& item);

GtkWidget* build_menu(GtkApp& app, WebKitWebView* view, const std::vector<MenuItem>& items, bool bar) {
  GtkWidget* menu = bar ? gtk_menu_bar_new() : gtk_menu_new();
  if (!bar) gtk_menu_set_accel_group(GTK_MENU(menu), app.accel_group());
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(app, view, item));
  return menu;
}

GtkWidget* build_item(GtkApp& app, WebKitWebView* view, const MenuItem& item) {
  if (item.kind == MenuItemKind::separator) return gtk_separator_menu_item_new();
  const std::string text = item.kind == MenuItemKind::predefined ? predefined_text(item) : item.text;
  GtkWidget* widget = item.kind == MenuItemKind::check ? gtk_check_menu_item_new_with_mnemonic(text.c_str())
                                                       : gtk_menu_item_new_with_mnemonic(text.c_str());
  if (item.kind == MenuItemKind::check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItemKind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(app, view, item.children, false));
    return widget;
  }
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate),
      new Activation{&app, view, item.id, item.kind == MenuItemKind::predefined ? item.role : ""},
      free_activation, GConnectFlags(0));
  if (const auto accel = gtk_accelerator(item.accelerator); !accel.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    if (key != 0)
      gtk_widget_add_accelerator(widget, "activate", app.accel_group(), key, mods, GTK_ACCEL_VISIBLE);
  }
  return widget;
}

}  // namespace

std::string gtk_accelerator(const std::string& accelerator) {
  std::string out;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    const auto end = std::min(accelerator.find('+', start), accelerator.size());
    std::string part = accelerator.substr(start, end - start);
    start = end + 1;
    std::string lower;
    for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "cmd" || lower == "command" ||
        lower == "ctrl" || lower == "control")
      out += "<Primary>";
    else if (lower == "shift")
      out += "<Shift>";
    else if (lower == "alt" || lower == "option")
      out += "<Alt>";
    else if (lower == "super")
      out += "<Super>";
    else if (!lower.empty())
      return end == accelerator.size() ? out + (lower.size() == 1 ? lower : part) : std::string();
  }
  return {};
}

GtkWidget* build_menu_bar(GtkApp& app, WebKitWebView* view, const std::vector<MenuItem>& items) {
  return build_menu(app, view, items, true);
}

}  // namespace shell::platform::gtk
