/*
 * Stores, lists, opens, copies and deletes workspaces in two tables, and brings their source files
 * back into the running app. The three saves write the workspace row and move the current marker
 * to it in one transaction, then hand any source ids to replace_workspace_sources, which builds
 * the source rows from the registry and the bookmark map in a second one.
 * rehydrate_workspace_sources goes the other way: it reads the stored rows, resolves their
 * bookmarks and fills the registry and the bookmark map again. A failed step mostly returns its
 * error through VORLANE_TRY, while a source that cannot be rehydrated becomes a status in its own
 * entry.
 */
#include "commands/workspaces.h"

#include <chrono>
#include <map>
#include <utility>

#include <sys/stat.h>

#include "base/log.h"
#include "base/random.h"
#include "base/text.h"
#include "commands/files.h"
#include "commands/settings.h"
#include "commands/source_records.h"
#include "lib/database.h"

namespace vorlane::commands {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::workspaces"};

constexpr std::string_view kClearAllCurrent = "UPDATE recent_workspaces SET is_current = 0";
// Spares the row about to be saved; the upsert that follows in the same transaction sets that
// row's marker to 1.
constexpr std::string_view kClearOtherCurrent = "UPDATE recent_workspaces SET is_current = 0 WHERE id != ?1";
// LIMIT 1 makes the answer a single id even if more than one row carried the marker.
constexpr std::string_view kSelectCurrent = "SELECT id FROM recent_workspaces WHERE is_current = 1 LIMIT 1";
// ?3 fills both created_at and updated_at, so a new row starts with equal times. There is no
// conflict clause: an id that is already stored fails the insert instead of overwriting the row.
constexpr std::string_view kInsertDraft =
    "INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_current, is_draft, snapshot_json,\n"
    "custom_ranges, primary_export_action, multi_export_strategy, selected_page_key, source_file_names_json,\n"
    "source_file_count, page_count)\n"
    "VALUES (?1, ?2, ?3, ?3, 1, 1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// On a conflict created_at, is_pinned and is_draft are absent from the SET list, so saving again
// keeps the row's age, its pin and its draft state. A fresh insert leaves is_pinned and is_draft
// to the column defaults.
constexpr std::string_view kUpsert =
    "INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_current, snapshot_json,\n"
    "custom_ranges, primary_export_action, multi_export_strategy, selected_page_key, source_file_names_json,\n"
    "source_file_count, page_count)\n"
    "VALUES (?1, ?2, ?3, ?3, 1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "title = excluded.title,\n"
    "updated_at = excluded.updated_at,\n"
    "snapshot_json = excluded.snapshot_json,\n"
    "custom_ranges = excluded.custom_ranges,\n"
    "primary_export_action = excluded.primary_export_action,\n"
    "multi_export_strategy = excluded.multi_export_strategy,\n"
    "selected_page_key = excluded.selected_page_key,\n"
    "source_file_names_json = excluded.source_file_names_json,\n"
    "source_file_count = excluded.source_file_count,\n"
    "page_count = excluded.page_count,\n"
    "is_current = 1";
// Rows without a source_id are left out because replace_workspace_sources looks the old rows up by
// that id.
constexpr std::string_view kPreviousSources =
    "SELECT source_id, source_path, name, modified_at, file_kind, mime_type, size_bytes, security_bookmark\n"
    "FROM recent_workspace_sources WHERE workspace_id = ?1 AND source_id IS NOT NULL";
constexpr std::string_view kDeleteSources = "DELETE FROM recent_workspace_sources WHERE workspace_id = ?1";
constexpr std::string_view kInsertSource =
    "INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id,\n"
    "file_kind, mime_type, size_bytes, security_bookmark)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kOpen =
    "SELECT id, title, snapshot_json, custom_ranges, primary_export_action, multi_export_strategy, selected_page_key\n"
    "FROM recent_workspaces WHERE id = ?1";
constexpr std::string_view kPromote = "UPDATE recent_workspaces SET is_draft = 0 WHERE id = ?1";
constexpr std::string_view kPin = "UPDATE recent_workspaces SET is_pinned = ?1 WHERE id = ?2";
// The copy takes ?2 for both times and leaves out selected_page_key, is_current and is_draft,
// which fall to their column defaults. A title "Report" becomes "Report (Copy)", and copying that
// one gives "Report (Copy) (Copy)".
constexpr std::string_view kDuplicate =
    "INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_pinned, custom_ranges,\n"
    "primary_export_action, multi_export_strategy, source_file_names_json, source_file_count, page_count,\n"
    "snapshot_json)\n"
    "SELECT ?1, title || ' (Copy)', ?2, ?2, 0, custom_ranges, primary_export_action, multi_export_strategy,\n"
    "source_file_names_json, source_file_count, page_count, snapshot_json\n"
    "FROM recent_workspaces WHERE id = ?3";
constexpr std::string_view kDuplicateSources =
    "INSERT INTO recent_workspace_sources (workspace_id, sort_order, source_path, name, modified_at, source_id,\n"
    "file_kind, mime_type, size_bytes, security_bookmark)\n"
    "SELECT ?1, sort_order, source_path, name, modified_at, source_id, file_kind, mime_type, size_bytes,\n"
    "security_bookmark\n"
    "FROM recent_workspace_sources WHERE workspace_id = ?2";
constexpr std::string_view kRemove = "DELETE FROM recent_workspaces WHERE id = ?1";
constexpr std::string_view kStoredSources =
    "SELECT sort_order, source_path, name, modified_at, source_id, file_kind, mime_type, size_bytes,\n"
    "security_bookmark\n"
    "FROM recent_workspace_sources WHERE workspace_id = ?1 ORDER BY sort_order ASC";
// Matches on sort_order and not on source_id, because the row may hold no id yet and this
// statement is what gives it one.
constexpr std::string_view kUpdateRehydrated =
    "UPDATE recent_workspace_sources SET source_id = ?1, file_kind = ?2, mime_type = ?3, size_bytes = ?4\n"
    "WHERE workspace_id = ?5 AND sort_order = ?6";
// Matches on source_id, which therefore has to be stored already; the id itself and the row's
// place in the order do not change.
constexpr std::string_view kUpdateRepaired =
    "UPDATE recent_workspace_sources SET source_path = ?1, name = ?2, modified_at = ?3, file_kind = ?4,\n"
    "mime_type = ?5, size_bytes = ?6\n"
    "WHERE workspace_id = ?7 AND source_id = ?8";

// How a stored column reads into a record.
enum class ColumnKind { text, optional_text, integer, flag };

// The record's keys in the order of the SELECT.
constexpr std::pair<const char*, ColumnKind> kSummaryColumns[] = {
    {"id", ColumnKind::text},
    {"title", ColumnKind::text},
    {"created_at", ColumnKind::integer},
    {"updated_at", ColumnKind::integer},
    {"is_pinned", ColumnKind::flag},
    {"is_current", ColumnKind::flag},
    {"custom_ranges", ColumnKind::text},
    {"primary_export_action", ColumnKind::text},
    {"multi_export_strategy", ColumnKind::text},
    {"selected_page_key", ColumnKind::optional_text},
    {"source_file_names_json", ColumnKind::text},
    {"source_file_count", ColumnKind::integer},
    {"page_count", ColumnKind::integer},
};
// The names must match the columns of kOpen, since decode_column reads by name, and they also
// become the keys of the JSON answer.
constexpr std::pair<const char*, ColumnKind> kOpenColumns[] = {
    {"id", ColumnKind::text},
    {"title", ColumnKind::text},
    {"snapshot_json", ColumnKind::text},
    {"custom_ranges", ColumnKind::text},
    {"primary_export_action", ColumnKind::text},
    {"multi_export_strategy", ColumnKind::text},
    {"selected_page_key", ColumnKind::optional_text},
};

// Reads one column by name and turns it into JSON. A failed decode returns at once through
// VORLANE_TRY, so a caller building a row gives up the whole row and not just the one value.
Result<Json> decode_column(const db::Statement& statement, const char* name, ColumnKind kind) {
  switch (kind) {
    case ColumnKind::text:
      return Json(VORLANE_TRY(statement.decode_text(name)));
    case ColumnKind::optional_text: {
      const auto value = VORLANE_TRY(statement.decode_optional_text(name));
      // NULL becomes a JSON null, so the key is still present in the record.
      return value ? Json(*value) : Json(nullptr);
    }
    case ColumnKind::integer:
      return Json(VORLANE_TRY(statement.decode_int64(name)));
    case ColumnKind::flag:
      // Any integer other than 0 counts as true, so both 1 and 2 read as true.
      return Json(VORLANE_TRY(statement.decode_int64(name)) != 0);
  }
  // Reached only by a value outside the enum, as each enumerator returns in the switch.
  return fail("unknown column kind");
}

std::int64_t unix_seconds_now() {
  // Fractions are cut off, so two saves within one second get the same updated_at, and the list's
  // ORDER BY does not settle which of them comes first.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One source row as stored. Rows written before the registry columns existed
// may hold NULL in them.
struct SourceRow {
  // Not optional here, as both ways of filling this struct supply an id: the registry record has
  // one, and kPreviousSources skips NULL ids.
  std::string source_id;
  std::string source_path;
  std::string name;
  std::string modified_at;
  std::optional<std::string> file_kind;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;
  // Absent means the row is written with NULL, and rehydration then falls back on source_path
  // alone.
  std::optional<db::Blob> security_bookmark;
};

// Turns a registry entry into a row ready to be written. The bookmark starts empty because it
// lives in a separate map; replace_workspace_sources fills it in afterwards.
SourceRow row_of_record(const RegisteredSourceRecord& record) {
  return {.source_id = record.source_id,
          .source_path = record.file_path,
          .name = record.file_name,
          .modified_at = record.modified_at,
          .file_kind = record.file_kind,
          .mime_type = record.mime_type,
          .size_bytes = static_cast<std::int64_t>(record.size_bytes),
          .security_bookmark = std::nullopt};
}

// Collects a workspace's old rows by source id, with copies of all values, so they outlive both
// the statement and the deletion of the rows. It runs on the caller's connection and so sees the
// same transaction.
Result<std::map<std::string, SourceRow>> previous_source_rows(db::Connection& connection,
                                                              std::string_view workspace_id) {
  auto statement = VORLANE_TRY(connection.prepare(kPreviousSources, workspace_id));
  std::map<std::string, SourceRow> rows;
  while (VORLANE_TRY(statement.step())) {
    // The numbers are positions in the SELECT list of kPreviousSources, so a change to the order
    // there has to be repeated here.
    SourceRow row{.source_id = statement.text(0),
                  .source_path = statement.text(1),
                  .name = statement.text(2),
                  .modified_at = statement.text(3),
                  .file_kind = statement.optional_text(4),
                  .mime_type = statement.optional_text(5),
                  .size_bytes = statement.optional_int64(6),
                  .security_bookmark = statement.optional_blob(7)};
    auto key = row.source_id;
    // emplace keeps the first row when two share a source id; the later one is dropped.
    rows.emplace(std::move(key), std::move(row));
  }
  return rows;
}

// Binds the save arguments as ?2 and ?4 to ?11 of the insert and the upsert.
Status write_workspace_row(db::Connection& connection, std::string_view sql, std::string_view id,
                           const WorkspaceSaveArgs& args, std::int64_t now) {
  // The order of the arguments is the numbering of the parameters: id is ?1 and now is ?3, which
  // the SQL uses twice. Both statements must keep this numbering, as they share this one call.
  VORLANE_TRY(connection.execute(sql, id, args.title, now, args.snapshot_json, args.custom_ranges,
                                 args.primary_export_action, args.multi_export_strategy, args.selected_page_key,
                                 args.source_file_names_json, args.source_file_count, args.page_count));
  return {};
}

// Borrows a connection for one transaction only: a save's row and its source
// rows are two transactions, and holding the first connection while waiting
// for the second would let four parallel saves starve the pool.
template <typename Fn>
auto in_transaction(db::Pool& pool, Fn&& fn) -> std::invoke_result_t<Fn, db::Connection&> {
  // A failed acquire leaves through VORLANE_TRY before fn runs, so fn has to return a Result or
  // Status that can carry the error.
  auto connection = VORLANE_TRY(pool.acquire());
  return connection->transaction(std::forward<Fn>(fn));
}

Status replace_sources_if_given(AppState& state, std::string_view workspace_id, const WorkspaceSaveArgs& args) {
  // An absent list and an empty one differ: absent returns here and leaves the rows alone, while
  // an empty list goes on and deletes every source row of the workspace.
  if (!args.workspace_source_ids) return {};
  return replace_workspace_sources(state, workspace_id, *args.workspace_source_ids);
}

// A source row as rehydration reads it: every column checked for its storage
// class, so a damaged row fails the read instead of being guessed at.
struct WorkspaceSourceRow {
  // Together with the workspace id this picks out the row in kUpdateRehydrated, so it is carried
  // along unchanged.
  std::int64_t sort_order = 0;
  std::string source_path;
  std::string name;
  std::string modified_at;
  // Empty for a row stored without an id; rehydrate_row then draws one.
  std::optional<std::string> source_id;
  std::optional<std::string> file_kind;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<db::Blob> security_bookmark;
};

// Reads all rows into memory before returning, which ends the use of the connection. That matters
// because rehydrate_row borrows a connection of its own for each row it updates.
Result<std::vector<WorkspaceSourceRow>> stored_source_rows(db::Pool& pool, std::string_view workspace_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kStoredSources, workspace_id));
  std::vector<WorkspaceSourceRow> rows;
  while (VORLANE_TRY(statement.step())) {
    WorkspaceSourceRow row;
    // The first column that fails to decode ends the whole read with its error, and no partial
    // list is returned.
    row.sort_order = VORLANE_TRY(statement.decode_int64("sort_order"));
    row.source_path = VORLANE_TRY(statement.decode_text("source_path"));
    row.name = VORLANE_TRY(statement.decode_text("name"));
    row.modified_at = VORLANE_TRY(statement.decode_text("modified_at"));
    row.source_id = VORLANE_TRY(statement.decode_optional_text("source_id"));
    row.file_kind = VORLANE_TRY(statement.decode_optional_text("file_kind"));
    row.mime_type = VORLANE_TRY(statement.decode_optional_text("mime_type"));
    row.size_bytes = VORLANE_TRY(statement.decode_optional_int64("size_bytes"));
    row.security_bookmark = VORLANE_TRY(statement.decode_optional_blob("security_bookmark"));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives an absent value as an explicit null, so an entry has the same keys whether or not the
// column was filled.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A source that was not registered: the row's stored details under the id used.
Json unregistered_entry(const std::string& source_id, const WorkspaceSourceRow& row, std::string_view status) {
  return Json{{"sourceId", source_id},
              {"sourcePath", row.source_path},
              {"name", row.name},
              {"modifiedAt", row.modified_at},
              {"fileKind", json_or_null(row.file_kind)},
              {"mimeType", json_or_null(row.mime_type)},
              {"sizeBytes", json_or_null(row.size_bytes)},
              {"status", std::string(status)},
              {"registered", nullptr}};
}

// Has the same keys as unregistered_entry, so a reader can handle both alike; here the details
// come from the freshly built record instead of the stored row, and "registered" holds the full
// record instead of null.
Json registered_entry(const RegisteredSourceRecord& record) {
  return Json{{"sourceId", record.source_id},
              {"sourcePath", record.file_path},
              {"name", record.file_name},
              {"modifiedAt", record.modified_at},
              {"fileKind", record.file_kind},
              {"mimeType", record.mime_type},
              {"sizeBytes", record.size_bytes},
              {"status", "ok"},
              {"registered", registered_source_to_json(record)}};
}

// Keeps the file's access open for the rest of the run; an entry it replaces
// stops its own access. With the map broken `access` goes out of scope here,
// which stops it at once.
void hold_security_scoped_access(AppState& state, const std::string& source_id, SecurityScopedUrl access) {
  (void)state.security_scoped_urls.with([&](std::map<std::string, SecurityScopedUrl>& held) {
    held.insert_or_assign(source_id, std::move(access));
  });
}

// Tells whether stat succeeds, which is also true for a directory. The check for a NUL comes first
// because c_str() would end there: a path "a\0b" would otherwise be tested as "a".
bool can_read_metadata(const std::string& path) {
  struct stat info{};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

// Brings one stored source back: picks the id, resolves the bookmark if there is one, checks the
// path, builds the record and registers it, then updates the row. Each failure ends in an entry
// with a status and not in an error, so one bad row does not stop the rows after it.
Json rehydrate_row(AppState& state, std::string_view workspace_id, const WorkspaceSourceRow& row,
                   const platform::BookmarkProvider& provider) {
  // The same id is used for the held access, the bookmark map, the registry and the row update, so
  // it is settled once, before any of them.
  const std::string source_id = row.source_id ? *row.source_id : random::uuid_v4();
  std::string path = row.source_path;
  if (row.security_bookmark) {
    // A bookmark that does not resolve is dropped for this run; the stored path stays.
    if (auto resolved = provider.resolve(*row.security_bookmark)) {
      // The bookmark's path takes the place of the stored one for this run, so a file that has
      // moved can be found at its new place.
      path = resolved->path;
      // Access is handed over before the path is examined and read below, and it stays held after
      // this function returns.
      hold_security_scoped_access(state, source_id,
                                  SecurityScopedUrl(resolved->path, std::move(resolved->stop_access)));
      // Put back, or the next save would write the row without it.
      insert_bookmark(state.security_bookmarks, source_id, *row.security_bookmark);
    }
  }
  // The entry shows the row's stored path, even when the path tested here came from the bookmark.
  if (!can_read_metadata(path)) return unregistered_entry(source_id, row, "missing");
  const auto record = build_source_record(path, source_id);
  if (!record) {
    kLog.error("Rehydrate failed for " + text::to_valid_utf8(row.source_path) + ": " + record.error());
    // A file that exists but cannot be made into a record is also reported as "missing"; the log
    // line keeps the actual reason.
    return unregistered_entry(source_id, row, "missing");
  }
  if (const auto inserted = insert_source_record(state, *record); !inserted) {
    kLog.error("Failed to remember rehydrated source: " + inserted.error());
    // "error" is kept for a file that could be read but could not be put into the registry.
    return unregistered_entry(source_id, row, "error");
  }
  // The stored path, name and time stay. A failed update is passed over: the
  // source is registered, and a row without its id draws a new one next run.
  if (auto connection = state.db_pool->acquire())
    (void)(*connection)->execute(kUpdateRehydrated, record->source_id, record->file_kind, record->mime_type,
                                 record->size_bytes, workspace_id, row.sort_order);
  return registered_entry(*record);
}

}  // namespace

// Draws a fresh id on each call, so saving twice makes two drafts, with the marker on the later
// one.
Result<Json> save_workspace_as_new(AppState& state, const WorkspaceSaveArgs& args) {
  if (read_setting_flag("hide_projects")) return fail(std::string(kWorkspaceHistoryDisabled));
  const std::string id = random::uuid_v4();
  const std::int64_t now = unix_seconds_now();
  // One transaction, so a failed insert leaves the previous current row current.
  VORLANE_TRY(in_transaction(*state.db_pool, [&](db::Connection& c) -> Status {
    // No row can be the target yet, so all markers are cleared and the insert then writes the only
    // one.
    VORLANE_TRY(c.execute(kClearAllCurrent));
    return write_workspace_row(c, kInsertDraft, id, args, now);
  }));
  // The workspace row is already committed here. If the source rows fail, the caller gets the
  // error while the new row stays stored and current.
  VORLANE_TRY(replace_sources_if_given(state, id, args));
  return Json(id);
}

Result<Json> save_current_workspace(AppState& state, const WorkspaceSaveArgs& args) {
  if (read_setting_flag("hide_projects")) return fail(std::string(kWorkspaceHistoryDisabled));
  // Finding the current row and writing to it share one transaction, so the choice and the write
  // belong together.
  const auto id = VORLANE_TRY(in_transaction(*state.db_pool, [&](db::Connection& c) -> Result<std::string> {
    auto current = VORLANE_TRY(c.prepare(kSelectCurrent));
    // With a current row "a" the target is "a" and the upsert updates it; with none, a new id is
    // drawn and the same upsert inserts it.
    const std::string target = VORLANE_TRY(current.step()) ? current.text(0) : random::uuid_v4();
    const std::int64_t now = unix_seconds_now();
    VORLANE_TRY(c.execute(kClearOtherCurrent, target));
    VORLANE_TRY(write_workspace_row(c, kUpsert, target, args, now));
    return target;
  }));
  VORLANE_TRY(replace_sources_if_given(state, id, args));
  return Json(id);
}

Result<Json> save_workspace(AppState& state, std::string_view workspace_id, const WorkspaceSaveArgs& args) {
  // Answers null like a successful save, whereas the other two saves fail with
  // kWorkspaceHistoryDisabled, having no id to give back.
  if (read_setting_flag("hide_projects")) return Json(nullptr);
  const std::int64_t now = unix_seconds_now();
  VORLANE_TRY(in_transaction(*state.db_pool, [&](db::Connection& c) -> Status {
    // The id comes from the caller and need not exist. For an unknown one this clears every
    // marker, and the upsert inserts the row as the current one.
    VORLANE_TRY(c.execute(kClearOtherCurrent, workspace_id));
    return write_workspace_row(c, kUpsert, workspace_id, args, now);
  }));
  VORLANE_TRY(replace_sources_if_given(state, workspace_id, args));
  return Json(nullptr);
}

// Works in three steps: copy the registry entries, add their bookmarks, then swap the rows in one
// transaction. Both shared maps are read before a connection is borrowed, so neither is held while
// waiting for the pool.
Status replace_workspace_sources(AppState& state, std::string_view workspace_id,
                                 std::span<const std::string> source_ids) {
  // Registered ids take their row from the registry; the others are looked up
  // among the stored rows once the transaction holds them.
  auto registered = VORLANE_TRY(state.source_registry.with([&](SourceRegistry& registry) {
    std::vector<std::optional<SourceRow>> rows;
    rows.reserve(source_ids.size());
    for (const auto& id : source_ids) {
      const auto* record = registry.find(id);
      // A place is kept for unknown ids too, so that rows[i] always belongs to source_ids[i]; the
      // loop in the transaction relies on this.
      rows.push_back(record ? std::optional(row_of_record(*record)) : std::nullopt);
    }
    return rows;
  }));
  VORLANE_TRY(state.security_bookmarks.with([&](std::map<std::string, std::vector<std::uint8_t>>& bookmarks) {
    for (auto& row : registered) {
      if (!row) continue;
      if (const auto found = bookmarks.find(row->source_id); found != bookmarks.end())
        row->security_bookmark = found->second;
    }
  }));

  return in_transaction(*state.db_pool, [&](db::Connection& c) -> Status {
    // Has to come before the delete, which removes the very rows that unregistered ids fall back
    // on.
    const auto previous = VORLANE_TRY(previous_source_rows(c, workspace_id));
    VORLANE_TRY(c.execute(kDeleteSources, workspace_id));
    std::int64_t sort_order = 0;
    for (std::size_t i = 0; i < source_ids.size(); ++i) {
      const SourceRow* row = registered[i] ? &*registered[i] : nullptr;
      if (!row) {
        const auto kept = previous.find(source_ids[i]);
        // An id found neither in the registry nor among the old rows is skipped without an error,
        // as there are no details to store for it.
        if (kept == previous.end()) continue;
        row = &kept->second;
      }
      // sort_order grows only when a row is written, so skipped ids leave no gap: for a, b, c with
      // b unknown everywhere, a gets 0 and c gets 1.
      VORLANE_TRY(c.execute(kInsertSource, workspace_id, sort_order++, row->source_path, row->name,
                            row->modified_at, row->source_id, row->file_kind, row->mime_type, row->size_bytes,
                            row->security_bookmark));
    }
    return {};
  });
}

// Builds one object per row, in the order the query gives; with no saved workspaces the answer is
// an empty array.
Result<Json> list_workspaces(db::Pool& pool) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kListWorkspaces));
  Json rows = Json::array();
  while (VORLANE_TRY(statement.step())) {
    // Strict reads: a damaged value fails the list, naming its column, rather
    // than being coerced into something the row never held.
    Json row = Json::object();
    for (const auto& [name, kind] : kSummaryColumns) row[name] = VORLANE_TRY(decode_column(statement, name, kind));
    rows.push_back(std::move(row));
  }
  return rows;
}

