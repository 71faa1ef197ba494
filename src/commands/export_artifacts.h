#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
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
// Streams open at once: the workspace's export and Home's quick export each
// write one; a stream beyond this is refused, and one open is never dropped
// for it.
inline constexpr std::size_t kMaxOpenArtifactStreams = 4;

// Checks `data_base64` in place, then decodes it in chunks into a temporary
// file beside the target and claims the first free name; answers the path.
// The claimed file is remembered as written in this run.
Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name);

// One artifact written in pieces, so that neither process holds it whole (a
// zip of thousands of pages): begin checks the job and the folder and opens a
// temporary file beside the target, answering the stream's id; each append
// decodes one piece onto its end; finish claims the first free name as
// write_export_artifact does and answers the path; discard removes the
// temporary file. The size limit is write_export_artifact's, for the whole
// file. A failed append discards the stream. Begin refuses a stream beyond
// kMaxOpenArtifactStreams, saying so.
Result<std::string> begin_export_artifact(AppState& state, std::string_view job_id, std::string_view destination_folder,
                                          std::string_view file_name);
Status append_export_artifact(AppState& state, const std::string& data_base64, std::string_view stream_id);
Result<std::string> finish_export_artifact(AppState& state, std::string_view stream_id);
// An id that is not open (finished, discarded or never begun) is not an error.
Status discard_export_artifact(AppState& state, std::string_view stream_id);

// Discards every stream open now: the page that began them is gone (a new one
// is loading), and nothing can finish them any more. They leave the table at
// once; their temporaries are removed on the blocking pool.
void discard_every_export_artifact(AppState& state);

// Remembers a file this core claimed for the interface as written in this
// run, so delete_export_artifacts may remove it while it is still that file.
void remember_written_artifact(AppState& state, const std::filesystem::path& path, const struct stat& identity);

// The same for a file written at `path` just now.
Status remember_export_artifact(AppState& state, const std::filesystem::path& path);

// Removes each path that lies in a picked folder and is still the very file
// write_export_artifact claimed in this run; every other path is skipped
// without a word.
Status delete_export_artifacts(AppState& state, std::span<const std::string> paths);

}  // namespace vorlane::commands
