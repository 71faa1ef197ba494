/*
 * Writes base64 payloads to files in the picked folders, whole in one call or piece by piece
 * through a stream. Both roads decode onto a temporary file beside the target and end in
 * claim_artifact, which gives the file a free name and records its device and inode in
 * state.written_artifacts; deletion later compares against that record. Open streams live in
 * state.artifact_streams under their id. The table's lock covers lookups and changes of the table,
 * while a stream's own lock covers its file, so decoding one stream does not hold up another.
 */
#include "commands/export_artifacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/base64.h"
#include "base/random.h"
#include "base/runtime.h"
#include "commands/export_fields.h"
#include "services/export_service/output_file.h"
#include "services/export_service/output_paths.h"

namespace vorlane {

// One stream's file; its lock keeps the pieces of one stream in order.
struct ArtifactStream {
  ArtifactStream(std::filesystem::path target_path, export_service::TemporaryFile temporary)
      : target(std::move(target_path)), file(std::move(temporary)) {}
  std::mutex lock;
  const std::filesystem::path target;
  export_service::TemporaryFile file;
  // Decoded bytes of the pieces written in full so far; read and changed under `lock`.
  std::uint64_t size = 0;
  // Set under `lock` when the stream finishes, fails or is discarded. A caller that fetched the
  // stream before it left the table may still be waiting for the lock, so it has to look here once
  // it has it.
  bool closed = false;
};

}  // namespace vorlane

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using export_fields::is_blank;
using export_fields::kJobIdRequired;

constexpr std::string_view kTooLarge = "Artifact exceeds maximum size of 500 MB";

// Decoded bytes per chunk: the text is never decoded whole.
constexpr std::size_t kDecodeChunkBytes = 768 * 1'024;

