/*
 * Turns base64 text into a private temporary PDF registered as a source under a fresh id, and
 * later takes both away again. Preparing checks the payload before it touches the registry or the
 * disk, copies the original's descriptive fields under the lock, writes the file with the lock
 * released, then locks again to insert the record. The file's path follows from the id alone, so
 * cleanup can compute it afresh and compare it with the record. The registry in the application
 * state is all that the two commands share, and cleanup needs the id that preparing answered.
 */
#include "commands/filled_sources.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "base/random.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "commands/source_records.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::sources"};

// These commands name the broken registry without "is" and a full stop.
constexpr const char* kRegistryUnavailable = "Source registry unavailable";

std::string too_large() { return "Filled PDF exceeds maximum size of " + std::to_string(kMaxSourceMegabytes) + " MB"; }

// Strict standard base64: padding required, nothing but the alphabet.
Result<std::vector<std::uint8_t>> decode_payload(std::string_view text) {
  [[maybe_unused]] static const int ready = sodium_init();
  // Each full group of four characters gives three bytes; the extra three leave room for an
  // incomplete last group and keep the buffer non-empty for an empty text.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  const int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                                       sodium_base64_VARIANT_ORIGINAL);
  // Because an end pointer is passed, the decoder can report success after stopping early at a
  // foreign character, so the stopping point is compared with the length as well. "JVBE*" decodes
  // its first group, stops at offset 4 of 5 and is refused with that offset.
  const auto stopped = static_cast<std::size_t>((end ? end : text.data()) - text.data());
  if (status != 0 || stopped != text.size())
    return fail(stopped < text.size() ? "not standard base64 at offset " + std::to_string(stopped)
                                      : std::string("the last group of the text is incomplete"));
  out.resize(length);
  return out;
}

struct BaseSource {
  std::string file_name;
  std::string file_kind;
  std::string mime_type;
};

std::string now_modified_at() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  // The whole seconds are taken off first, so at most 999,999,999 remains and the cast to 32 bits
  // loses nothing.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
  return format_modified_at(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
}

}  // namespace

std::filesystem::path filled_copy_path(std::string_view source_id) {
  return platform::temporary_folder() / ("vorlane-filled-" + std::string(source_id) + ".pdf");
}

Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary folder is shared: the copy is never readable by others, not
  // even for a moment, and a name planted there (a file or a link) is refused.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!fd.valid()) return fail(os_error_text(errno));
  // The error number comes in by value because closing and unlinking may overwrite errno before
  // the text is made.
  const auto failed = [&](int error) -> Status {
    fd.reset();
    ::unlink(path.c_str());
    return fail(os_error_text(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return failed(errno);
    // A write may take fewer bytes than asked, so the next round resumes after the bytes already
    // taken.
    done += static_cast<std::size_t>(wrote);
  }
  // Closed by hand because some file systems report a failed write only here. Both outcomes then
  // release the descriptor from its wrapper, so the same number is not closed twice.
  if (::close(fd.get()) != 0) {
    const int error = errno;
    (void)fd.release();
    ::unlink(path.c_str());
    return fail(os_error_text(error));
  }
  (void)fd.release();
  return {};
}

Result<std::string> prepare_filled_source(AppState& state, std::string_view data_base64,
                                          std::string_view original_source_id) {
  // Tested on the text's length, so an oversized payload is refused before a decoding buffer is
  // allocated.
  if (data_base64.size() > kMaxFilledBase64Chars) return fail(too_large());
  auto decoded = decode_payload(data_base64);
  if (!decoded) return fail("Invalid filled-source payload: " + decoded.error());
  const std::vector<std::uint8_t> bytes = std::move(*decoded);
  // The text limit is rounded up to a whole group: 699,050,668 characters without padding give
  // 524,288,001 bytes, one more than the size it was computed from. The decoded size therefore
  // needs its own test.
  if (bytes.size() > kMaxSourceBytes) return fail(too_large());
  static constexpr std::string_view kMagic = "%PDF-";
  if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return fail("Payload is not a valid PDF file.");

  BaseSource base;
  {
    // The record pointer is used only while the lock is held, so the fields needed later are
    // copied out and the slow file write runs without blocking other users of the registry.
    auto registry = state.source_registry.lock();
    if (!registry) return fail(kRegistryUnavailable);
    const auto* record = (*registry)->find(original_source_id);
    if (!record) return fail("Source '" + std::string(original_source_id) + "' not found");
    base = {record->file_name, record->file_kind, record->mime_type};
  }

  const std::string id = random::uuid_v4();
  const auto path = filled_copy_path(id);
  const std::string path_text = path.string();
  // The record keeps the path as text, so one that would not survive as UTF-8 is refused before
  // any file exists.
  if (text::to_valid_utf8(path_text) != path_text) return fail("Temp path is not valid UTF-8");
  if (auto written = write_private_file(path, bytes); !written)
    return fail("Failed to write temp filled PDF: " + written.error());

  // From here on a failure takes the copy away again: nothing is left behind.
  const auto undo = [&](std::string message) -> Result<std::string> {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(std::move(message));
  };
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return undo("Failed to stat temp filled PDF: " + os_error_text(errno));

  RegisteredSourceRecord record{.source_id = id,
                                .file_name = std::move(base.file_name),
                                .file_path = path_text,
                                .file_kind = std::move(base.file_kind),
                                .mime_type = std::move(base.mime_type),
                                .modified_at = now_modified_at(),
                                .size_bytes = static_cast<std::uint64_t>(info.st_size),
                                .image_format = std::nullopt};
  // The original may have left the registry since the first lock; the copy is registered all the
  // same, as it needs only the copied fields. The exempt mark matters later: cleanup ignores
  // entries without it.
  auto registry = state.source_registry.lock();
  if (!registry) return undo(kRegistryUnavailable);
  (*registry)->insert(std::move(record), Eviction::exempt);
  return id;
}

Status cleanup_filled_source(AppState& state, std::string_view temp_source_id) {
  std::string path;
  {
    auto registry = state.source_registry.lock();
    if (!registry) return fail(kRegistryUnavailable);
    // An unknown id or an ordinary source counts as success and nothing is deleted, so cleaning up
    // the same id twice does no harm.
    const auto* record = (*registry)->find(temp_source_id);
    // Only copies this process made: exempt entries at their own temporary name.
    if (!record || !(*registry)->is_exempt(temp_source_id) || record->file_path != filled_copy_path(temp_source_id).string())
      return {};
    // Copied before the removal, which ends the record's life; the file is then deleted outside
    // the lock.
    path = record->file_path;
    (*registry)->remove(temp_source_id);
  }
  // The entry is already gone at this point, so a failed deletion is only logged and the caller
  // still gets success.
  if (::unlink(path.c_str()) != 0)
    kLog.warn("cleanup_filled_source: failed to delete temp file " + text::to_valid_utf8(path) + ": " + os_error_text(errno));
  return {};
}

}  // namespace vorlane::commands
