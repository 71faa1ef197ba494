#pragma once

#include <string_view>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

// Output folders the user made in this run, and showing files in the file
// manager.
namespace vorlane::commands {

// Makes a new folder named after `name` inside an output folder: `name`, then
// `name-1` … `name-10000`, whichever is free first. Registers and answers its
// canonical path. Nothing existing is touched.
Result<std::string> create_output_subfolder(AppState& state, std::string_view parent_dir, std::string_view name);

// Shows `path` in the file manager when it lies in an output folder, is a
// registered source or the folder of one, or passes the user-path rule.
Status reveal_in_folder(AppState& state, std::string_view path);

// Shows a registered source's file, or its folder when the file is gone:
// {"status": "success" | "opened-parent" | "missing"}.
Result<Json> reveal_source_in_folder(AppState& state, std::string_view source_id);

}  // namespace vorlane::commands
