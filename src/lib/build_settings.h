#pragma once

// Publisher settings chosen when the program is built (CMake cache variables).
// Empty by default, so no build or test ever contacts an outside host.
namespace vorlane::build {

#ifndef VORLANE_UPDATE_HOST
#define VORLANE_UPDATE_HOST ""
#endif
#ifndef VORLANE_UPDATE_PUBKEY
#define VORLANE_UPDATE_PUBKEY ""
#endif

inline constexpr const char* kUpdateHost = VORLANE_UPDATE_HOST;
inline constexpr const char* kUpdatePublicKey = VORLANE_UPDATE_PUBKEY;

}  // namespace vorlane::build
