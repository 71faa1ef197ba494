/*
 * Turns three build-time macros into constants; a macro the build leaves undefined becomes an
 * empty string, so the file compiles without any settings.
 */
#include "lib/build_settings.h"

#ifndef VORLANE_UPDATE_HOST
#define VORLANE_UPDATE_HOST ""
#endif
#ifndef VORLANE_UPDATE_PUBKEY
#define VORLANE_UPDATE_PUBKEY ""
#endif
#ifndef VORLANE_UPDATE_CA_FILE
#define VORLANE_UPDATE_CA_FILE ""
#endif

namespace vorlane::build {

const std::string_view kUpdateHost = VORLANE_UPDATE_HOST;
const std::string_view kUpdatePublicKey = VORLANE_UPDATE_PUBKEY;
const std::string_view kUpdateCaFile = VORLANE_UPDATE_CA_FILE;

}  // namespace vorlane::build
