#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// Where the application keeps its files, under the bundle identifier, following
// the XDG base-directory variables (tests point them at a temporary folder).
namespace vorlane::platform {

inline constexpr const char* kBundleIdentifier = "com.dralix.vorlane";

// The user's home folder, read afresh on every call: HOME when it is set and not
// empty, else the password database's entry when that is not empty. Nothing
// when neither gives one.
std::optional<std::filesystem::path> find_home_folder();
// find_home_folder(), or "/" when there is none (for the XDG fallbacks).
std::filesystem::path home_folder();
// Where the desktop mounts the current user's removable media: /media/<user>
// and /run/media/<user>, the user named by the password database (USER when
// it has no entry). None when no name is found.
std::vector<std::filesystem::path> removable_media_folders();
std::filesystem::path app_data_folder();   // workbench.db, settings.json, .window-state.json, webview/
std::filesystem::path cache_root();        // the XDG cache root, shared by every program
std::filesystem::path app_cache_folder();  // thumbnails, print staging
std::filesystem::path app_log_folder();    // Vorlane.log
// The system's temporary folder, as GLib finds it: TMPDIR when it is set and
// not empty, else /tmp. Read afresh on every call.
std::filesystem::path temporary_folder();

}  // namespace vorlane::platform
