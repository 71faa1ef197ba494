#pragma once

#include <filesystem>
#include <set>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"

namespace vorlane {

using OutputDirectories = Guarded<std::set<std::filesystem::path>>;

// Adds a canonical folder the user picked or created in this run; the path is
// stored as given. Fails only with the registry's unavailable text.
Status register_output_directory(OutputDirectories& directories, const std::filesystem::path& folder);

// Whether `path` (canonical) equals or lies inside, component by component, a
// folder of the set.
bool is_inside_output_directory(const std::set<std::filesystem::path>& directories, const std::filesystem::path& path);

// The canonical form of `folder` when it equals or lies inside one of the
// folders the user picked in this run. A broken registry is reported before
// the path is looked at. No lock is held while the file system is asked: the
// set only grows, so scanning after canonicalising gives the same answer.
Result<std::filesystem::path> validate_output_directory(OutputDirectories& directories, std::string_view folder);

}  // namespace vorlane
