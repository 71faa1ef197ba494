#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "state/app_state.h"

// Files the interface assembled, written into picked folders.
namespace vorlane::commands {

// The padded base64 length of the largest artifact, and that artifact's size.
inline constexpr std::size_t kMaxArtifactBase64 = 699'050'668;
inline constexpr std::uint64_t kMaxArtifactBytes = 524'288'000;
inline constexpr std::size_t kMaxArtifactsPerDelete = 1'024;

// Checks `data_base64` in place, then decodes it in chunks into a temporary
// file beside the target and claims the first free name; answers the path.
// The claimed file is remembered as written in this run.
Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name);

// Removes each path that lies in a picked folder and is still the very file
// write_export_artifact claimed in this run; every other path is skipped
// without a word.
Status delete_export_artifacts(AppState& state, std::span<const std::string> paths);

}  // namespace vorlane::commands
