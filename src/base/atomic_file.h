#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vorlane {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// so a crash never leaves a torn file behind; the folder is synced after the
// rename, so a reported save survives a power cut.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Marks a writer's temporary: "<name>.tmp-<digits>", or ".tmp-<digits>" alone
// where the name it stands for is too long to extend.
inline constexpr std::string_view kTemporaryMark = ".tmp-";

// The name a writer's temporary stands for: "a.json" for "a.json.tmp-123", ""
// for ".tmp-123", nothing for any other name.
std::optional<std::string_view> temporary_base_name(std::string_view name);

// Removes the temporaries a killed writer of `path` left beside it: entries
// named exactly "<file name>.tmp-<digits>", nothing else. Answers how many.
std::size_t remove_leftover_temporaries(const std::filesystem::path& path);

}  // namespace vorlane
