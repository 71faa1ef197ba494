#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vorlane {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// so a crash never leaves a torn file behind.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vorlane