// Compares whole components, not characters: "/out/a/b" lies in "/out/a", but "/out/ab" does not.
// A path also lies in itself. Nothing is normalised here, so the caller passes a path already free
// of links and "..".
bool lies_in(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The temporary file beside the free name `file_name` will get in the folder.
struct OpenedArtifact {
  fs::path target;
  export_service::TemporaryFile file;
};

Result<OpenedArtifact> open_artifact(AppState& state, std::string_view destination_folder, std::string_view file_name) {
  fs::path target =
      VORLANE_TRY(export_service::resolve_output_path(state.output_directories, destination_folder, file_name));
  if (!target.has_parent_path()) return fail("Invalid output path.");
  std::error_code error;
  // The folder has to exist before the temporary file can be created in it; one that is already
  // there is no error.
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(error.message());
  auto file = VORLANE_TRY(export_service::TemporaryFile::create_beside(target, "tmp"));
  return OpenedArtifact{std::move(target), std::move(file)};
}

Status decode_onto(export_service::TemporaryFile& file, const std::string& data_base64) {
  // Both callers run base64::check on the text first. A chunk of 786,432 bytes is 262,144 groups
  // of three, or 1,048,576 characters, so a chunk boundary does not split a group of four.
  return base64::decode_checked(data_base64, kDecodeChunkBytes, [&](std::string_view bytes) -> Status {
    if (auto written = file.write(bytes); !written) return fail("Failed to write temp file: " + written.error());
    return {};
  });
}

Result<struct stat> identity_of(const fs::path& path) {
  struct stat identity{};
  if (::stat(path.c_str(), &identity) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  return identity;
}

// Claims the first free name for the finished file and remembers it as ours.
Result<std::string> claim_artifact(AppState& state, export_service::TemporaryFile& file, const fs::path& target) {
  // Read while the temporary path still names the file, but recorded only after the claim
  // succeeded, so a failure of either step leaves nothing remembered.
  const auto identity = VORLANE_TRY(identity_of(file.path()));
  const fs::path claimed = VORLANE_TRY(file.claim(target, 0));
  remember_written_artifact(state, claimed, identity);
  return claimed.string();
}

}  // namespace

// `path` becomes the key, and delete_export_artifacts looks up canonical paths, so it must be
// canonical already to be found there.
void remember_written_artifact(AppState& state, const fs::path& path, const struct stat& identity) {
  // A broken registry only means the file can never be deleted again by us.
  (void)state.written_artifacts.with([&](auto& written) {
    // Assignment, not insertion: when a path is written again after its earlier file went away,
    // the new identity has to replace the old one.
    written[path] = {static_cast<std::uint64_t>(identity.st_dev), static_cast<std::uint64_t>(identity.st_ino)};
  });
}

namespace {

constexpr std::string_view kStreamNotOpen = "The file being written is no longer open.";
constexpr std::string_view kTooManyStreams =
    "Too many exports are being written at once. Wait for one to finish and try again.";

Result<std::shared_ptr<ArtifactStream>> open_stream(AppState& state, std::string_view stream_id) {
  return state.artifact_streams.with([&](auto& streams) -> Result<std::shared_ptr<ArtifactStream>> {
    const auto found = streams.find(std::string(stream_id));
    if (found == streams.end()) return fail(std::string(kStreamNotOpen));
    // The caller gets a share of the stream, so it stays alive while a piece is written even if
    // another call takes it out of the table.
    return found->second;
  });
}

// Takes the stream out of the table, so no later piece finds it.
std::shared_ptr<ArtifactStream> take_stream(AppState& state, std::string_view stream_id) {
  auto taken = state.artifact_streams.with([&](auto& streams) -> std::shared_ptr<ArtifactStream> {
    const auto found = streams.find(std::string(stream_id));
    if (found == streams.end()) return nullptr;
    auto stream = std::move(found->second);
    streams.erase(found);
    return stream;
  });
  // A table that cannot be reached gives nullptr as well, the same as an unknown id.
  return taken ? std::move(*taken) : nullptr;
}

}  // namespace

Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name) {
  if (data_base64.size() > kMaxArtifactBase64) return fail(std::string(kTooLarge));
  const auto decoded_size = base64::check(data_base64);
  if (!decoded_size) return fail("Invalid artifact payload: " + decoded_size.error());
  // The text limit alone lets one byte too many through: 699,050,668 characters are 174,762,667
  // groups of four, which without padding decode to 524,288,001 bytes.
  if (*decoded_size > kMaxArtifactBytes) return fail(std::string(kTooLarge));
  if (is_blank(job_id)) return fail(std::string(kJobIdRequired));

  // Nothing touches the disk before this point, so a refused payload or job id leaves no folder or
  // temporary file behind.
  auto artifact = VORLANE_TRY(open_artifact(state, destination_folder, file_name));
  VORLANE_TRY(decode_onto(artifact.file, data_base64));
  return claim_artifact(state, artifact.file, artifact.target);
}

Result<std::string> begin_export_artifact(AppState& state, std::string_view job_id, std::string_view destination_folder,
                                          std::string_view file_name) {
  if (is_blank(job_id)) return fail(std::string(kJobIdRequired));
  const auto has_room = [](const auto& streams) { return streams.size() < kMaxOpenArtifactStreams; };
  // A first look that spares a refused caller the work of creating a temporary file; the test that
  // counts is the one made while inserting.
  if (!VORLANE_TRY(state.artifact_streams.with(has_room))) return fail(std::string(kTooManyStreams));
  auto opened = VORLANE_TRY(open_artifact(state, destination_folder, file_name));
  auto stream = std::make_shared<ArtifactStream>(std::move(opened.target), std::move(opened.file));
  std::string id = random::uuid_v4();
  // Checked again: another stream may have begun meanwhile. A refused one's
  // temporary goes with it, outside the table's lock.
  const bool added = VORLANE_TRY(state.artifact_streams.with([&](auto& streams) {
    if (!has_room(streams)) return false;
    streams.emplace(id, std::move(stream));
    return true;
  }));
  if (!added) return fail(std::string(kTooManyStreams));
  return id;
}

