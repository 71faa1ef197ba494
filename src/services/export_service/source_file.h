#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlane::export_service {

// A source PDF for the object library, read with pread through one window of
// up to kWindowSize bytes. The library's own file source seeks and reads the
// file a few kilobytes at a time, which costs more than copying the data;
// reads of a window or more go straight to the caller's memory. The library
// also jumps from object to object reading a few bytes at each, so a window
// filled after a jump is small and grows while reading goes on from its end
// or from a little past it.
class SourceFileInput final : public InputSource {
 public:
  static constexpr std::size_t kWindowSize = 131'072;
  static constexpr std::size_t kFirstWindowSize = 4'096;

  static Result<std::shared_ptr<SourceFileInput>> open(const std::filesystem::path& path);

  SourceFileInput(const SourceFileInput&) = delete;
  SourceFileInput& operator=(const SourceFileInput&) = delete;
  ~SourceFileInput() override;

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  size_t read(char* into, size_t length) override;
  void unreadCh(char ch) override;

  // The open file, for copies of its bytes that need not pass through here.
  int fd() const { return fd_; }
  // Its length as it was opened.
  qpdf_offset_t size() const { return size_; }
  // Reads at `offset` into `into` until `length` bytes or the end of the file,
  // leaving the position as it is.
  size_t read_at(qpdf_offset_t offset, char* into, size_t length);

 private:
  SourceFileInput(std::string name, int fd, qpdf_offset_t size) : name_(std::move(name)), fd_(fd), size_(size) {}

  std::string name_;
  int fd_ = -1;
  qpdf_offset_t size_ = 0;
  qpdf_offset_t position_ = 0;
  std::unique_ptr<char[]> window_;
  qpdf_offset_t window_start_ = 0;
  std::size_t window_length_ = 0;
};

// The words a source PDF that cannot be used is told in, each naming the file
// by its name; what the object library said goes to the log instead.
std::string source_file_name(const std::filesystem::path& path);
std::string damaged_pdf_text(std::string_view name);
std::string locked_pdf_text(std::string_view name);
std::string unreadable_file_text(std::string_view name, std::string_view system_text);
std::string oversized_pdf_text(std::string_view name);

// Parses `input` into `pdf`, decrypting with the empty user password. A file
// that needs a password to open fails with locked_pdf_text, any other failure
// with damaged_pdf_text.
Status parse_source_pdf(QPDF& pdf, const std::shared_ptr<InputSource>& input, std::string_view name);

// The same for the file at `path`, opened as SourceFileInput::open does; a
// file that cannot be read fails with unreadable_file_text, one longer than
// `max_bytes` (when given) with oversized_pdf_text before it is parsed.
Result<std::shared_ptr<SourceFileInput>> open_source_pdf(QPDF& pdf, const std::filesystem::path& path,
                                                         std::optional<std::uint64_t> max_bytes = std::nullopt);

// Tells a failure met on a parsed source afterwards (walking its pages, say):
// logged, and answered as damaged_pdf_text.
std::string damaged_pdf_failure(std::string_view name, std::string_view library_text);

// `offset` + `length` when the sum is an offset at all.
std::optional<qpdf_offset_t> offset_after(qpdf_offset_t offset, std::uint64_t length);

}  // namespace vorlane::export_service
