#include "lib/init_database.h"

#include <string_view>

#include "base/log.h"
#include "lib/migrations.h"

namespace vorlane {
namespace {

struct Configuration {
  std::string_view statement;
  std::string_view error_prefix;
};

constexpr Configuration kConfiguration[] = {
    {"PRAGMA journal_mode=WAL", "Could not configure the local database (WAL): "},
    {"PRAGMA synchronous=NORMAL", "Could not configure the local database (sync): "},
    {"PRAGMA foreign_keys=ON", "Could not configure the local database (fkeys): "},
};

Status configure(db::Pool& pool) {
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
