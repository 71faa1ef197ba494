/*
 * Keeps the menu as plain values and translates its texts for the toolkit. Items are built by
 * kind, then found by id through one recursive search, which the enabling of an item also relies
 * on. Accelerator texts are split at their plus signs and each piece is looked up in a table; ids
 * become action names character by character. Both translations are all or nothing: one unknown
 * piece gives an empty result. No state is kept between calls.
 */
#include "framework/menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vorlane::framework {
namespace {

// tolower is undefined for negative values, which a plain char outside ASCII can be, hence the
// cast.
char ascii_lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes its length from `a` alone and would read
  // past a shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string_view> modifier_name(std::string_view modifier) {
  struct Modifier {
    std::string_view text;
    std::string_view toolkit;
  };
  // Command has no key of its own off macOS; CmdOrCtrl is the portable form.
  static constexpr std::array kModifiers{
      Modifier{"CmdOrCtrl", "<Primary>"}, Modifier{"CommandOrControl", "<Primary>"},
      Modifier{"Ctrl", "<Control>"},      Modifier{"Control", "<Control>"},
      Modifier{"Shift", "<Shift>"},       Modifier{"Alt", "<Alt>"},
      Modifier{"Option", "<Alt>"},        Modifier{"Super", "<Super>"},
      Modifier{"Meta", "<Super>"},        Modifier{"Cmd", "<Super>"},
      Modifier{"Command", "<Super>"},
  };
  for (const auto& m : kModifiers)
    if (equals_ignoring_case(m.text, modifier)) return m.toolkit;
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view key) {
  if (key.size() == 1) {
    // A single character is settled in this block: "P" gives "p", "7" stays "7", and a sign
    // outside the table is refused. A lone "F" is therefore the letter, not a function key.
    const char c = key.front();
    if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, ascii_lower(c));
    static constexpr std::array<std::pair<char, std::string_view>, 12> kPunctuation{{
        {',', "comma"}, {'+', "plus"}, {'.', "period"}, {'-', "minus"}, {'=', "equal"}, {'/', "slash"},
        {';', "semicolon"}, {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
        {'`', "grave"},
    }};
    for (const auto& [sign, name] : kPunctuation)
      if (sign == c) return std::string(name);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kNamed{{
      {"Plus", "plus"}, {"Space", "space"}, {"Tab", "Tab"}, {"Enter", "Return"}, {"Return", "Return"},
      {"Escape", "Escape"}, {"Esc", "Escape"}, {"Backspace", "BackSpace"}, {"Delete", "Delete"},
      {"Up", "Up"}, {"Down", "Down"}, {"Left", "Left"}, {"Right", "Right"}, {"Home", "Home"}, {"End", "End"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},
  }};
  for (const auto& [text, name] : kNamed)
    if (equals_ignoring_case(text, key)) return std::string(name);
  // F1 to F24.
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // A leading zero is refused, so "F05" is no key; "f12" gives "F12", and "F25" falls through to
    // the empty result.
    if (key[1] != '0' && n >= 1 && n <= 24) return std::string("F").append(std::to_string(n));
  }
  return std::nullopt;
}

// One template serves constant and mutable lists; the return type follows the list's constness.
// The pointer leads into the caller's vectors and lasts only until they are changed.
template <typename Items>
auto find_in(Items& items, std::string_view id) -> decltype(&items.front()) {
  for (auto& item : items) {
    // An item is tested before its children, so a submenu with the id wins over an item inside it.
    if (!item.id.empty() && item.id == id) return &item;
    if (item.kind == MenuItemKind::submenu)
      if (auto* found = find_in(item.items, id)) return found;
  }
  return nullptr;
}

}  // namespace

MenuItem MenuItem::custom(std::string id, std::string title, bool enabled, std::optional<std::string> accelerator) {
  MenuItem item;
  item.kind = MenuItemKind::custom;
  item.id = std::move(id);
  item.title = std::move(title);
  item.enabled = enabled;
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem MenuItem::standard_item(StandardItem which) {
  MenuItem item;
  item.kind = MenuItemKind::standard;
  item.standard = which;
  return item;
}

MenuItem MenuItem::separator() {
  MenuItem item;
  item.kind = MenuItemKind::separator;
  return item;
}

// The submenu gets no id, so a search passes through it to its items without matching the submenu
// itself.
MenuItem MenuItem::submenu(std::string title, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItemKind::submenu;
  item.title = std::move(title);
  item.items = std::move(items);
  return item;
}

const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::string_view id) { return find_in(items, id); }
MenuItem* find_menu_item(std::vector<MenuItem>& items, std::string_view id) { return find_in(items, id); }

MenuLookup set_menu_item_enabled(MenuBar& bar, std::string_view id, bool enabled) {
  MenuItem* item = find_menu_item(bar.menus, id);
  if (!item) return MenuLookup::missing;
  if (item->kind != MenuItemKind::custom) return MenuLookup::not_custom;
  // Changes the data alone; whoever shows the menu must update the toolkit's action as well.
  item->enabled = enabled;
  return MenuLookup::updated;
}

std::optional<std::string> toolkit_accelerator(std::string_view accelerator) {
  // Modifiers, each followed by "+", then exactly one key.
  std::string modifiers;
  std::string_view rest = accelerator;
  // Stops at a plus sign in first place, since there it is the key itself: "Ctrl++" takes off
  // "Ctrl" and leaves "+", giving "<Control>plus".
  for (std::size_t plus = rest.find('+'); plus != std::string_view::npos && plus > 0; plus = rest.find('+')) {
    const auto modifier = modifier_name(rest.substr(0, plus));
    if (!modifier) return std::nullopt;
    // Two names of one modifier count once: "Ctrl+Control+A" gives "<Control>a".
    if (modifiers.find(*modifier) == std::string::npos) modifiers += *modifier;
    rest.remove_prefix(plus + 1);
  }
  // A key without a modifier, such as "F5", is refused, and so is a text that ends after its
  // modifier, such as "Ctrl+".
  if (modifiers.empty() || rest.empty()) return std::nullopt;
  const auto key = key_name(rest);
  if (!key) return std::nullopt;
  return modifiers + *key;
}

std::optional<std::string> menu_action_name(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::string name;
  name.reserve(id.size());
  for (char c : id) {
    // Ids that differ only in ":" and "-" end up with the same name: "menu:a" and "menu-a" both
    // give "menu-a".
    if (c == ':') c = '-';
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.';
    if (!allowed) return std::nullopt;
    name += c;
  }
  return name;
}

}  // namespace vorlane::framework
