#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "lib/database.h"

namespace vorlane {

// Opens the pool on workbench.db (creating the file), configures the journal,
// applies the schema migrations and removes the drafts a previous run left
// behind. Fails with a text that names the step.
Result<std::shared_ptr<db::Pool>> init_database(const std::filesystem::path& database_file);

}  // namespace vorlane
