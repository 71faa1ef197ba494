#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vorlane {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// so a crash never leaves a torn file behind; the folder is synced after the
// rename, so a reported save survives a power cut.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporaries a killed writer of `path` left beside it: entries
// named exactly "<file name>.tmp-<digits>", nothing else. Answers how many.
std::size_t remove_leftover_temporaries(const std::filesystem::path& path);

}  // namespace vorlane
