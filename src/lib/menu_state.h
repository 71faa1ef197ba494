#pragma once

#include "base/result.h"
#include "framework/app.h"
#include "framework/json.h"

// The commands that keep the menu's Undo, Redo and Print items in step with the
// interface. Synchronous, on the main thread; they answer null, or the
// platform's message when an item's state could not be changed.
namespace vorlane {

Result<Json> set_undo_redo_enabled(framework::AppHandle& app, bool can_undo, bool can_redo);
Result<Json> set_print_enabled(framework::AppHandle& app, bool enabled);

}  // namespace vorlane
