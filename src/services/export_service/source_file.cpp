/*
 * Opens a source PDF, refuses one that is too long, and has qpdf parse it through a buffering
 * input source, with failures turned into sentences that name the file. Reading and seeking share
 * position_: seek() just moves it, and the next read() finds out whether the window still covers
 * it. read_at() works by absolute offset and changes neither position nor window. The input source
 * throws its read errors, since qpdf is its caller, and parse_source_pdf() turns what reaches it
 * into a Status.
 */
#include "services/export_service/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/log.h"
#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/text.h"

namespace vorlane::export_service {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::services::export_service"};

std::string quoted(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

}  // namespace

std::optional<qpdf_offset_t> offset_after(qpdf_offset_t offset, std::uint64_t length) {
  // Subtracting from the largest offset keeps the test itself from overflowing: 10 below the
  // largest, a length of 10 is accepted and 11 is not.
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<qpdf_offset_t>::max());
  if (offset < 0 || length > kLargest - static_cast<std::uint64_t>(offset)) return std::nullopt;
  return offset + static_cast<qpdf_offset_t>(length);
}

std::string source_file_name(const std::filesystem::path& path) { return text::to_valid_utf8(path.filename().native()); }

std::string damaged_pdf_text(std::string_view name) {
  return quoted(name) + " can't be opened: it is damaged or not a PDF.";
}

std::string locked_pdf_text(std::string_view name) {
  return "PDF source \"" + std::string(name) + "\" is password-protected.";
}

std::string unreadable_file_text(std::string_view name, std::string_view system_text) {
  return quoted(name) + " can't be opened: " + std::string(system_text);
}

std::string oversized_pdf_text(std::string_view name) {
  return unreadable_file_text(name, "PDF exceeds maximum size of 500 MB");
}

std::string damaged_pdf_failure(std::string_view name, std::string_view library_text) {
  kLog.warn(quoted(name) + " is damaged or not a PDF: " + std::string(library_text));
  return damaged_pdf_text(name);
}

Status parse_source_pdf(QPDF& pdf, const std::shared_ptr<InputSource>& input, std::string_view name) {
  try {
    // Set before parsing, which can already raise warnings that qpdf would print.
    pdf.setSuppressWarnings(true);
    pdf.processInputSource(input);
    return {};
  } catch (const QPDFExc& e) {
    // Neither the empty user password nor an empty owner password opens it.
    if (e.getErrorCode() == qpdf_e_password) return fail(locked_pdf_text(name));
    return fail(damaged_pdf_failure(name, e.what()));
  } catch (const std::exception& e) {
    // read_at() and seek() throw std::runtime_error, so a read error that gets out of qpdf is told
    // as damage too. QPDFExc derives from the same class and has to be caught first.
    return fail(damaged_pdf_failure(name, e.what()));
  }
}

Result<std::shared_ptr<SourceFileInput>> open_source_pdf(QPDF& pdf, const std::filesystem::path& path,
                                                         std::optional<std::uint64_t> max_bytes) {
  const std::string name = source_file_name(path);
  auto input = SourceFileInput::open(path);
  if (!input) return fail(unreadable_file_text(name, input.error()));
  // The size comes from fstat, so an oversized file is refused before qpdf reads any of it;
  // exactly *max_bytes still passes.
  if (max_bytes && static_cast<std::uint64_t>((*input)->size()) > *max_bytes) return fail(oversized_pdf_text(name));
  VORLANE_TRY(parse_source_pdf(pdf, *input, name));
  // qpdf keeps its own share of the input, so `pdf` can go on reading objects after the caller
  // drops this one.
  return *input;
}

