#include "ui/app_menu.h"

#include <array>
#include <utility>

#include "i18n/translate.h"
#include "log/log.h"

namespace shell::ui {
namespace {

using i18n::translate;
using platform::MenuItem;
using platform::MenuItemKind;

MenuItem plain(std::string id, std::string_view title, std::string accelerator = {}) {
  MenuItem item;
  item.id = std::move(id);
  item.text = translate(title);
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem system(std::string role, std::string_view title) {
  MenuItem item;
  item.kind = MenuItemKind::predefined;
  item.role = std::move(role);
  item.text = translate(title);
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.kind = MenuItemKind::separator;
  return item;
}

MenuItem submenu(std::string id, std::string title, std::vector<MenuItem> children) {
  MenuItem item;
  item.id = std::move(id);
  item.kind = MenuItemKind::submenu;
  item.text = std::move(title);
  item.children = std::move(children);
  return item;
}

// "CmdOrCtrl+<key>": one key, a letter, a digit or a sign.
bool accelerator_parses(std::string_view accelerator) {
  constexpr std::string_view prefix = "CmdOrCtrl+";
  if (accelerator.empty()) return true;
  if (!accelerator.starts_with(prefix)) return false;
  const auto key = accelerator.substr(prefix.size());
  return key.size() == 1 && key[0] > ' ' && key[0] < 0x7f;
}

std::expected<void, std::string> check_accelerators(const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (!accelerator_parses(item.accelerator))
      return std::unexpected("menu " + item.id + ": accelerator " + item.accelerator + " does not parse");
    if (auto nested = check_accelerators(item.children); !nested) return nested;
  }
  return {};
}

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
  std::vector<MenuItem> menu = {
      submenu("app_menu", "Brevanto",
              {plain("about", "О Brevanto"), plain("whats_new", "Что нового"),
               plain("check_updates", "Проверить обновления…"), separator(),
               plain("settings", "Настройки…", "CmdOrCtrl+,"), separator(), system("hide", "Скрыть Brevanto"),
               system("hide_others", "Скрыть остальные"), system("show_all", "Показать все"), separator(),
               plain("quit", "Выйти из Brevanto", "CmdOrCtrl+Q")}),
      submenu(
          "edit_menu", translate("Правка"),
          {system("undo", "Отменить"), system("redo", "Повторить"), separator(), system("cut", "Вырезать"),
           system("copy", "Скопировать"), system("paste", "Вставить"), system("select_all", "Выбрать все")}),
      submenu(
          "view_menu", translate("Вид"),
          {plain("view_today", "Сегодня", "CmdOrCtrl+1"), plain("view_awaiting", "Ждут меня", "CmdOrCtrl+2"),
           plain("view_facts", "Сроки и деньги", "CmdOrCtrl+3"),
           plain("view_promises", "Обещания", "CmdOrCtrl+4"),
           plain("view_profile", "Мой профиль", "CmdOrCtrl+5"),
           plain("view_ask", "Спросить почту", "CmdOrCtrl+6"), plain("view_people", "Люди", "CmdOrCtrl+7"),
           plain("view_money", "Счета", "CmdOrCtrl+8"), plain("view_missed", "Без меня"),
           plain("view_week", "Итог недели"), separator(), plain("search", "Поиск", "CmdOrCtrl+K"),
           plain("reload", "Обновить", "CmdOrCtrl+R"), separator(), system("fullscreen", "Во весь экран")}),
      submenu("window_menu", translate("Окно"),
              {system("minimize", "Свернуть"), system("zoom", "Изменить масштаб"), separator(),
               system("close_window", "Закрыть окно"), separator(),
               system("bring_all_to_front", "Все окна — на передний план")}),
      submenu(
          "help_menu", translate("Справка"),
          {plain("help", "Справка Brevanto"), plain("help_connect", "Как подключить почту"),
           plain("help_privacy", "Конфиденциальность"), separator(), plain("report", "Сообщить о проблеме")}),
  };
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
  if (id.empty()) return std::nullopt;
  for (const auto& [menu_id, route] : ROUTES)
    if (menu_id == id) return std::string(route);
  return std::nullopt;
}

void log_menu_tree(const std::filesystem::path& data_dir, std::string_view label,
                   const std::vector<MenuItem>& entries, std::size_t depth) {
  const std::string indent(depth * 2, ' ');
  const std::string head = "menu " + std::string(label) + ": " + indent;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuItemKind::submenu:
        log::write_log_line(data_dir, head + "[" + entry.text + "]");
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
