/*
 * Maintains the recent_sources table in the database behind the pool. Recording files, which
 * reopening one also does, goes through the same upsert and prune, so both the order and the row
 * limit are kept at write time and listing only reads. Reopening checks the table first, then the
 * disk, then registers the file, and only a registered file gets its row refreshed. Removals share
 * one delete by exact path. The hide_recent_files setting gates recording alone; listing, opening
 * and removing work on whatever rows exist.
 */
#include "commands/recents.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "commands/settings.h"
#include "commands/source_records.h"
#include "lib/database.h"

namespace vorlane::commands {
namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO recent_sources (file_path, file_name, file_kind, size_bytes, opened_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(file_path) DO UPDATE SET\n"
    "file_name = excluded.file_name,\n"
    "file_kind = excluded.file_kind,\n"
    "size_bytes = excluded.size_bytes,\n"
    "opened_at = excluded.opened_at";
// Bound to kMaxRecentSources. With 101 rows, the one with the oldest opened_at falls outside the
// inner SELECT and is deleted.
constexpr std::string_view kPrune =
    "DELETE FROM recent_sources\n"
    "WHERE file_path NOT IN (\n"
    "SELECT file_path FROM recent_sources ORDER BY opened_at DESC LIMIT ?1\n"
    ")";
constexpr std::string_view kList =
    "SELECT file_path, file_name, file_kind, size_bytes, opened_at\n"
    "FROM recent_sources\n"
    "ORDER BY opened_at DESC\n"
    "LIMIT ?1";
constexpr std::string_view kDeleteOne = "DELETE FROM recent_sources WHERE file_path = ?1";
constexpr std::string_view kIsRecent = "SELECT 1 FROM recent_sources WHERE file_path = ?1";

constexpr std::int64_t kDefaultListLimit = 20;
constexpr std::string_view kMovedOrDeleted = "That file has moved or been deleted.";

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Status delete_row(db::Pool& pool, std::string_view path) {
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kDeleteOne, path));
  return {};
}

// Matches the path text exactly as given, so another spelling of the same file counts as no row.
Result<bool> is_recent_path(db::Pool& pool, std::string_view path) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kIsRecent, path));
  return statement.step();
}

}  // namespace

void record_recent_source(db::Pool& pool, std::span<const RegisteredSourceRecord> records) {
  if (records.empty()) return;
  if (read_setting_flag("hide_recent_files")) return;
  // Remembering is a courtesy: a failing statement is dropped without a word
  // and never fails the registration that asked for it.
  auto connection = pool.acquire();
  if (!connection) return;
  // Read once for the whole batch, so files recorded together share one time and have no defined
  // order among themselves in the list.
  const std::int64_t opened_at = unix_seconds_now();
  for (const auto& record : records)
    (void)(*connection)->execute(kUpsert, record.file_path, record.file_name, record.file_kind, record.size_bytes,
                                 opened_at);
  (void)(*connection)->execute(kPrune, kMaxRecentSources);
}

Result<Json> list_recent_sources(db::Pool& pool, std::optional<std::int64_t> limit) {
  // A limit of 0 or -5 becomes 1 and 500 becomes 100. The lower bound matters because SQLite takes
  // a negative LIMIT as no limit at all.
  const std::int64_t effective = limit ? std::clamp<std::int64_t>(*limit, 1, kMaxRecentSources) : kDefaultListLimit;
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kList, effective));
  Json rows = Json::array();
  while (VORLANE_TRY(statement.step())) {
    Json row = Json::object();
    row["file_path"] = statement.text(0);
    row["file_name"] = statement.text(1);
    row["file_kind"] = statement.text(2);
    row["size_bytes"] = statement.int64(3);
    row["opened_at"] = statement.int64(4);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<Json> open_recent_source(AppState& state, std::string_view path) {
  db::Pool& pool = *state.db_pool;
  // Only a row of the list may be opened past the user-path rule; anything
  // else the page names is treated as gone.
  if (!VORLANE_TRY(is_recent_path(pool, path))) return fail(std::string(kMovedOrDeleted));
  struct stat info{};
  // A path with an embedded NUL is refused before stat, since c_str() would end at the NUL and the
  // check would then look at a different, shorter path than the row holds.
  if (path.find('\0') != std::string_view::npos || ::stat(std::string(path).c_str(), &info) != 0) {
    (void)delete_row(pool, path);  // the answer is the same whether or not the row went
    return fail(std::string(kMovedOrDeleted));
  }
  // The row stays when registration fails, because the file was still found on disk; only a failed
  // stat removes it.
  const auto record = VORLANE_TRY(register_existing_path(state, path, UserPathRule::not_applied));
  record_recent_source(pool, std::span(&record, 1));
  return registered_source_to_json(record);
}

Result<Json> remove_recent_source(db::Pool& pool, std::string_view path) {
  VORLANE_TRY(delete_row(pool, path));
  return Json(nullptr);
}

Result<Json> forget_recent_sources(AppState& state, std::span<const std::string> source_ids) {
  if (source_ids.empty()) return Json(nullptr);
  // Copies the paths out inside the callback, so the deletes below run after the registry access
  // has ended and hold no pointers into it. Ids the registry doesn't know are skipped.
  auto paths = state.source_registry.with([&](SourceRegistry& registry) {
    std::vector<std::string> found;
    for (const auto& id : source_ids)
      if (const auto* record = registry.find(id)) found.push_back(record->file_path);
    return found;
  });
  if (!paths) return fail("Source registry unavailable");
  // One delete per path, with failures passed over, so a row that can't be removed doesn't keep
  // the others from going.
  for (const auto& path : *paths) (void)delete_row(*state.db_pool, path);
  return Json(nullptr);
}

Result<Json> clear_recent_sources(db::Pool& pool) {
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kDeleteAllRecentSources));
  return Json(nullptr);
}

}  // namespace vorlane::commands
