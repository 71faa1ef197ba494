#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

// The rule a path named by the page itself (not by a native dialog or the
// system) must pass before the core reads, registers or reveals it.
namespace vorlane::commands {

// The canonical form of an existing `path` when it may be used, else
// "Invalid path: {system error}" or the not-allowed-location message naming
// `path` as given. The path must lie in ~/Documents, ~/Downloads, ~/Desktop or
// ~/Pictures (hidden names included), elsewhere in the home folder below no
// hidden name, or on the user's removable media below no hidden name. The home
// folder is read afresh on every call; it and each media folder count both as
// found and in their canonical form.
Result<std::filesystem::path> validate_user_path(std::string_view path);
// The same with the removable media folders given (platform::removable_media_folders()
// for the one above).
Result<std::filesystem::path> validate_user_path(std::string_view path,
                                                 std::span<const std::filesystem::path> removable_media);

}  // namespace vorlane::commands
