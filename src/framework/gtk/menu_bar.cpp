/*
 * Builds the application's GTK menu bar from a tree of menu items and carries out what the person
 * picks. Installation checks the whole tree first, then walks it again, creating one application
 * action per custom item and one shared action per kind of standard item, and links each visible
 * entry to its action by an "app." name. An activation comes back through a small heap record
 * holding the shell and either the custom id or the standard item. The shell keeps both the item
 * tree and the custom actions, so a later enable or disable has to update the two together.
 */
#include <set>
#include <string>

#include "base/log.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::menu"};

// How a standard item looks and acts here. The editing items carry no keys:
// the toolkit binds every key a menu shows, and Ctrl+X/C/V/A must reach the
// page, whose text fields and own shortcuts handle them natively.
struct StandardAction {
  const char* name;
  const char* title;
  // Null means that no key is bound; standard_entry tests this before calling set_accel.
  const char* accel = nullptr;
};

StandardAction standard_action(StandardItem item) {
  switch (item) {
    case StandardItem::about: return {"about", "About"};
    case StandardItem::quit: return {"quit", "Quit", "<Primary>q"};
    case StandardItem::close_window: return {"close-window", "Close Window", "<Primary>w"};
    case StandardItem::cut: return {"cut", "Cut"};
    case StandardItem::copy: return {"copy", "Copy"};
    case StandardItem::paste: return {"paste", "Paste"};
    case StandardItem::select_all: return {"select-all", "Select All"};
    case StandardItem::fullscreen: return {"fullscreen", "Full Screen", "F11"};
    case StandardItem::minimize: return {"minimize", "Minimize"};
    case StandardItem::zoom: return {"zoom", "Maximize"};
  }
  // Reached only by a value outside the enumeration, since each listed case returns.
  return {"about", "About"};
}

// Answers false while the widget has no GdkWindow yet, so a caller that toggles on it then takes
// the "turn on" branch.
bool window_has_state(Shell& shell, GdkWindowState state) {
  GdkWindow* gdk = shell.window ? gtk_widget_get_window(shell.window) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

void show_about(Shell& shell) {
  // The toolkit's About dialog with the application's own name, version and icon.
  GdkPixbuf* icon = shell.window ? gtk_window_get_icon(GTK_WINDOW(shell.window)) : nullptr;
  gtk_show_about_dialog(shell.window ? GTK_WINDOW(shell.window) : nullptr, "program-name",
                        shell.context.product_name.c_str(), "version", shell.context.version.c_str(), "logo", icon,
                        nullptr);
}

void perform(Shell& shell, StandardItem item) {
  GtkWindow* window = shell.window ? GTK_WINDOW(shell.window) : nullptr;
  const auto edit = [&](const char* command) {
    if (shell.view) webkit_web_view_execute_editing_command(shell.view, command);
  };
  switch (item) {
    case StandardItem::about: return show_about(shell);
    // With true there is no time limit on the page's answer, as the person may be deciding;
    // signals pass false.
    case StandardItem::quit: return request_quit(shell, true);
    case StandardItem::close_window:
      if (window) gtk_window_close(window);
      return;
    case StandardItem::cut: return edit(WEBKIT_EDITING_COMMAND_CUT);
    case StandardItem::copy: return edit(WEBKIT_EDITING_COMMAND_COPY);
    case StandardItem::paste: return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case StandardItem::select_all: return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardItem::fullscreen:
      if (!window) return;
      // GTK 3 has a getter for maximized but none for full screen, hence the look at the
      // GdkWindow's state flags.
      if (window_has_state(shell, GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      return;
    case StandardItem::minimize:
      if (window) gtk_window_iconify(window);
      return;
    case StandardItem::zoom:
      if (!window) return;
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      return;
  }
}

// Checks the whole bar before anything is created, so a failure installs
// nothing: every custom item needs an action name of its own.
Status check_items(const std::vector<MenuItem>& items, std::set<std::string>& names) {
  // The same set goes down through every submenu, so two custom items clash even when they sit in
  // different menus.
  for (const auto& item : items) {
    switch (item.kind) {
      case MenuItemKind::custom: {
        const auto name = menu_action_name(item.id);
        if (!name) return fail("The menu item \"" + item.id + "\" has no valid id.");
        if (!names.insert(*name).second) return fail("The menu item id \"" + item.id + "\" is used twice.");
        break;
      }
      case MenuItemKind::standard:
        // The insert result is ignored here because a standard item may appear more than once and
        // shares its action.
        names.insert(standard_action(item.standard).name);
        break;
      case MenuItemKind::submenu:
        if (auto ok = check_items(item.items, names); !ok) return ok;
        break;
      case MenuItemKind::separator:
        break;
    }
  }
  return {};
}

// What a signal handler needs, copied to the heap for each action. The custom handler reads only
// the id and the standard handler only the standard item; the other field is a filler. The shell
// is borrowed and must outlive the action.
struct Activation {
  Shell* shell;
  std::string id;
  StandardItem standard;
};

void on_custom_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  guarded("a menu item", [&] {
    if (a->shell->menu_event) a->shell->menu_event(*a->shell, a->id);
  });
}

void on_standard_activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  guarded("a menu item", [&] { perform(*a->shell, a->standard); });
}

// GLib runs this when the handler's closure is dropped, which ties the record's life to the
// action's signal connection.
void delete_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

void set_accel(Shell& shell, const std::string& action, const char* accel) {
  const std::string detailed = "app." + action;
  // GTK expects a null-terminated list, and the call replaces whatever keys the action had: Quit
  // becomes "app.quit" with "<Primary>q".
  const char* accels[] = {accel, nullptr};
  gtk_application_set_accels_for_action(shell.app, detailed.c_str(), accels);
}

void add_action(Shell& shell, GSimpleAction* action, Activation activation, GCallback callback) {
  g_signal_connect_data(action, "activate", callback, new Activation(std::move(activation)), delete_activation,
                        GConnectFlags{});
  // The map takes its own reference, so the caller's pointer may go out of scope afterwards.
  g_action_map_add_action(G_ACTION_MAP(shell.app), G_ACTION(action));
}

GMenuItem* custom_entry(Shell& shell, const MenuItem& item) {
  // Dereferenced without a test: check_items has already refused any id that yields no name.
  const std::string name = *menu_action_name(item.id);
  // The application's action map keeps the action alive; the shell keeps a
  // borrowed pointer for state changes.
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), item.enabled ? TRUE : FALSE);
  add_action(shell, action.get(), {&shell, item.id, StandardItem::about}, G_CALLBACK(on_custom_activate));
  shell.menu_actions[item.id] = action.get();

  if (item.accelerator) {
    const auto accel = toolkit_accelerator(*item.accelerator);
    // Zero stands for "no usable key", whether the conversion gave nothing or GTK could not parse
    // its result. The item is still installed then, only without a shortcut.
    guint key = 0;
    GdkModifierType mods{};
    if (accel) gtk_accelerator_parse(accel->c_str(), &key, &mods);
    if (key != 0)
      set_accel(shell, name, accel->c_str());
    else
      kLog.warn("menu item " + item.id + ": accelerator \"" + *item.accelerator + "\" not understood");
  }
  return g_menu_item_new(item.title.c_str(), ("app." + name).c_str());
}

