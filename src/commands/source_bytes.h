#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "framework/json.h"
#include "framework/uri_scheme.h"
#include "state/app_state.h"

// A registered source's bytes as stored, and the registry's summary of it.
namespace vorlane::commands {

// A source file opened for reading after the checks every whole-file read
// makes: resolved, a regular file, at most 500 MB.
struct CheckedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Resolves `path`, tests what it names and opens it. Failures: "Invalid
// registered source: {}", the system's text, "Registered source is not a
// file.", "File exceeds maximum size of 500 MB". Blocks.
Result<CheckedFile> open_file_checked(const std::string& path);

// open_file_checked, then the whole file. At most a few of these hold their
// file in memory at once; the others wait. Blocks.
Result<std::vector<std::uint8_t>> read_file_checked(const std::string& path);

// The body of a scheme answer read from the open file as the web view asks,
// never held whole.
std::shared_ptr<const framework::UriBodySource> file_body(CheckedFile file);

// The commands. read_source_bytes blocks (it opens and checks the file) and
// answers the open file, read as it is sent; the viewer file is the registry's
// record alone, whether or not the file is still there.
Result<std::shared_ptr<const framework::UriBodySource>> read_source_bytes(AppState& state, std::string_view source_id);
Result<Json> get_viewer_file(AppState& state, std::string_view source_id);

}  // namespace vorlane::commands