// An unknown id answers null and not an error. The query does not look at is_draft, so drafts can
// be opened although the list hides them. Opening does not move the current marker.
Result<Json> open_workspace(db::Pool& pool, std::string_view workspace_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kOpen, workspace_id));
  if (!VORLANE_TRY(statement.step())) return Json(nullptr);
  Json row = Json::object();
  for (const auto& [name, kind] : kOpenColumns) row[name] = VORLANE_TRY(decode_column(statement, name, kind));
  return row;
}

Result<Json> get_current_workspace_id(db::Pool& pool) {
  auto connection = VORLANE_TRY(pool.acquire());
  auto statement = VORLANE_TRY(connection->prepare(kSelectCurrent));
  if (!VORLANE_TRY(statement.step())) return Json(nullptr);
  return Json(statement.text(0));
}

// Only the markers change and no row is deleted. The next save_current_workspace finds no current
// row and so inserts a new one.
Result<Json> clear_current_workspace(db::Pool& pool) {
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kClearAllCurrent));
  return Json(nullptr);
}

// Clearing is_draft is what lets the row appear in list_workspaces. An id that matches nothing
// changes no row and still answers null.
Result<Json> promote_workspace(db::Pool& pool, std::string_view workspace_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kPromote, workspace_id));
  return Json(nullptr);
}

