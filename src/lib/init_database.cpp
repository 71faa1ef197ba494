#include "lib/init_database.h"

#include <sqlite3.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "base/log.h"
#include "lib/migrations.h"

namespace vorlane {
namespace {

struct Configuration {
  std::string_view statement;
  std::string_view error_prefix;
};

constexpr std::string_view kWalErrorPrefix = "Could not configure the local database (WAL): ";
constexpr auto kWalBusyWait = std::chrono::seconds(10);

constexpr Configuration kConfiguration[] = {
    {"PRAGMA synchronous=NORMAL", "Could not configure the local database (sync): "},
    {"PRAGMA foreign_keys=ON", "Could not configure the local database (fkeys): "},
};

Result<std::string> set_wal_mode(db::Connection& connection) {
  auto statement = VORLANE_TRY(connection.prepare("PRAGMA journal_mode=WAL"));
  if (!VORLANE_TRY(statement.step())) return fail("no journal mode was reported");
  return statement.text(0);
}

// Switching to WAL needs the file to itself for a moment, which another
// process starting on the same folder can hold: the switch is retried while
// the file is busy. The mode in force is the one the pragma answers.
Status use_wal(db::Pool& pool) {
  const auto prefixed = [](const std::string& error) { return fail(std::string(kWalErrorPrefix) + error); };
  auto connection = pool.acquire();
  if (!connection) return prefixed(connection.error());
  const auto deadline = std::chrono::steady_clock::now() + kWalBusyWait;
  for (;;) {
    auto mode = set_wal_mode(**connection);
    if (mode) {
      if (*mode != "wal") log::core.warn("the local database stays in journal mode " + *mode);
      return {};
    }
    const bool busy = (sqlite3_extended_errcode((*connection)->raw()) & 0xff) == SQLITE_BUSY;
    if (!busy || std::chrono::steady_clock::now() >= deadline) return prefixed(mode.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status configure(db::Pool& pool) {
  VORLANE_TRY(use_wal(pool));
  for (const auto& [statement, error_prefix] : kConfiguration) {
    const auto prefixed = [&](const std::string& error) { return fail(std::string(error_prefix) + error); };
    auto connection = pool.acquire();
    if (!connection) return prefixed(connection.error());
    if (auto ran = (*connection)->execute(statement); !ran) return prefixed(ran.error());
  }
  return {};
}

// Drafts exist only to look at files; whatever the last run left is dropped.
// A failure here leaves them for the next start and must not stop this one.
void prune_drafts(db::Pool& pool) {
  auto pruned = [&]() -> Result<std::int64_t> {
    auto connection = VORLANE_TRY(pool.acquire());
    return connection->execute("DELETE FROM recent_workspaces WHERE is_draft = 1");
  }();
  if (!pruned) {
    log::core.error("Failed to prune draft workspaces on startup: " + pruned.error());
    return;
  }
  if (*pruned > 0) log::core.info("Pruned " + std::to_string(*pruned) + " leftover draft workspace(s) on startup");
}

}  // namespace

Result<std::shared_ptr<db::Pool>> init_database(const std::filesystem::path& database_file) {
  auto pool = db::Pool::open(database_file);
  if (!pool) return fail("Could not open the local database: " + pool.error());

  VORLANE_TRY(configure(**pool));

  {
    auto connection = (*pool)->acquire();
    if (!connection) return fail("Could not prepare the local database: " + connection.error());
    if (auto migrated = db::run_migrations(**connection, db::workbench_migrations()); !migrated) {
      return fail("Could not prepare the local database: " + migrated.error());
    }
  }

  prune_drafts(**pool);
  return pool;
}

}  // namespace vorlane
