/*
 * Brings a database's schema up to date and keeps a row for each applied migration. A run first
 * makes sure the bookkeeping table exists, then refuses to go on if a row is marked unfinished or
 * belongs to a version the program does not know, and only then walks the migrations in ascending
 * version order. Each one is either compared with its stored checksum or executed and recorded.
 * The checks on the whole table come before the first schema change, so a refused database keeps
 * its schema as it was.
 */
#include "lib/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vorlane::db {
namespace {

constexpr std::string_view kCreateBookkeeping = R"(CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))";

std::string migration_text(std::int64_t version, std::string_view what) {
  return "migration " + std::to_string(version) + std::string(what);
}

// Yields the smallest version whose row says success = FALSE, or nullopt when there is none; a
// failing query is reported through the outer Result instead.
Result<std::optional<std::int64_t>> lowest_unfinished(Connection& connection) {
  auto statement = VORLANE_TRY(
      connection.prepare("SELECT version FROM _schema_migrations WHERE success = FALSE ORDER BY version LIMIT 1"));
  if (!VORLANE_TRY(statement.step())) return std::nullopt;
  return statement.int64(0);
}

Result<std::optional<Blob>> stored_checksum(Connection& connection, std::int64_t version) {
  auto statement = VORLANE_TRY(connection.prepare("SELECT checksum FROM _schema_migrations WHERE version = ?1", version));
  if (!VORLANE_TRY(statement.step())) return std::nullopt;
  return statement.blob(0);
}

// The map is ordered by version, so the caller's check for unknown versions names the lowest one
// first.
Result<std::map<std::int64_t, Blob>> applied_checksums(Connection& connection) {
  auto statement = VORLANE_TRY(connection.prepare("SELECT version, checksum FROM _schema_migrations ORDER BY version"));
  std::map<std::int64_t, Blob> applied;
  while (VORLANE_TRY(statement.step())) applied.emplace(statement.int64(0), statement.blob(1));
  return applied;
}

// Checks and applies one migration inside one write transaction: another
// process starting on the same folder may have applied it meanwhile, and then
// it is only compared.
Status apply_unless_applied(Connection& connection, const Migration& migration) {
  // Taken before the transaction, so the recorded time also covers hashing and any wait for the
  // write lock.
  const auto started = std::chrono::steady_clock::now();
  const Checksum checksum = checksum_of(migration.sql);
  bool applied_here = false;
  VORLANE_TRY(connection.transaction([&](Connection& c) -> Status {
    // This lookup has to stay inside the transaction: the list read earlier in run_migrations may
    // be out of date by now.
    if (const auto stored = VORLANE_TRY(stored_checksum(c, migration.version))) {
      if (!std::ranges::equal(*stored, checksum))
        return fail(migration_text(migration.version, " was previously applied but has been modified"));
      return {};
    }
    applied_here = true;
    if (auto ran = c.execute_script(migration.sql); !ran) {
      return fail("while executing " + migration_text(migration.version, ": ") + ran.error());
    }
    // The row is written in the same transaction as the script, so schema and record belong
    // together. The time is not known yet and -1 holds its place; if the later update fails, -1
    // remains, and the next run still treats the migration as applied because it compares only the
    // checksum.
    VORLANE_TRY(c.execute(
        "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (?1, ?2, TRUE, ?3, -1)",
        migration.version, migration.description, std::span<const std::uint8_t>(checksum)));
    return {};
  }));
  if (!applied_here) return {};
  // Stored in nanoseconds: a run of 1.5 ms is recorded as 1500000.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  VORLANE_TRY(connection.execute("UPDATE _schema_migrations SET execution_time = ?1 WHERE version = ?2",
                                 static_cast<std::int64_t>(elapsed.count()), migration.version));
  return {};
}

}  // namespace

// SHA-384 gives 48 bytes, exactly the size of Checksum. The text is hashed byte for byte, so even
// a changed space or comment in the SQL counts as a modification.
Checksum checksum_of(std::string_view sql) {
  Checksum digest{};
  unsigned int length = 0;
  EVP_Digest(sql.data(), sql.size(), digest.data(), &length, EVP_sha384(), nullptr);
  return digest;
}

Status run_migrations(Connection& connection, std::span<const Migration> migrations) {
  // No lock beyond SQLite's own: each migration is checked and applied in one
  // BEGIN IMMEDIATE transaction, so two processes starting at once apply it once.
  VORLANE_TRY(connection.execute_script(kCreateBookkeeping));

  if (const auto unfinished = VORLANE_TRY(lowest_unfinished(connection))) {
    return fail(migration_text(*unfinished,
                               " is partially applied; fix it, then remove its row from _schema_migrations by hand"));
  }

  std::vector<const Migration*> ordered;
  for (const Migration& m : migrations) ordered.push_back(&m);
  std::ranges::sort(ordered, {}, &Migration::version);

  // With versions 1, 2 and 3 recorded but only 1 and 2 in the list, this stops at 3 before
  // anything is applied.
  const auto applied = VORLANE_TRY(applied_checksums(connection));
  for (const auto& [version, stored] : applied) {
    const bool known = std::ranges::any_of(ordered, [&](const Migration* m) { return m->version == version; });
    if (!known) {
      return fail(migration_text(version, " was previously applied but is missing in the resolved migrations"));
    }
  }

  // The first failure ends the loop. Migrations finished before it keep their own transactions and
  // are only compared on the next run.
  for (const Migration* migration : ordered) VORLANE_TRY(apply_unless_applied(connection, *migration));
  return {};
}

}  // namespace vorlane::db