Status append_export_artifact(AppState& state, const std::string& data_base64, std::string_view stream_id) {
  if (data_base64.size() > kMaxArtifactBase64) {
    // Leaves the table without waiting for the stream's lock; later pieces and a finish then find
    // no such id.
    take_stream(state, stream_id);
    return fail(std::string(kTooLarge));
  }
  const auto stream = VORLANE_TRY(open_stream(state, stream_id));
  // Declared after `stream`, so it unlocks before this share of the stream is let go; the other
  // order could destroy the mutex while it is held.
  const std::lock_guard lock(stream->lock);
  if (stream->closed) return fail(std::string(kStreamNotOpen));
  Status appended = [&]() -> Status {
    const auto decoded_size = base64::check(data_base64);
    if (!decoded_size) return fail("Invalid artifact payload: " + decoded_size.error());
    // The subtraction cannot wrap, because `size` grows only by amounts that passed this test.
    // With 524,287,000 bytes stored, 1,000 are left and a piece of 1,001 is refused.
    if (*decoded_size > kMaxArtifactBytes - stream->size) return fail(std::string(kTooLarge));
    // A failure here may leave part of the piece in the file without `size` counting it, which is
    // why the stream cannot go on afterwards.
    VORLANE_TRY(decode_onto(stream->file, data_base64));
    stream->size += *decoded_size;
    return {};
  }();
  // A file missing a piece is no file: nothing more may be added to it or claimed.
  if (!appended) {
    stream->closed = true;
    take_stream(state, stream_id);
  }
  return appended;
}

Result<std::string> finish_export_artifact(AppState& state, std::string_view stream_id) {
  // Taking it out first means that of two finishes for one id, only one gets the stream.
  const auto stream = take_stream(state, stream_id);
  if (!stream) return fail(std::string(kStreamNotOpen));
  // Waits for a piece still being written, so the claim does not take a file that is still
  // growing.
  const std::lock_guard lock(stream->lock);
  if (stream->closed) return fail(std::string(kStreamNotOpen));
  // Set before the claim, so a finish whose claim fails cannot be tried again.
  stream->closed = true;
  return claim_artifact(state, stream->file, stream->target);
}

Status discard_export_artifact(AppState& state, std::string_view stream_id) {
  const auto stream = take_stream(state, stream_id);
  if (!stream) return {};
  const std::lock_guard lock(stream->lock);
  stream->closed = true;
  return {};
}

void discard_every_export_artifact(AppState& state) {
  // Out of the table at once, so a stream the new page begins is not among them.
  auto taken = state.artifact_streams.with([](auto& streams) { return std::exchange(streams, {}); });
  if (!taken || taken->empty()) return;
  // Each temporary goes once a piece still being written lets go of it, off
  // the caller's thread.
  runtime::spawn_blocking([streams = std::make_shared<decltype(taken)::value_type>(std::move(*taken))] { streams->clear(); });
}

Status remember_export_artifact(AppState& state, const fs::path& path) {
  remember_written_artifact(state, path, VORLANE_TRY(identity_of(path)));
  return {};
}

Status delete_export_artifacts(AppState& state, std::span<const std::string> paths) {
  if (paths.size() > kMaxArtifactsPerDelete) return fail("Too many artifacts to delete");
  // Works on a copy, so the folders' lock is not held during the file system calls below.
  const auto folders = VORLANE_TRY(state.output_directories.with([](const auto& set) { return set; }));
  for (const auto& path : paths) {
    std::error_code error;
    // Resolves links and "..", so the folder test judges where the file really is. A path that no
    // longer exists fails here and is skipped.
    const fs::path canonical = fs::canonical(path, error);
    if (error) continue;
    if (std::ranges::none_of(folders, [&](const fs::path& folder) { return lies_in(canonical, folder); })) continue;
    (void)state.written_artifacts.with([&](auto& written) {
      const auto known = written.find(canonical);
      if (known == written.end()) return;
      struct stat now{};
      // lstat does not follow a link put at this path since, and the device and inode must both
      // match the record. The test and the removal run under the registry's lock.
      if (::lstat(canonical.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
          static_cast<std::uint64_t>(now.st_dev) != known->second.device ||
          static_cast<std::uint64_t>(now.st_ino) != known->second.inode)
        return;  // another file stands there now: not ours to remove
      // The record goes only with the file, so a removal that failed can be asked for again.
      if (::unlink(canonical.c_str()) == 0) written.erase(known);
    });
  }
  return {};
}

}  // namespace vorlane::commands
