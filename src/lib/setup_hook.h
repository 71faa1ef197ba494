#pragma once

#include "base/result.h"
#include "framework/app.h"

namespace vorlane {

// The setup hook the shell calls once the main window exists (still hidden).
Status setup_hook(framework::AppHandle& app);

}  // namespace vorlane
