#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

// Replaces the install folder with the one a verified update archive holds.
// The archive is unpacked beside the install, checked, and swapped in by two
// renames; any failure leaves the running install exactly as it was.
namespace vorlane::update_service {

inline constexpr std::uint64_t kMaxArchiveEntries = 100'000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 2ull * 1024 * 1024 * 1024;

// The marker a self-contained install folder carries beside `bin/vorlane`.
inline constexpr std::string_view kBundleMarkerFile = "vorlane-bundle.json";

// The non-empty `version` of the folder's marker, or nothing.
std::optional<std::string> read_bundle_marker_version(const std::filesystem::path& folder);

// The renames of the swap; tests replace it to fail one. An empty one restores
// rename(2).
using RenameFunction = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_install_rename(RenameFunction rename);

// Unpacks the gzip-compressed tar `archive` into `.vorlane-update-XXXXXX`
// beside `install_root`, refusing any entry that could reach outside it,
// checks that it holds one folder with an executable `bin/vorlane` and the
// marker naming `version`, then puts that folder in the install's place.
Status install_archive(const std::filesystem::path& install_root, std::string_view version,
                       std::span<const std::uint8_t> archive);

}  // namespace vorlane::update_service
