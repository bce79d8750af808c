/*
 * Builds a window's GTK menu bar from the application's MenuItem list and routes item activations.
 * build_menu and build_item recurse through submenus. Each activatable item gets a heap-allocated
 * Choice tied to its "activate" signal and freed with that connection. Predefined items also carry
 * their role as object data, so find_predefined_item can search the built tree. Activation goes to
 * the app for plain items, to termination for "quit", to run_system_item for window roles, and
 * otherwise to WebKit editing commands; accelerators are converted by gtk_accelerator and attached
 * to the app's shared accel group.
 */
#include "platform/gtk/gtk_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_system_items.h"
#include "platform/gtk/gtk_window.h"

namespace shell::platform::gtk {
namespace {

// Object-data key holding a predefined item's role string; find_predefined_item reads it back to
// locate the item.
constexpr const char* ROLE_KEY = "brevanto-role";

// Bound to one item's activate signal: the app and window to act on, the item id, and the role
// (empty unless the item is predefined).
struct Choice {
  GtkApp* app;
  GtkWebWindow* window;  // owns the menu bar, so it outlives the item
  std::string id;
  std::string role;
};

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<Choice*>(data);
  const std::uint32_t time = gtk_get_current_event_time();
  // An empty role marks an ordinary item, because build_item clears the role for every other kind:
  // its id goes to the application with the event time.
  if (choice->role.empty()) return choice->app->menu_activated(choice->id, time);
  if (choice->role == "quit") {
    choice->app->answer_terminate_request();
    return;
  }
  // Window and application roles are tried first; a role matched neither there nor in the editing
  // table below does nothing.
  if (run_system_item(*choice->app, *choice->window, choice->role, time)) return;
  static const std::pair<const char*, const char*> editing[] = {
      {"copy", WEBKIT_EDITING_COMMAND_COPY},   {"cut", WEBKIT_EDITING_COMMAND_CUT},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO}};
  for (const auto& [role, command] : editing)
    if (choice->role == role) webkit_web_view_execute_editing_command(choice->window->view(), command);
}

// Destroy notifier given to g_signal_connect_data, so each Choice lives exactly as long as its
// signal connection.
void free_choice(gpointer data, GClosure*) { delete static_cast<Choice*>(data); }

// The macOS-only application items (hiding the other applications, showing them all again) have no
// counterpart on a Linux desktop and stay out of the menu.
bool shown_here(const MenuItem& item) {
  // Filtered in build_menu before any widget is made, so find_predefined_item finds nothing for
  // these roles.
  return !(item.kind == MenuItemKind::predefined && (item.role == "hide_others" || item.role == "show_all"));
}

// A predefined item without text shows its role with the first letter capitalised, e.g. role
// "undo" gives "Undo".
std::string predefined_text(const MenuItem& item) {
  if (!item.text.empty()) return item.text;
  std::string text = item.role;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

GtkWidget* build_item(GtkApp& app, GtkWebWindow& window, const MenuItem& item);

GtkWidget* build_menu(GtkApp& app, GtkWebWindow& window, const std::vector<MenuItem>& items, bool bar) {
  GtkWidget* menu = bar ? gtk_menu_bar_new() : gtk_menu_new();
  // Only real menus get the accel group, so accelerators added to their items show beside them and
  // fire in windows that add this group.
  if (!bar) gtk_menu_set_accel_group(GTK_MENU(menu), app.accel_group());
  for (const auto& item : items)
    if (shown_here(item)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(app, window, item));
  return menu;
}

GtkWidget* build_item(GtkApp& app, GtkWebWindow& window, const MenuItem& item) {
  // Separators get no handler, role or accelerator.
  if (item.kind == MenuItemKind::separator) return gtk_separator_menu_item_new();
  const std::string text = item.kind == MenuItemKind::predefined ? predefined_text(item) : item.text;
  GtkWidget* widget = item.kind == MenuItemKind::check ? gtk_check_menu_item_new_with_mnemonic(text.c_str())
                                                       : gtk_menu_item_new_with_mnemonic(text.c_str());
  if (item.kind == MenuItemKind::check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  gtk_widget_set_sensitive(widget, item.enabled);
  // A submenu item only opens its children: it gets no activate handler or accelerator.
  if (item.kind == MenuItemKind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(app, window, item.children, false));
    return widget;
  }
  const std::string role = item.kind == MenuItemKind::predefined ? item.role : "";
  // The role is copied with g_strdup and freed by g_free when the widget goes.
  if (!role.empty()) g_object_set_data_full(G_OBJECT(widget), ROLE_KEY, g_strdup(role.c_str()), g_free);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new Choice{&app, &window, item.id, role},
                        free_choice, GConnectFlags(0));
  // An accelerator naming no key converts to empty and adds nothing; a parse that yields key 0 is
  // skipped too.
  if (const auto accel = gtk_accelerator(item.accelerator); !accel.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    if (key != 0)
      gtk_widget_add_accelerator(widget, "activate", app.accel_group(), key, mods, GTK_ACCEL_VISIBLE);
  }
  return widget;
}

// A one-character key by GTK's name for it ("," is "comma", "r" is "r"); a longer key ("F5") as it is.
std::string key_name(const std::string& key) {
  // Keys longer than one character pass unchanged, e.g. "F5"; an empty key stays empty.
  if (key.size() != 1) return key;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  // Lowercased first so "R" maps to the keyval named "r"; a keyval without a name gives an empty
  // key.
  const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
  return name != nullptr ? name : std::string();
}

}  // namespace

// Splits on '+' and maps modifier words case-insensitively; the first non-modifier part must be
// the last part, or the result is empty. E.g. "CmdOrCtrl+Shift+R" gives "<Primary>", "<Shift>",
// then "r"; "Ctrl+A+B" gives empty because "A" is not last.
std::string gtk_accelerator(const std::string& accelerator) {
  std::string out;
  std::size_t start = 0;
  // Uses <= so the part after the last '+' is read; with no '+' left, find returns npos, which is
  // clamped to the size.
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
      return end == accelerator.size() ? out + key_name(part) : std::string();
  }
  // Reached when every part was a modifier or empty, e.g. "Shift" or "": there is no key, so there
  // is no accelerator.
  return {};
}

GtkWidget* build_menu_bar(GtkApp& app, GtkWebWindow& window, const std::vector<MenuItem>& items) {
  return build_menu(app, window, items, true);
}

// Depth-first over the shell and each item's submenu, stopping at the first match; a plain item's
// null submenu ends its branch at the null check.
GtkWidget* find_predefined_item(GtkWidget* menu_bar, const std::string& role) {
  if (menu_bar == nullptr) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_bar));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    auto* widget = GTK_WIDGET(child->data);
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), ROLE_KEY));
    if (own != nullptr && role == own)
      found = widget;
    else if (GTK_IS_MENU_ITEM(widget))
      found = find_predefined_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)), role);
  }
  g_list_free(children);
  return found;
}

}  // namespace shell::platform::gtk
