#pragma once

#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "framework/menu.h"

// The native menu bar and the forwarding of its custom items to the interface.
namespace vorlane {

inline constexpr std::string_view kMenuPrint = "menu:print";
inline constexpr std::string_view kMenuUndo = "menu:undo";
inline constexpr std::string_view kMenuRedo = "menu:redo";

// The seven menus; Print, Undo and Redo start disabled.
Result<framework::MenuBar> build_app_menu(framework::AppHandle& app);

// Sends a chosen custom item to the interface as the event named like its id,
// with payload null. Ids without the "menu:" prefix, and ids that are not valid
// event names, send nothing.
void forward_menu_event(framework::AppHandle& app, std::string_view item_id);

}  // namespace vorlane
