/*
 * Builds the application menu as a tree of platform::MenuItem values, checks its accelerators and
 * installs it. It also maps menu ids to page routes and writes any menu tree to the log.
 * app_menu_items translates titles while building the tree, so a language change needs a new build
 * through build_app_menu. The whole tree is checked before anything is installed.
 */
#include "ui/app_menu.h"

#include <array>
#include <utility>

#include "i18n/translate.h"
#include "log/log.h"
#include "ui/menu_items.h"

namespace shell::ui {
namespace {

using i18n::translate;
using platform::MenuItem;
using platform::MenuItemKind;

// "CmdOrCtrl+<key>": one key, a letter, a digit or a sign.
bool accelerator_parses(std::string_view accelerator) {
  // An empty accelerator means none and passes. Otherwise exactly one printable ASCII character
  // must follow the prefix, so "CmdOrCtrl+," passes, while "CmdOrCtrl+F1" (two characters) and
  // "CmdOrCtrl+ " fail.
  constexpr std::string_view prefix = "CmdOrCtrl+";
  if (accelerator.empty()) return true;
  if (!accelerator.starts_with(prefix)) return false;
  const auto key = accelerator.substr(prefix.size());
  return key.size() == 1 && key[0] > ' ' && key[0] < 0x7f;
}

// The check walks the tree depth first, children before later siblings. The first bad entry's id
// and accelerator form the error, and nothing after it is checked.
std::expected<void, std::string> check_accelerators(const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (!accelerator_parses(item.accelerator))
      return std::unexpected("menu " + item.id + ": accelerator " + item.accelerator + " does not parse");
    if (auto nested = check_accelerators(item.children); !nested) return nested;
  }
  return {};
}

// The declared size must equal the number of pairs given; unfilled slots would be empty pairs. The
// trailing empty pair never matches, because route_for_menu_id refuses an empty id first. Ids
// absent here, such as quit, search and reload, get no route.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> ROUTES = {{
    {"about", "/app/about"},
    {"whats_new", "/app/whats-new"},
    {"settings", "/app/settings"},
    {"tray_settings", "/app/settings"},
    {"update", "/app/update"},
    {"view_today", "/"},
    {"view_awaiting", "/?view=awaiting_me"},
    {"view_facts", "/?view=facts"},
    {"view_promises", "/promises"},
    {"view_profile", "/profile"},
    {"view_ask", "/ask"},
    {"view_people", "/people"},
    {"view_money", "/money"},
    {"view_missed", "/missed"},
    {"view_week", "/week"},
    {"help", "/help"},
    {"help_connect", "/help/connect-mail"},
    {"help_privacy", "/help/privacy"},
    {"report", "/app/report"},
    {"", ""},
}};

}  // namespace

std::expected<std::vector<MenuItem>, std::string> app_menu_items() {
  // Titles are translated here, at build time. The accelerator is the only option passed, so
  // enabled keeps its default.
  const auto action = [](std::string id, std::string_view title, std::string accelerator = {}) {
    return action_entry(std::move(id), translate(title), {.accelerator = std::move(accelerator)});
  };
  const auto system = [](std::string role, std::string_view title) {
    return system_entry(std::move(role), translate(title));
  };
  const auto separator = separator_entry;
  std::vector<MenuItem> menu = {
      submenu_entry(
          "app_menu", "Brevanto",
          {action("about", "О Brevanto"), action("whats_new", "Что нового"),
           action("check_updates", "Проверить обновления…"), separator(),
           action("settings", "Настройки…", "CmdOrCtrl+,"), separator(), system("hide", "Скрыть Brevanto"),
           system("hide_others", "Скрыть остальные"), system("show_all", "Показать все"), separator(),
           action("quit", "Выйти из Brevanto", "CmdOrCtrl+Q")}),
      submenu_entry(
          "edit_menu", translate("Правка"),
          {system("undo", "Отменить"), system("redo", "Повторить"), separator(), system("cut", "Вырезать"),
           system("copy", "Скопировать"), system("paste", "Вставить"), system("select_all", "Выбрать все")}),
      submenu_entry(
          "view_menu", translate("Вид"),
          {action("view_today", "Сегодня", "CmdOrCtrl+1"),
           action("view_awaiting", "Ждут меня", "CmdOrCtrl+2"),
           action("view_facts", "Сроки и деньги", "CmdOrCtrl+3"),
           action("view_promises", "Обещания", "CmdOrCtrl+4"),
           action("view_profile", "Мой профиль", "CmdOrCtrl+5"),
           action("view_ask", "Спросить почту", "CmdOrCtrl+6"), action("view_people", "Люди", "CmdOrCtrl+7"),
           action("view_money", "Счета", "CmdOrCtrl+8"), action("view_missed", "Без меня"),
           action("view_week", "Итог недели"), separator(), action("search", "Поиск", "CmdOrCtrl+K"),
           action("reload", "Обновить", "CmdOrCtrl+R"), separator(), system("fullscreen", "Во весь экран")}),
      submenu_entry("window_menu", translate("Окно"),
                    {system("minimize", "Свернуть"), system("zoom", "Изменить масштаб"), separator(),
                     system("close_window", "Закрыть окно"), separator(),
                     system("bring_all_to_front", "Все окна — на передний план")}),
      submenu_entry("help_menu", translate("Справка"),
                    {action("help", "Справка Brevanto"), action("help_connect", "Как подключить почту"),
                     action("help_privacy", "Конфиденциальность"), separator(),
                     action("report", "Сообщить о проблеме")}),
  };
  // Returning the error instead of a menu lets build_app_menu leave the installed menu untouched.
  if (auto checked = check_accelerators(menu); !checked) return std::unexpected(checked.error());
  return menu;
}

std::expected<void, std::string> build_app_menu(platform::App& app) {
  auto menu = app_menu_items();
  if (!menu) return std::unexpected(menu.error());
  app.set_menu(std::move(*menu));
  return {};
}

std::optional<std::string> route_for_menu_id(std::string_view id) {
  // This is a linear search where the first match wins; tray_settings and settings both open
  // /app/settings.
  if (id.empty()) return std::nullopt;
  for (const auto& [menu_id, route] : ROUTES)
    if (menu_id == id) return std::string(route);
  return std::nullopt;
}

void log_menu_tree(const std::filesystem::path& data_dir, std::string_view label,
                   const std::vector<MenuItem>& entries, std::size_t depth) {
  // Each level adds two spaces after the label's colon. At depth 1, a system entry "Undo" under
  // label "main" logs as "menu main:" followed by three spaces and "Undo (system)".
  const std::string indent(depth * 2, ' ');
  const std::string head = "menu " + std::string(label) + ": " + indent;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuItemKind::submenu:
        log::write_log_line(data_dir, head + "[" + entry.text + "]");
        // Children are logged right after their submenu's line, one level deeper, so the log
        // follows menu order.
        log_menu_tree(data_dir, label, entry.children, depth + 1);
        break;
      case MenuItemKind::normal:
        log::write_log_line(data_dir, head + entry.text + " (" + entry.id + ")");
        break;
      case MenuItemKind::check:
        log::write_log_line(data_dir, head + entry.text + " (check)");
        break;
      case MenuItemKind::separator:
      case MenuItemKind::predefined:
        log::write_log_line(data_dir, head + entry.text + " (system)");
        break;
    }
  }
}

}  // namespace shell::ui
