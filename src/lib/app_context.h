#pragma once

#include <string_view>

#include "framework/app_context.h"
#include "lib/version.h"

namespace vorlane {

inline constexpr const char* kProductName = "Vorlane";

// The application context: identity, the main window, security, component
// settings and the embedded interface. Runs once, on its own thread.
framework::AppContext build_app_context(framework::EmbeddedAssetTable assets);

// The self-update component's settings for an update server host and a public
// key (both build settings, empty by default).
Json updater_settings(std::string_view host, std::string_view public_key);

// Whether this build can update itself at all: an update endpoint and a
// well-formed public key. A build without them reports updates as unsupported.
bool updates_supported(const framework::AppContext& context);

// The same answer for this build's own settings.
bool build_supports_updates();

}  // namespace vorlane
