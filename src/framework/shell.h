#pragma once

#include <filesystem>

#include "framework/embedded_assets.h"

// The desktop shell: one GTK application with one window holding the web view
// that shows the embedded interface. No GTK type crosses this header.
namespace vorlane::framework {

struct ShellOptions {
  EmbeddedAssetTable assets;
  std::filesystem::path data_folder;
  std::filesystem::path cache_folder;
};

// Runs the application's event loop; returns the process exit code.
int run_shell(int argc, char** argv, const ShellOptions& options);

}  // namespace vorlane::framework
