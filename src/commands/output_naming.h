#pragma once

#include <filesystem>

#include "base/result.h"

// The name a native export writes under in its folder.
namespace vorlane::commands {

struct FreeOutputPath {
  std::filesystem::path path;
  unsigned candidate = 0;  // its number among the target's candidates
};

// The first candidate of `target` with nothing at all at its name: a folder or
// a dangling link counts as taken; a name that cannot be examined for another
// reason than its absence ends the search with the system's text.
// Nothing is created; the assembly claims the name without replacing later.
Result<FreeOutputPath> first_free_output_path(const std::filesystem::path& target);

}  // namespace vorlane::commands
