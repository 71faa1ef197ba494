#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's menu bar as plain data. The program builds it once; the
// shell turns it into the toolkit's menus and keeps it as the current menu, so
// lookups and state changes work the same with or without a window.
namespace vorlane::framework {

// Items the platform carries out itself, under its own titles and keys.
enum class StandardItem { about, quit, close_window, cut, copy, paste, select_all, fullscreen, minimize, zoom };

enum class MenuItemKind { custom, standard, separator, submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::custom;
  std::string id;  // what a custom item reports when chosen; empty: no id
  std::string title;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+P"
  StandardItem standard = StandardItem::about;
  std::vector<MenuItem> items;  // a submenu's items

  static MenuItem custom(std::string id, std::string title, bool enabled,
                         std::optional<std::string> accelerator = std::nullopt);
  static MenuItem standard_item(StandardItem item);
  static MenuItem separator();
  static MenuItem submenu(std::string title, std::vector<MenuItem> items);
};

struct MenuBar {
  std::vector<MenuItem> menus;
};

// Depth-first in order: the first item whose id equals `id`, whatever its kind.
// Items without an id never match.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::string_view id);
MenuItem* find_menu_item(std::vector<MenuItem>& items, std::string_view id);

enum class MenuLookup {
  no_menu,     // the application has no current menu
  missing,     // no item has the id
  not_custom,  // the id names a standard item or a submenu: left alone
  updated,
};

// Sets the enabled state of the plain custom item `id` in `bar`.
MenuLookup set_menu_item_enabled(MenuBar& bar, std::string_view id, bool enabled);

// The toolkit's form of an accelerator text: "CmdOrCtrl+P" is "<Primary>p",
// "CmdOrCtrl+," is "<Primary>comma". Nothing when the text does not parse.
std::optional<std::string> toolkit_accelerator(std::string_view accelerator);

// The action name a custom item travels under, since action names cannot hold
// ":": "menu:view-home" is "menu-view-home". Nothing when the id has no valid
// action name (it must be non-empty letters, digits, "-" and "." after mapping).
std::optional<std::string> menu_action_name(std::string_view id);

}  // namespace vorlane::framework
