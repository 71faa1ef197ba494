#pragma once

#include <filesystem>
#include <set>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"

namespace vorlane {

using OutputDirectories = Guarded<std::set<std::filesystem::path>>;

// The canonical form of `folder` when it equals or lies inside (component by
// component) one of the folders the user picked in this run. The lock is held
// over the canonicalisation and the scan, so both see one state of the set.
Result<std::filesystem::path> validate_output_directory(OutputDirectories& directories, std::string_view folder);

}  // namespace vorlane
