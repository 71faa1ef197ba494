#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

namespace vorlane::db {
class Pool;
}

// The recent source files: one row per canonical path in `recent_sources`,
// newest first, at most 100, so Home can offer them again.
namespace vorlane::commands {

inline constexpr std::string_view kDeleteAllRecentSources = "DELETE FROM recent_sources";
inline constexpr std::int64_t kMaxRecentSources = 100;

// Records the files as opened now, then keeps the newest 100 rows. Records
// nothing while hide_recent_files reads true. Never fails: a failing statement
// is passed over and the caller's command goes on.
void record_recent_source(db::Pool& pool, std::span<const RegisteredSourceRecord> records);

// The rows newest first; `limit` absent means 20, else clamped to 1..100.
Result<Json> list_recent_sources(db::Pool& pool, std::optional<std::int64_t> limit);

// Registers the file of a recent row again and refreshes its row. A path that
// is no row, or whose file is gone (its row is then removed), answers "That
// file has moved or been deleted.".
Result<Json> open_recent_source(AppState& state, std::string_view path);

Result<Json> remove_recent_source(db::Pool& pool, std::string_view path);

// Removes the rows of the registered sources among `source_ids`.
Result<Json> forget_recent_sources(AppState& state, std::span<const std::string> source_ids);

Result<Json> clear_recent_sources(db::Pool& pool);

}  // namespace vorlane::commands
