#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "state/app_state.h"

// Filled copies: a temporary PDF the interface made from a registered source
// (forms filled, signatures stamped), registered under an id of its own for as
// long as an export needs it.
namespace vorlane::commands {

// The longest payload text: the base64 of 524,288,000 bytes.
inline constexpr std::size_t kMaxFilledBase64Chars = 699'050'668;

// Where the copy with this id lives: the temporary folder joined with
// "vorlane-filled-<id>.pdf".
std::filesystem::path filled_copy_path(std::string_view source_id);

// Creates `path` readable and writable by its owner only from the first moment,
// never over an existing file or through a link, and writes `bytes` into it.
// A failure removes what it created. The text is the system's.
Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The commands. Both block (they write or delete the copy).
Result<std::string> prepare_filled_source(AppState& state, std::string_view data_base64,
                                          std::string_view original_source_id);
Status cleanup_filled_source(AppState& state, std::string_view temp_source_id);

}  // namespace vorlane::commands
