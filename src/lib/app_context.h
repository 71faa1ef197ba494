#pragma once

#include "framework/app_context.h"

namespace vorlane {

// The application context: identity, the main window, security, component
// settings and the embedded interface. Runs once, on its own thread.
framework::AppContext build_app_context(framework::EmbeddedAssetTable assets);

}  // namespace vorlane