Result<Json> pin_workspace(db::Pool& pool, std::string_view workspace_id, bool is_pinned) {
  auto connection = VORLANE_TRY(pool.acquire());
  // updated_at is left alone, so within its new group the workspace is still sorted by its last
  // save.
  VORLANE_TRY(connection->execute(kPin, is_pinned, workspace_id));
  return Json(nullptr);
}

Result<Json> duplicate_workspace(db::Pool& pool, std::string_view workspace_id) {
  const std::string id = random::uuid_v4();
  const std::int64_t now = unix_seconds_now();
  // The source rows come along, so the copy can be opened in a later run.
  VORLANE_TRY(in_transaction(pool, [&](db::Connection& c) -> Status {
    // The INSERT ... SELECT copies nothing when the id is unknown. The count of 0 is the only sign
    // of that, and failing here keeps the id of a row that does not exist from being returned.
    if (VORLANE_TRY(c.execute(kDuplicate, id, now, workspace_id)) == 0) return fail(std::string(kWorkspaceNotFound));
    VORLANE_TRY(c.execute(kDuplicateSources, id, workspace_id));
    return {};
  }));
  return Json(id);
}

// An id that matches nothing is no failure. The statement names only recent_workspaces, so
// removing the source rows is left to the database schema.
Result<Json> remove_workspace(db::Pool& pool, std::string_view workspace_id) {
  auto connection = VORLANE_TRY(pool.acquire());
  VORLANE_TRY(connection->execute(kRemove, workspace_id));
  return Json(nullptr);
}

