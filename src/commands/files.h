#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/source_records.h"
#include "framework/app.h"
#include "framework/json.h"
#include "state/app_state.h"

// Bringing files in: the open panel, files dropped on the window and files the
// system asked us to open. Each registers its files as sources, records them
// as recent files and answers their records.
namespace vorlane::commands {

// The panel's filters for `accept`: "pdf" and "image" choose one, anything
// else "PDFs and images" (every allowed type), then "PDF Documents" and "Images".
std::vector<framework::FileFilter> source_filters(std::string_view accept);

struct PathRegistration {
  std::vector<RegisteredSourceRecord> records;
  std::vector<std::string> errors;  // one per path that failed, in path order
};

// Registers each path in turn; a failing path does not stop the others.
PathRegistration register_paths_as_sources(AppState& state, std::span<const std::string> paths, UserPathRule rule);

// The texts joined by "; ".
std::string join_errors(std::span<const std::string> errors);

Result<Json> pick_sources(AppState& state, framework::AppHandle& app, const std::optional<std::string>& accept);
Result<Json> register_dropped_paths(AppState& state, std::span<const std::string> paths);
Result<Json> drain_open_files(AppState& state);

// Output folders the user made in this run, and showing files in the file
// manager.

// Asks for a folder ("Choose export folder"), starting in the stored
// last_export_directory when that names an existing folder; registers the
// chosen folder and answers its canonical path, or null when cancelled.
Result<Json> pick_directory(AppState& state, framework::AppHandle& app);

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
