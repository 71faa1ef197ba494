#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "lib/database.h"

// Versioned schema migrations. A migration's SQL text is frozen once released:
// its SHA-384 checksum is stored in every database that applied it, and a
// changed text stops start-up.
namespace vorlane::db {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
};

using Checksum = std::array<std::uint8_t, 48>;

Checksum checksum_of(std::string_view sql);

// The schema of workbench.db, in version order.
std::span<const Migration> workbench_migrations();

// Brings the database on `connection` up to date with `migrations`, one
// transaction per migration, keeping the record in `_schema_migrations`. Fails
// with the engine's text (without the caller's prefix).
Status run_migrations(Connection& connection, std::span<const Migration> migrations);

}  // namespace vorlane::db