GMenuItem* standard_entry(Shell& shell, StandardItem which) {
  const StandardAction standard = standard_action(which);
  // A second Copy entry, for example, finds the "copy" action already there and only adds another
  // menu entry pointing to it.
  if (!g_action_map_lookup_action(G_ACTION_MAP(shell.app), standard.name)) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(standard.name, nullptr));
    add_action(shell, action.get(), {&shell, {}, which}, G_CALLBACK(on_standard_activate));
    if (standard.accel) set_accel(shell, standard.name, standard.accel);
  }
  const std::string title =
      which == StandardItem::about ? "About " + shell.context.product_name : std::string(standard.title);
  return g_menu_item_new(title.c_str(), (std::string("app.") + standard.name).c_str());
}

// Separators split a menu into sections, which the toolkit draws with lines
// between them.
GMenu* build_menu(Shell& shell, const std::vector<MenuItem>& items) {
  // The caller owns the returned menu. Entries gather in the current section, and a separator
  // closes it: for A, separator, separator, B the first close adds [A], the second finds zero
  // entries and adds nothing, and the final close adds [B], giving two sections and one line.
  GMenu* menu = g_menu_new();
  auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
  const auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    section = GObjectPtr<GMenu>::adopt(g_menu_new());
  };
  for (const auto& item : items) {
    GMenuItem* entry = nullptr;
    switch (item.kind) {
      case MenuItemKind::separator:
        close_section();
        // Skips the append below, as a separator has no entry.
        continue;
      case MenuItemKind::custom:
        entry = custom_entry(shell, item);
        break;
      case MenuItemKind::standard:
        entry = standard_entry(shell, item.standard);
        break;
      case MenuItemKind::submenu: {
        auto sub = GObjectPtr<GMenu>::adopt(build_menu(shell, item.items));
        entry = g_menu_item_new_submenu(item.title.c_str(), G_MENU_MODEL(sub.get()));
        break;
      }
    }
    g_menu_append_item(section.get(), entry);
    // Appending copies the entry's attributes and links into the section, so the reference made
    // here is released.
    g_object_unref(entry);
  }
  // The last group has no separator after it and would be lost without this.
  close_section();
  return menu;
}

}  // namespace

// Runs from the startup handler, once the application is registered, as GTK requires for setting a
// menu bar. Without a builder it succeeds and leaves the shell's menu unset.
Status install_menu_bar(Shell& shell) {
  if (!shell.menu_builder) return {};
  MenuBar bar = VORLANE_TRY(shell.menu_builder(shell));
  std::set<std::string> names;
  VORLANE_TRY(check_items(bar.menus, names));
  for (const auto& menu : bar.menus)
    if (menu.kind != MenuItemKind::submenu) return fail("The menu bar holds only menus.");

  auto model = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const auto& menu : bar.menus) {
    auto sub = GObjectPtr<GMenu>::adopt(build_menu(shell, menu.items));
    g_menu_append_submenu(model.get(), menu.title.c_str(), G_MENU_MODEL(sub.get()));
  }
  gtk_application_set_menubar(shell.app, G_MENU_MODEL(model.get()));
  // Stored last, so a menu held by the shell means its model and actions are in place.
  shell.menu = std::move(bar);
  return {};
}

Result<MenuLookup> Shell::set_menu_item_enabled(std::string_view id, bool enabled) {
  // Holds only while the calling thread owns the default context, as it does when running the main
  // loop.
  if (!g_main_context_is_owner(g_main_context_default()))
    return fail("Menu items can only be changed on the main thread.");
  if (!menu) return MenuLookup::no_menu;
  const MenuItem* item = find_menu_item(menu->menus, id);
  if (!item) return MenuLookup::missing;
  if (item->kind != MenuItemKind::custom) return MenuLookup::not_custom;
  const auto action = menu_actions.find(id);
  if (action == menu_actions.end()) return fail("The menu item " + std::string(id) + " has no action.");
  // The action greys the entry out on screen; the call after it records the same state in the
  // stored tree and supplies the result.
  g_simple_action_set_enabled(action->second, enabled ? TRUE : FALSE);
  return framework::set_menu_item_enabled(*menu, id, enabled);
}

}  // namespace vorlane::framework::gtk
