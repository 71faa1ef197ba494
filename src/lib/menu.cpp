/*
 * Builds the native menu bar as plain data and passes a chosen custom item on to the interface.
 * The two halves meet in the item id: each custom item is created with an id that starts with
 * "menu:", and the forwarding step sends that same id as the event name. A new custom item
 * therefore needs no code of its own here, only an id with the prefix and a listener on the other
 * side. Standard items are given no id in the table.
 */
#include "lib/menu.h"

#include "framework/event_name.h"

namespace vorlane {

using framework::MenuItem;
using framework::StandardItem;

// The platform-only items of the application menu (Services, Hide, Hide Others,
// Show All) have no counterpart here and are left out.
Result<framework::MenuBar> build_app_menu(framework::AppHandle&) {
  framework::MenuBar bar;
  // The ids of Print, Undo and Redo come from the shared constants because menu_state.cpp looks
  // those items up by the same ids to switch them on and off; a literal here could drift away from
  // that lookup.
  bar.menus = {
      MenuItem::submenu("Vorlane", {MenuItem::standard_item(StandardItem::about), MenuItem::separator(),
                                    MenuItem::custom("menu:settings", "Settings\u2026", true, "CmdOrCtrl+,"),
                                    MenuItem::custom("menu:check-updates", "Check for Updates\u2026", true),
                                    MenuItem::separator(), MenuItem::standard_item(StandardItem::quit)}),
      MenuItem::submenu("File", {MenuItem::custom(std::string(kMenuPrint), "Print\u2026", false, "CmdOrCtrl+P"),
                                 MenuItem::separator(), MenuItem::standard_item(StandardItem::close_window)}),
      // Undo and Redo carry no keys: the workspace handles its own undo keys.
      MenuItem::submenu("Edit", {MenuItem::custom(std::string(kMenuUndo), "Undo", false),
                                 MenuItem::custom(std::string(kMenuRedo), "Redo", false), MenuItem::separator(),
                                 MenuItem::standard_item(StandardItem::cut),
                                 MenuItem::standard_item(StandardItem::copy),
                                 MenuItem::standard_item(StandardItem::paste),
                                 MenuItem::standard_item(StandardItem::select_all)}),
      MenuItem::submenu("View", {MenuItem::standard_item(StandardItem::fullscreen)}),
      MenuItem::submenu("Go", {MenuItem::custom("menu:view-home", "Home", true, "CmdOrCtrl+1"),
                               MenuItem::custom("menu:view-projects", "Projects", true, "CmdOrCtrl+2"),
                               MenuItem::custom("menu:view-recent-files", "Recent Files", true, "CmdOrCtrl+3"),
                               MenuItem::custom("menu:view-saved-files", "Saved Files", true, "CmdOrCtrl+4")}),
      MenuItem::submenu("Window",
                        {MenuItem::standard_item(StandardItem::minimize), MenuItem::standard_item(StandardItem::zoom)}),
      MenuItem::submenu("Help", {MenuItem::custom("menu:website", "Vorlane Website", true),
                                 MenuItem::custom("menu:support", "Contact Support", true), MenuItem::separator(),
                                 MenuItem::custom("menu:releases", "Release Notes", true)}),
  };
  return bar;
}

void forward_menu_event(framework::AppHandle& app, std::string_view item_id) {
  // The prefix decides what is forwarded: "menu:settings" goes on, while an id such as "settings"
  // stops here.
  if (!item_id.starts_with("menu:")) return;
  if (!framework::is_valid_event_name(item_id)) return;
  // The id is the whole message, so the payload stays null.
  app.emit(item_id, nullptr);
}

}  // namespace vorlane
