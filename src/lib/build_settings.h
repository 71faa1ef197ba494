#pragma once

#include <string_view>

// Publisher settings chosen when the program is built (CMake cache variables).
// Empty by default, so no build or test ever contacts an outside host. Only
// build_settings.cpp sees them, so changing one recompiles that file alone.
namespace vorlane::build {

extern const std::string_view kUpdateHost;
extern const std::string_view kUpdatePublicKey;
// A PEM file of the authorities the update server's certificate is checked
// against; empty: the system's.
extern const std::string_view kUpdateCaFile;

}  // namespace vorlane::build