Result<std::shared_ptr<SourceFileInput>> SourceFileInput::open(const std::filesystem::path& path) {
  const int fd = open_registered_source(path.native());
  if (fd < 0) return fail(os_error_text(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Kept because close() may change errno before the text is made.
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  // A fifo or device planted in its place would be read as if it were the file.
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail("Registered source is not a file.");
  }
  // The constructor is private, which rules out make_shared. From here on the object owns the
  // descriptor.
  return std::shared_ptr<SourceFileInput>(
      new SourceFileInput(text::to_valid_utf8(path.native()), fd, static_cast<qpdf_offset_t>(status.st_size)));
}

SourceFileInput::~SourceFileInput() { ::close(fd_); }

size_t SourceFileInput::read_at(qpdf_offset_t offset, char* into, size_t length) {
  size_t done = 0;
  while (done < length) {
    const auto at = offset_after(offset, done);
    if (!at) throw std::runtime_error(name_ + ": read outside the file");
    // Nothing lies past the end (as the file was opened), however far past.
    if (*at >= size_) break;
    const ssize_t got = ::pread(fd_, into + done, length - done, static_cast<off_t>(*at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(name_ + ": " + os_error_text(errno));
    // The file is now shorter than when it was opened; the caller gets a short count.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t SourceFileInput::read(char* into, size_t length) {
  // qpdf asks for this through getLastOffset(): where the latest read began, even one that gave
  // nothing.
  last_offset = position_;
  // A large read goes past the window, which stays valid for its own range of the file.
  if (length >= kWindowSize) {
    const size_t got = read_at(position_, into, length);
    position_ += static_cast<qpdf_offset_t>(got);
    return got;
  }
  size_t done = 0;
  while (done < length) {
    const bool in_window = position_ >= window_start_ &&
                           position_ < window_start_ + static_cast<qpdf_offset_t>(window_length_);
    if (!in_window) {
      if (position_ >= size_) break;
      if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindowSize);
      // Reading on from the window's end, or a little past it (the next
      // object's data after its dictionary), grows the window.
      const qpdf_offset_t window_end = window_start_ + static_cast<qpdf_offset_t>(window_length_);
      const bool goes_on = window_length_ > 0 && position_ >= window_end &&
                           position_ - window_end <= static_cast<qpdf_offset_t>(window_length_);
      // Straight reading fills 4096 bytes, then 8192, and so on up to 131072; a jump starts again
      // at 4096.
      const size_t size = goes_on ? std::min(kWindowSize, 2 * window_length_) : kFirstWindowSize;
      window_start_ = position_;
      // A request longer than the chosen size is fetched in one fill. It fits the buffer because
      // `length` is below kWindowSize here.
      window_length_ = read_at(position_, window_.get(), std::max(size, length - done));
      if (window_length_ == 0) break;
    }
    const auto from = static_cast<size_t>(position_ - window_start_);
    // With a window over 0 to 4096 and the position at 4090, a read of 100 takes 6 bytes here and
    // 94 from the next window.
    const size_t take = std::min(length - done, window_length_ - from);
    std::memcpy(into + done, window_.get() + from, take);
    done += take;
    position_ += static_cast<qpdf_offset_t>(take);
  }
  return done;
}

void SourceFileInput::seek(qpdf_offset_t offset, int whence) {
  // Any `whence` but SEEK_CUR and SEEK_END counts from the start. A target past the end is
  // accepted, and reads there give 0 bytes.
  qpdf_offset_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  if (whence == SEEK_END) base = size_;
  // Offsets come from the file (a stream's /Length, say) and may be anything.
  qpdf_offset_t target = 0;
  if (__builtin_add_overflow(base, offset, &target)) throw std::runtime_error(name_ + ": seek outside the file");
  if (target < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
  position_ = target;
}

void SourceFileInput::unreadCh(char) {
  if (position_ > 0) --position_;
}

// Finds the next CR or LF from the current position, skips it and every CR or
// LF that follows, and answers where it was (the end of the file when there is none).
qpdf_offset_t SourceFileInput::findAndSkipNextEOL() {
  char ch = 0;
  while (read(&ch, 1) == 1) {
    if (ch != '\r' && ch != '\n') continue;
    // read() has already moved past `ch`. For "ab\r\n\ncd" read from 0, the answer is 2 and the
    // position ends at 5, on the 'c'.
    const qpdf_offset_t found = position_ - 1;
    while (read(&ch, 1) == 1) {
      if (ch != '\r' && ch != '\n') {
        unreadCh(ch);
        break;
      }
    }
    return found;
  }
  return position_;
}

}  // namespace vorlane::export_service
