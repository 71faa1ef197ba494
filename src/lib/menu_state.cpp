#include "lib/menu_state.h"

#include "lib/menu.h"

namespace vorlane {

using framework::MenuLookup;

// A missing item, or one that is not a plain custom item, is left alone.
Result<Json> set_undo_redo_enabled(framework::AppHandle& app, bool can_undo, bool can_redo) {
  const MenuLookup undo = VORLANE_TRY(app.set_menu_item_enabled(kMenuUndo, can_undo));
  if (undo == MenuLookup::no_menu) return nullptr;
  (void)VORLANE_TRY(app.set_menu_item_enabled(kMenuRedo, can_redo));
  return nullptr;
}

Result<Json> set_print_enabled(framework::AppHandle& app, bool enabled) {
  (void)VORLANE_TRY(app.set_menu_item_enabled(kMenuPrint, enabled));
  return nullptr;
}

}  // namespace vorlane
