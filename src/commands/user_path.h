#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

// The rule a path named by the page itself (not by a native dialog or the
// system) must pass before the core reads, registers or reveals it.
namespace vorlane::commands {

inline constexpr const char* kSandboxVariable = "APP_SANDBOX_CONTAINER_ID";

// The canonical form of an existing `path` when it may be used, else
// "Invalid path: {system error}" or the not-allowed-location message naming
// `path` as given. Outside a sandbox the path must lie in ~/Documents,
// ~/Downloads, ~/Desktop or ~/Pictures (hidden names included), or elsewhere in
// the home folder outside ~/Library below no hidden name. The home folder is
// read afresh on every call and counts both as found and in its canonical form.
Result<std::filesystem::path> validate_user_path(std::string_view path);

}  // namespace vorlane::commands