Result<Json> rehydrate_workspace_sources(AppState& state, std::string_view workspace_id,
                                         const platform::BookmarkProvider& provider) {
  // Only this read can fail the call. A workspace without source rows, or an unknown one, gives an
  // empty array.
  const auto rows = VORLANE_TRY(stored_source_rows(*state.db_pool, workspace_id));
  // One row after the other, each to its end: two rows naming one file get
  // their own registry entries, in order.
  Json entries = Json::array();
  for (const auto& row : rows) entries.push_back(rehydrate_row(state, workspace_id, row, provider));
  return entries;
}

// Shows the panel first and touches nothing until a file is chosen. The new record takes over the
// given source id, so whatever refers to that id then means the chosen file.
Result<Json> repair_missing_source(AppState& state, framework::AppHandle& app, std::string_view workspace_id,
                                   const std::string& source_id) {
  const framework::FilePanel panel{.filters = source_filters("all")};
  const auto chosen = VORLANE_TRY(app.show_file_panel(panel));
  if (chosen.empty()) return Json(nullptr);
  // The user chose the file in the system's panel: no user-path rule.
  const auto record = build_source_record(chosen.front(), source_id);
  if (!record) return fail("Failed to register repaired source: " + record.error());
  // Registration comes before the row update: if the pool or the update fails, the call returns an
  // error although the source is already registered for this run.
  VORLANE_TRY(insert_source_record(state, *record));
  // The row's bookmark stays as it was; a row that does not match is no failure.
  auto connection = VORLANE_TRY(state.db_pool->acquire());
  VORLANE_TRY(connection->execute(kUpdateRepaired, record->file_path, record->file_name, record->modified_at,
                                  record->file_kind, record->mime_type, record->size_bytes, workspace_id,
                                  source_id));
  return registered_source_to_json(*record);
}

}  // namespace vorlane::commands
