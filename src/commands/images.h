#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/invocation.h"
#include "state/app_state.h"

// JPEG renditions of image sources: the decoding job, the rendition through
// the preview cache, and the command that answers it.
namespace vorlane::commands {

// The text after the last dot of the last component, lower-cased; nothing for
// ".hidden", "..", no dot, or an extension that is not valid UTF-8.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// Whether the file is HEIF-family by its file-type box's major brand, or, when
// no header can be read, by a "heic"/"heif" extension. Never fails.
bool is_heif_file(const std::filesystem::path& path);

// Decodes the file (libheif for HEIF, the image decoders otherwise) and
// encodes it as the rendition. Blocks; runs only on a blocking-pool thread.
Result<std::vector<std::uint8_t>> decode_image_blocking(const std::filesystem::path& path);

// The rendition of `path` cached under `key`. A hit never touches the file; a
// miss decodes with no cache lock held and stores the result. Call it only on
// a blocking-pool thread: a miss waits for a decoding slot and then decodes.
Result<SharedBytes> render_source_as_jpeg(AppState& state, const std::string& key, const std::filesystem::path& path);

// The command: the rendition of a registered source as a list of bytes.
Result<framework::ByteList> decode_image_to_jpeg(AppState& state, const std::string& source_id);

}  // namespace vorlane::commands
