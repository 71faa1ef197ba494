#pragma once

#include <filesystem>

// Where the application keeps its files, under the bundle identifier, following
// the XDG base-directory variables (tests point them at a temporary folder).
namespace vorlane::platform {

inline constexpr const char* kBundleIdentifier = "com.dralix.vorlane";

std::filesystem::path home_folder();
std::filesystem::path app_data_folder();   // workbench.db, settings.json, .window-state.json, webview/
std::filesystem::path cache_root();        // the XDG cache root, shared by every program
std::filesystem::path app_cache_folder();  // thumbnails, print staging
std::filesystem::path app_log_folder();    // Vorlane.log

}  // namespace vorlane::platform
