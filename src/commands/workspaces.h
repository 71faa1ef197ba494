#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/json.h"
#include "platform/bookmarks.h"
#include "state/app_state.h"

namespace vorlane::db {
class Pool;
}

// Stored workspaces: one row of `recent_workspaces` each, with its source files
// in `recent_workspace_sources`. The core stores what the interface computes
// (snapshot, names, counts) and adds only the id, the timestamps, the current
// and draft markers and the source files' details from the registry.
namespace vorlane::commands {

inline constexpr std::string_view kWorkspaceHistoryDisabled =
    "Workspace history is disabled while Hide Projects is on.";
inline constexpr std::string_view kWorkspaceNotFound = "Workspace not found";
// Served by idx_workspaces_draft as one index scan.
inline constexpr std::string_view kListWorkspaces =
    "SELECT id, title, created_at, updated_at, is_pinned, is_current, custom_ranges, primary_export_action,\n"
    "multi_export_strategy, selected_page_key, source_file_names_json, source_file_count, page_count\n"
    "FROM recent_workspaces\n"
    "WHERE is_draft = 0\n"
    "ORDER BY is_pinned DESC, updated_at DESC";

// The arguments shared by the three saves, defaults filled in.
struct WorkspaceSaveArgs {
  std::string title;
  std::string snapshot_json;
  std::string custom_ranges;
  std::string primary_export_action = "save-one-pdf";
  std::string multi_export_strategy = "individual-pages";
  std::optional<std::string> selected_page_key;
  std::string source_file_names_json = "[]";
  std::int64_t source_file_count = 0;
  std::int64_t page_count = 0;
  // Absent: the source rows stay as they are.
  std::optional<std::vector<std::string>> workspace_source_ids;
};

// A new row, current and a draft; answers its id.
Result<Json> save_workspace_as_new(AppState& state, const WorkspaceSaveArgs& args);
// Into the current row, or a new saved row when none is current; answers the id.
Result<Json> save_current_workspace(AppState& state, const WorkspaceSaveArgs& args);
// Into the row `workspace_id` (inserted when missing), which becomes current.
// While hide_projects is on it writes nothing and answers null.
Result<Json> save_workspace(AppState& state, std::string_view workspace_id, const WorkspaceSaveArgs& args);

// Rewrites the workspace's source rows in the order of `source_ids`, from the
// registry and the bookmark map. An id the registry does not hold keeps the
// row it had, so a file on an unplugged drive is not forgotten.
Status replace_workspace_sources(AppState& state, std::string_view workspace_id,
                                 std::span<const std::string> source_ids);

// Saved work (no drafts), pinned first, each group newest first.
Result<Json> list_workspaces(db::Pool& pool);
// The stored session of one workspace, or null.
Result<Json> open_workspace(db::Pool& pool, std::string_view workspace_id);
Result<Json> get_current_workspace_id(db::Pool& pool);
Result<Json> clear_current_workspace(db::Pool& pool);
Result<Json> promote_workspace(db::Pool& pool, std::string_view workspace_id);
Result<Json> pin_workspace(db::Pool& pool, std::string_view workspace_id, bool is_pinned);
// A saved, unpinned copy titled "… (Copy)", with the source rows; answers its id.
Result<Json> duplicate_workspace(db::Pool& pool, std::string_view workspace_id);
// Deletes the row; its source rows go with it.
Result<Json> remove_workspace(db::Pool& pool, std::string_view workspace_id);

// Registers the stored sources of a workspace again in this run, in stored
// order, each under its stored id (a new one when the row has none) and through
// its bookmark when the provider resolves it. Answers one record per row with
// its status, "ok", "missing" or "error"; a file that is gone never fails the
// call.
Result<Json> rehydrate_workspace_sources(
    AppState& state, std::string_view workspace_id,
    const platform::BookmarkProvider& provider = platform::system_bookmark_provider());

// Asks the user for a file to stand in for one source of a workspace, registers
// it under the same id and points the stored row at it. Null when the panel is
// cancelled.
Result<Json> repair_missing_source(AppState& state, framework::AppHandle& app, std::string_view workspace_id,
                                   const std::string& source_id);

}  // namespace vorlane::commands
