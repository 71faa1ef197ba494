#include "commands/print.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "base/base64.h"
#include "base/log.h"
#include "base/make_folders.h"
#include "base/os_error.h"
#include "base/random.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::print"};

constexpr std::string_view kTooLarge = "Print document exceeds maximum size of 500 MB";
// Decoded bytes per write: the text is never decoded whole.
constexpr std::size_t kDecodeChunkBytes = 768 * 1'024;

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Created or truncated, then filled from the checked text.
Status write_staged_file(const fs::path& file, std::string_view data_base64) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = base64::decode_checked(data_base64, kDecodeChunkBytes,
                                          [fd](std::string_view bytes) { return write_all(fd, bytes); });
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  return written;
}

std::chrono::system_clock::time_point modified_at(const struct stat& entry) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(entry.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(entry.st_mtim.tv_nsec)));
}

}  // namespace

Result<std::uint64_t> check_print_payload(std::string_view data_base64) {
  if (data_base64.size() > kMaxPrintBase64) return fail(std::string(kTooLarge));
  const auto size = base64::check(data_base64);
  if (!size) return fail("Invalid print payload: " + size.error());
  if (*size == 0) return fail("There is nothing to print.");
  if (*size > kMaxPrintBytes) return fail(std::string(kTooLarge));
  return *size;
}

fs::path print_staging_folder() { return platform::app_cache_folder() / "print"; }

void prune_staging_folder(const fs::path& folder, std::chrono::system_clock::time_point now) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  const int folder_fd = ::dirfd(listing);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;  // the end, or a listing error: pruning stops either way
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat own{};
    if (::fstatat(folder_fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto modified = modified_at(own);
    if (modified > now) continue;
    if (now - modified <= std::chrono::seconds(kStagedFileLifetimeSeconds)) continue;
    // Unlinks a link itself, never its target; a folder refuses, and stays.
    (void)::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

Result<std::size_t> print_pdf(framework::AppHandle& app, const std::string& data_base64,
                              const framework::PrintRequest& request, const MainPoster& post_to_main) {
  VORLANE_TRY(check_print_payload(data_base64));
  // The folder resolver always answers (the password database is its fallback),
  // so there is no "unknown path" case here.
  const fs::path folder = print_staging_folder();
  VORLANE_TRY(make_folders(folder));
  prune_staging_folder(folder, std::chrono::system_clock::now());

  const fs::path file = folder / ("print-" + random::uuid_v4() + ".pdf");
  if (auto staged = write_staged_file(file, data_base64); !staged)
    return fail("Failed to stage print file: " + staged.error());

  // A one-shot channel: the job owns the only sending end, so a job dropped
  // without running breaks the promise instead of leaving this wait hanging.
  auto answer = std::make_shared<std::promise<Result<std::size_t>>>();
  std::future<Result<std::size_t>> printed = answer->get_future();
  post_to_main([&app, path = file.string(), request, answer = std::move(answer)] {
    answer->set_value(print_pdf_on_main_thread(app, path, request));
  });
  try {
    // Waits for the user, by design, for as long as the print dialog is open.
    return printed.get();
  } catch (const std::future_error&) {
    return fail("receiving on a closed channel");
  }
}

Result<std::size_t> print_pdf_on_main_thread(framework::AppHandle& app, const std::string& path,
                                             const framework::PrintRequest& request) {
  Result<std::size_t> printed = app.print_pdf_file(path, request);
  if (!printed) kLog.error("Native print failed: " + printed.error());
  return printed;
}

}  // namespace vorlane::commands
