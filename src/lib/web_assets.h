#pragma once

#include "framework/embedded_assets.h"

namespace vorlane::framework {

// The built web interface, generated into the executable at build time.
EmbeddedAssetTable vorlane_web_assets();

}  // namespace vorlane::framework
