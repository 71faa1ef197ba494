/*
 * Turns a registered path into bytes, either streamed or held whole. Both ways start in
 * open_file_checked, which opens once and then tests the open descriptor, so the checks and the
 * later reads concern the same file. FileBody keeps that descriptor and answers ranges on demand,
 * while read_file_checked fills a vector under a process-wide limit on simultaneous whole reads.
 * The command for bytes goes from id to path to open file to body; the viewer command answers from
 * the registry record without touching the disk.
 */
#include "commands/source_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <semaphore>
#include <system_error>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "commands/source_records.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

// Each whole-file read may hold 500 MB; more than this many at once would
// only trade throughput for memory.
constexpr std::ptrdiff_t kWholeReadsInFlight = 4;

// The semaphore is a function-local static, so it is built on first use, safely across threads,
// and every caller shares the same four slots.
std::counting_semaphore<>& whole_read_slots() {
  static std::counting_semaphore<> slots(kWholeReadsInFlight);
  return slots;
}

// Ties one slot to a scope: the constructor waits until one is free and the destructor gives it
// back on every way out. A copy would release a slot it never acquired, hence the deleted copies.
struct WholeReadSlot {
  WholeReadSlot() { whole_read_slots().acquire(); }
  ~WholeReadSlot() { whole_read_slots().release(); }
  WholeReadSlot(const WholeReadSlot&) = delete;
  WholeReadSlot& operator=(const WholeReadSlot&) = delete;
};

std::string file_too_large() { return "File exceeds maximum size of " + std::to_string(kMaxSourceMegabytes) + " MB"; }

// Reads at an explicit offset, so the descriptor's own position is neither used nor moved. The
// answer may be less than `count`, and 0 means end of file; callers handle both. A read
// interrupted by a signal is tried again.
Result<std::size_t> pread_some(int fd, std::uint8_t* out, std::size_t count, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

class FileBody final : public framework::UriBodySource {
 public:
  explicit FileBody(CheckedFile file) : file_(std::move(file)) {}

  std::uint64_t size() const override { return file_.size; }

  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= file_.size || out.empty()) return 0;
    // Clamps to the size taken at opening: with a size of 1000, a request for 300 bytes at offset
    // 900 reads 100. The test above keeps this subtraction from wrapping below zero.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), file_.size - offset));
    const auto got = VORLANE_TRY(pread_some(file_.fd.get(), out.data(), count, offset));
    // The length went out in the headers; a file that shrank cannot keep it.
    if (got == 0) return fail("The file became shorter while it was being read.");
    return got;
  }

 private:
  CheckedFile file_;
};

}  // namespace

Result<CheckedFile> open_file_checked(const std::string& path) {
  // The registered path is canonical: opened without following links, a link
  // swapped in since registration reads as the file being gone.
  UniqueFd fd(open_registered_source(path));
  if (!fd.valid()) {
    // errno is copied at once, because later calls may overwrite it before the message is built.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return fail("Invalid registered source: " + os_error_text(error));
    return fail(os_error_text(error));
  }
  struct stat info {};
  // Asks the descriptor rather than the path, so a file renamed over the path after opening cannot
  // be measured in place of the one being read.
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Registered source is not a file.");
  // A file of exactly kMaxSourceBytes passes; one byte more is refused.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSourceBytes) return fail(file_too_large());
  return CheckedFile{.fd = std::move(fd), .size = static_cast<std::uint64_t>(info.st_size)};
}

Result<std::vector<std::uint8_t>> read_file_checked(const std::string& path) {
  // Taken before the file is opened, so a caller waiting for its turn holds neither a descriptor
  // nor a buffer.
  const WholeReadSlot slot;
  const CheckedFile file = VORLANE_TRY(open_file_checked(path));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
  std::size_t done = 0;
  // One read may return less than asked, so `done` serves both as the place in the buffer and as
  // the file offset until the buffer is full.
  while (done < bytes.size()) {
    const auto got = VORLANE_TRY(pread_some(file.fd.get(), bytes.data() + done, bytes.size() - done, done));
    if (got == 0) break;  // shorter than it was a moment ago: what is there
    done += got;
  }
  // Drops the zero bytes left at the end when the file ended early; otherwise the length does not
  // change.
  bytes.resize(done);
  return bytes;
}

std::shared_ptr<const framework::UriBodySource> file_body(CheckedFile file) {
  return std::make_shared<FileBody>(std::move(file));
}

Result<std::shared_ptr<const framework::UriBodySource>> read_source_bytes(AppState& state, std::string_view source_id) {
  const std::string path = VORLANE_TRY(lookup_registered_source(state, source_id));
  return file_body(VORLANE_TRY(open_file_checked(path)));
}

Result<Json> get_viewer_file(AppState& state, std::string_view source_id) {
  return state.source_registry.with([&](SourceRegistry& registry) -> Result<Json> {
    const auto* record = registry.find(source_id);
    if (!record) return fail("Source not found: " + std::string(source_id));
    Json out = Json::object();
    out["source_id"] = record->source_id;
    out["file_name"] = record->file_name;
    out["size_bytes"] = record->size_bytes;
    out["modified_at"] = record->modified_at;
    return out;
  });
}

}  // namespace vorlane::commands
