/*
 * Pins down the application menu from its construction to the events and state changes that
 * follow. The built menu bar is flattened to text and compared whole, then its ids are run through
 * lookup, action naming and accelerator parsing. Table tests cover the accelerator and event name
 * rules, including input that must be refused. The last group puts a fresh menu into a recording
 * app, switches the undo, redo and print items, and checks both the resulting flags and the order
 * of the attempted changes.
 */
#include "lib/menu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/menu.h"
#include "lib/menu_state.h"
#include "recording_app.h"

namespace vorlane {
namespace {

using framework::MenuBar;
using framework::MenuItem;
using framework::MenuItemKind;
using framework::MenuLookup;
using framework::StandardItem;
using testing_support::RecordingApp;

// The switch has no default, so a compiler that checks enum switches can point out an item added
// later; until then it shows up as "?" in the descriptions.
std::string standard_name(StandardItem item) {
  switch (item) {
    case StandardItem::about: return "about";
    case StandardItem::quit: return "quit";
    case StandardItem::close_window: return "close window";
    case StandardItem::cut: return "cut";
    case StandardItem::copy: return "copy";
    case StandardItem::paste: return "paste";
    case StandardItem::select_all: return "select all";
    case StandardItem::fullscreen: return "full screen";
    case StandardItem::minimize: return "minimize";
    case StandardItem::zoom: return "zoom";
  }
  return "?";
}

// One line per item: "Menu | title | id | accelerator | on/off" for custom
// items, "Menu | (kind)" for the platform's items and "Menu | ---" for separators.
std::vector<std::string> describe(const MenuBar& bar) {
  std::vector<std::string> lines;
  for (const auto& menu : bar.menus) {
    // These checks hold for each top-level menu and are non-fatal, so a broken menu is still
    // described and the comparison can show the rest of the difference.
    EXPECT_EQ(menu.kind, MenuItemKind::submenu);
    EXPECT_TRUE(menu.enabled);
    EXPECT_TRUE(menu.id.empty()) << menu.title;
    for (const auto& item : menu.items) {
      std::string line = menu.title + " | ";
      switch (item.kind) {
        case MenuItemKind::custom:
          // An item without an accelerator shows "-", which keeps the four columns in place.
          line += item.title + " | " + item.id + " | " + item.accelerator.value_or("-") + " | " +
                  (item.enabled ? "on" : "off");
          break;
        case MenuItemKind::standard: line += "(" + standard_name(item.standard) + ")"; break;
        case MenuItemKind::separator: line += "---"; break;
        case MenuItemKind::submenu: line += "submenu " + item.title; break;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

// Builds the menu with a throwaway app and returns it by value. On failure the test is marked
// failed and gets an empty bar; ASSERT can't be used here because it needs a function returning
// void.
MenuBar app_menu() {
  RecordingApp app;
  auto bar = build_app_menu(app);
  EXPECT_TRUE(bar) << bar.error();
  return bar ? *bar : MenuBar{};
}

TEST(AppMenu, SevenMenusWithEveryItemInOrder) {
  const MenuBar bar = app_menu();
  std::vector<std::string> titles;
  // Titles are compared on their own because a menu without items adds no line to the description
  // below and would go unnoticed there.
  for (const auto& menu : bar.menus) titles.push_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Vorlane", "File", "Edit", "View", "Go", "Window", "Help"}));

  // Print, Undo and Redo start switched off; the state tests further down rely on that when they
  // expect an item to have stayed off.
  EXPECT_EQ(describe(bar), (std::vector<std::string>{
                               "Vorlane | (about)",
                               "Vorlane | ---",
                               "Vorlane | Settings\u2026 | menu:settings | CmdOrCtrl+, | on",
                               "Vorlane | Check for Updates\u2026 | menu:check-updates | - | on",
                               "Vorlane | ---",
                               "Vorlane | (quit)",
                               "File | Print\u2026 | menu:print | CmdOrCtrl+P | off",
                               "File | ---",
                               "File | (close window)",
                               "Edit | Undo | menu:undo | - | off",
                               "Edit | Redo | menu:redo | - | off",
                               "Edit | ---",
                               "Edit | (cut)",
                               "Edit | (copy)",
                               "Edit | (paste)",
                               "Edit | (select all)",
                               "View | (full screen)",
                               "Go | Home | menu:view-home | CmdOrCtrl+1 | on",
                               "Go | Projects | menu:view-projects | CmdOrCtrl+2 | on",
                               "Go | Recent Files | menu:view-recent-files | CmdOrCtrl+3 | on",
                               "Go | Saved Files | menu:view-saved-files | CmdOrCtrl+4 | on",
                               "Window | (minimize)",
                               "Window | (zoom)",
                               "Help | Vorlane Website | menu:website | - | on",
                               "Help | Contact Support | menu:support | - | on",
                               "Help | ---",
                               "Help | Release Notes | menu:releases | - | on",
                           }));
}

// The ids are the menu's interface: event names and lookup keys. Each must
// find its own custom item, be a valid event name, and travel under an action
// name of its own that the shell's accelerators can bind.
TEST(AppMenu, EveryIdIsFoundAndHasItsOwnActionAndAParsedAccelerator) {
  const MenuBar bar = app_menu();
  // Kept by hand in step with the custom items in the list above; an item added there but not here
  // would skip the checks in this test.
  const std::vector<std::string> ids{"menu:settings",       "menu:check-updates",      "menu:print",
                                     "menu:undo",           "menu:redo",               "menu:view-home",
                                     "menu:view-projects",  "menu:view-recent-files",  "menu:view-saved-files",
                                     "menu:website",        "menu:support",            "menu:releases"};
  std::set<std::string> action_names;
  for (const auto& id : ids) {
    const MenuItem* item = framework::find_menu_item(bar.menus, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->kind, MenuItemKind::custom) << id;
    EXPECT_EQ(item->id, id);
    const auto name = framework::menu_action_name(id);
    ASSERT_TRUE(name) << id;
    // The insert reports false when the name is already in the set, so two ids that turn into the
    // same action name fail here.
    EXPECT_TRUE(action_names.insert(*name).second) << *name;
    // Several items, such as Undo and Website, have no accelerator and nothing to parse.
    if (item->accelerator) {
      EXPECT_TRUE(framework::toolkit_accelerator(*item->accelerator)) << *item->accelerator;
    }
  }
  EXPECT_EQ(framework::menu_action_name("menu:view-home"), "menu-view-home");
  // Quit is one of the platform's items and carries no id, so an id guessed from its name finds
  // nothing.
  EXPECT_EQ(framework::find_menu_item(bar.menus, "menu:quit"), nullptr);
  EXPECT_EQ(framework::find_menu_item(bar.menus, "Vorlane"), nullptr);  // submenus have no id
  EXPECT_EQ(framework::find_menu_item(bar.menus, ""), nullptr);         // nor do the platform's items
}

// Three items share the id "menu:x" at different depths. The walk enters the first menu, then
// Inner, and meets "deep" before the shallower item that follows Inner, whereas a level-by-level
// search would return "shallow later".
TEST(MenuLookupRule, DepthFirstFirstMatchWhateverTheKind) {
  MenuItem inner = MenuItem::submenu("Inner", {MenuItem::custom("menu:x", "deep", true)});
  MenuItem marked_submenu = MenuItem::submenu("Marked", {});
  // The id is set afterwards because submenus are built without one; this makes an item that
  // lookup can find but that must not be switched.
  marked_submenu.id = "menu:marked";
  MenuBar bar{{MenuItem::submenu("A", {inner, MenuItem::custom("menu:x", "shallow later", true)}),
               MenuItem::submenu("B", {MenuItem::custom("menu:x", "other menu", true), marked_submenu})}};

  const MenuItem* x = framework::find_menu_item(bar.menus, "menu:x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->title, "deep");  // the nested one comes first in depth-first order
  EXPECT_EQ(framework::find_menu_item(bar.menus, "menu:marked")->kind, MenuItemKind::submenu);
  // Ids are compared with case.
  EXPECT_EQ(framework::find_menu_item(bar.menus, "MENU:X"), nullptr);

  // The lookup succeeds but the item is not custom, so the answer differs from a missing id and
  // the flag stays on.
  EXPECT_EQ(framework::set_menu_item_enabled(bar, "menu:marked", false), MenuLookup::not_custom);
  EXPECT_TRUE(framework::find_menu_item(bar.menus, "menu:marked")->enabled);
  EXPECT_EQ(framework::set_menu_item_enabled(bar, "menu:none", false), MenuLookup::missing);
  EXPECT_EQ(framework::set_menu_item_enabled(bar, "menu:x", false), MenuLookup::updated);
  // x still points into bar, so it sees the change made in place; a copy of the menu would have
  // left it enabled.
  EXPECT_FALSE(x->enabled);
  EXPECT_TRUE(bar.menus[0].items[1].enabled);  // only the first match changes
}

struct AcceleratorCase {
  const char* text;
  const char* toolkit;  // nullptr: does not parse
};

// One run per table row; a row with a null toolkit text expects the parser to give nothing.
class Accelerators : public testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, TurnIntoTheToolkitForm) {
  const auto& c = GetParam();
  const auto parsed = framework::toolkit_accelerator(c.text);
  if (!c.toolkit) {
    // The streamed value is evaluated only if the expectation fails, that is, when parsed does
    // hold a value.
    EXPECT_FALSE(parsed) << *parsed;
    return;
  }
  ASSERT_TRUE(parsed) << c.text;
  EXPECT_EQ(*parsed, c.toolkit);
}

// Modifiers match in any case and come first, and exactly one key follows. "CmdOrCtrl++" names the
// plus key, whereas "CmdOrCtrl+" has no key and fails. Function keys are taken at F24 but not at
// F0 or F25, a key without a modifier is refused, and "P+CmdOrCtrl" fails because the key has to
// come last.
INSTANTIATE_TEST_SUITE_P(
    Table, Accelerators,
    testing::Values(AcceleratorCase{"CmdOrCtrl+,", "<Primary>comma"}, AcceleratorCase{"CmdOrCtrl+P", "<Primary>p"},
                    AcceleratorCase{"CmdOrCtrl+1", "<Primary>1"}, AcceleratorCase{"CmdOrCtrl+4", "<Primary>4"},
                    AcceleratorCase{"cmdorctrl+shift+z", "<Primary><Shift>z"},
                    AcceleratorCase{"CmdOrCtrl+Plus", "<Primary>plus"},
                    AcceleratorCase{"CmdOrCtrl++", "<Primary>plus"}, AcceleratorCase{"Alt+F4", "<Alt>F4"},
                    AcceleratorCase{"Ctrl+F24", "<Control>F24"}, AcceleratorCase{"Ctrl+F25", nullptr},
                    AcceleratorCase{"Ctrl+F0", nullptr}, AcceleratorCase{"P", nullptr},
                    AcceleratorCase{"CmdOrCtrl+", nullptr}, AcceleratorCase{"CmdOrCtrl+PP", nullptr},
                    AcceleratorCase{"Hyper+P", nullptr}, AcceleratorCase{"P+CmdOrCtrl", nullptr},
                    AcceleratorCase{"", nullptr}));

// The colon becomes a dash. Dots pass, but underscores, slashes, spaces and non-ASCII letters are
// refused, as is an empty id. This is a different set from the event names tested below:
// "menu:a.b" has an action name but is not forwarded, while an id with a slash or underscore is
// forwarded but has no action name.
TEST(MenuActionNames, OnlyIdsThatMapToValidActionNames) {
  EXPECT_EQ(framework::menu_action_name("menu:"), "menu-");
  EXPECT_EQ(framework::menu_action_name("menu:a.b"), "menu-a.b");
  for (const char* id : {"", "menu:a_b", "menu:a/b", "menu:a b", "menu:é"})
    EXPECT_FALSE(framework::menu_action_name(id)) << id;
}

// The id is a std::string and not a C string so that one row can hold an embedded NUL; name
// becomes part of the test's name.
struct ForwardCase {
  const char* name;
  std::string id;
  bool forwarded;
};

class Forwarding : public testing::TestWithParam<ForwardCase> {};

TEST_P(Forwarding, OnlyMenuIdsThatAreEventNames) {
  const auto& c = GetParam();
  RecordingApp app;
  forward_menu_event(app, c.id);
  if (!c.forwarded) {
    EXPECT_TRUE(app.events.empty());
    return;
  }
  // Exactly one event goes out, named by the unchanged id and with a null payload.
  EXPECT_EQ(app.events, (std::vector<RecordingApp::Event>{{c.id, nullptr}}));
}

// The prefix must be "menu:" in lower case at the very start, and nothing has to follow it. The
// rest may hold letters and digits of any script shown here, dashes, slashes and underscores; a
// space, dot, currency sign, NUL or invalid UTF-8 byte stops the whole event. The lambda names
// each run after its row, which is why the names use only letters and underscores: the test
// framework accepts no dashes or spaces there.
INSTANTIATE_TEST_SUITE_P(
    Table, Forwarding,
    testing::Values(ForwardCase{"settings", "menu:settings", true},
                    ForwardCase{"view_home", "menu:view-home", true},
                    ForwardCase{"the_bare_prefix", "menu:", true},
                    ForwardCase{"slash_and_underscore", "menu:a/b_c", true},
                    ForwardCase{"unicode_letters_and_digits", "menu:\u00e9t\u00e9-\u540d\u524d-\u0663", true},
                    ForwardCase{"prefix_in_other_case", "Menu:settings", false},
                    ForwardCase{"upper_case_prefix", "MENU:settings", false},
                    ForwardCase{"shorter_than_the_prefix", "menu", false},
                    ForwardCase{"empty", "", false},
                    ForwardCase{"a_platform_id", "about", false},
                    ForwardCase{"prefix_not_at_the_start", "x-menu:settings", false},
                    ForwardCase{"a_space", "menu:check updates", false},
                    ForwardCase{"a_dot", "menu:a.b", false},
                    ForwardCase{"a_symbol", "menu:\u20ac", false},
                    ForwardCase{"not_utf8", "menu:\xff", false},
                    ForwardCase{"a_nul", std::string("menu:a\0b", 8), false}),
    [](const auto& p) { return std::string(p.param.name); });

// Choosing the same item twice is two events; repeats are not merged.
TEST(Forwarding, EveryChoiceSendsItsOwnEvent) {
  RecordingApp app;
  forward_menu_event(app, "menu:undo");
  forward_menu_event(app, "menu:undo");
  EXPECT_EQ(app.events, (std::vector<RecordingApp::Event>{{"menu:undo", nullptr}, {"menu:undo", nullptr}}));
}

class MenuState : public testing::Test {
 protected:
  // Each test starts from a newly built menu, so switches made in one test don't reach the next.
  MenuState() { app_.menu = app_menu(); }
  RecordingApp app_;
};

TEST_F(MenuState, UndoAndRedoFollowTheirFlags) {
  EXPECT_EQ(set_undo_redo_enabled(app_, true, false), Json(nullptr));
  EXPECT_EQ(app_.enabled("menu:undo"), true);
  EXPECT_EQ(app_.enabled("menu:redo"), false);

  EXPECT_EQ(set_undo_redo_enabled(app_, true, false), Json(nullptr));  // the same again changes nothing
  EXPECT_EQ(app_.enabled("menu:undo"), true);
  EXPECT_EQ(app_.enabled("menu:redo"), false);

  EXPECT_EQ(set_undo_redo_enabled(app_, false, false), Json(nullptr));
  EXPECT_EQ(app_.enabled("menu:undo"), false);
  EXPECT_EQ(app_.enabled("menu:redo"), false);
  EXPECT_EQ(app_.enabled("menu:print"), false);  // untouched
  // Three calls with two attempts each, undo before redo. The second call repeats the same flags
  // and still attempts both, so requests aren't filtered against the current state.
  EXPECT_EQ(app_.menu_changes,
            (std::vector<std::string>{"menu:undo", "menu:redo", "menu:undo", "menu:redo", "menu:undo", "menu:redo"}));
}

// Having no menu is not an error: the answer is null, as on success. The attempt for undo finds
// that there is no menu, and redo is then not tried, so only one change is recorded.
TEST_F(MenuState, WithoutAMenuNothingIsLookedUpFurther) {
  app_.menu.reset();
  EXPECT_EQ(set_undo_redo_enabled(app_, true, true), Json(nullptr));
  EXPECT_EQ(app_.menu_changes, std::vector<std::string>{"menu:undo"});
  EXPECT_EQ(set_print_enabled(app_, true), Json(nullptr));
}

TEST_F(MenuState, AMissingOrForeignUndoItemStillLetsRedoChange) {
  // Index 2 is Edit, after Vorlane and File, and its first item is Undo.
  app_.menu->menus[2].items.erase(app_.menu->menus[2].items.begin());  // Edit without Undo
  EXPECT_EQ(set_undo_redo_enabled(app_, true, true), Json(nullptr));
  EXPECT_EQ(app_.enabled("menu:redo"), true);

  // Brings back the Undo item erased above. The reference below has to be taken after this
  // assignment, which replaces the items it points into.
  app_.menu = app_menu();
  MenuItem& undo = app_.menu->menus[2].items[0];
  undo = MenuItem::standard_item(StandardItem::cut);
  // The id makes lookup find this platform item, so the change is turned down for its kind and not
  // because it is missing. Either way the call goes on to redo and answers null.
  undo.id = "menu:undo";
  EXPECT_EQ(set_undo_redo_enabled(app_, true, true), Json(nullptr));
  EXPECT_TRUE(undo.enabled);  // standard items start on and are left alone
  EXPECT_EQ(app_.enabled("menu:redo"), true);
}

TEST_F(MenuState, AFailedChangeAnswersItsMessage) {
  // The app refuses changes to the items named here, and the command must pass that message on as
  // its own error.
  app_.failing_items = {"menu:undo"};
  EXPECT_EQ(set_undo_redo_enabled(app_, true, true), Result<Json>(fail("the item menu:undo is frozen")));
  EXPECT_EQ(app_.enabled("menu:redo"), false);  // left unchanged after the failure
  EXPECT_EQ(app_.menu_changes, std::vector<std::string>{"menu:undo"});

  app_.failing_items = {"menu:redo"};
  EXPECT_EQ(set_undo_redo_enabled(app_, true, true), Result<Json>(fail("the item menu:redo is frozen")));
  // Undo was switched before redo failed and stays on: a failure partway does not roll back the
  // earlier change.
  EXPECT_EQ(app_.enabled("menu:undo"), true);

  app_.failing_items = {"menu:print"};
  EXPECT_EQ(set_print_enabled(app_, true), Result<Json>(fail("the item menu:print is frozen")));
}

TEST_F(MenuState, PrintFollowsItsFlag) {
  EXPECT_EQ(set_print_enabled(app_, true), Json(nullptr));
  EXPECT_EQ(app_.enabled("menu:print"), true);
  EXPECT_EQ(set_print_enabled(app_, false), Json(nullptr));
  EXPECT_EQ(app_.enabled("menu:print"), false);
  // Switching print leaves undo at its initial off state, the counterpart of the untouched print
  // check in the undo test.
  EXPECT_EQ(app_.enabled("menu:undo"), false);
}

}  // namespace
}  // namespace vorlane
