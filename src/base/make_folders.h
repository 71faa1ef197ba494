#pragma once

#include <filesystem>

#include "base/result.h"

namespace vorlane {

// The folder and any missing parents, one level at a time. An existing entry
// that is not a folder answers the system's own refusal (EEXIST), not a
// made-up one.
Status make_folders(const std::filesystem::path& folder);

}  // namespace vorlane
