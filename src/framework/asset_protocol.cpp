#include "framework/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/random.h"
#include "base/text.h"

namespace vorlane::framework {
namespace {

namespace fs = std::filesystem;

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::asset_protocol"};

// RFC 9110 lets a server ignore a Range header with many ranges; past this
// many the whole file is sent instead.
constexpr std::size_t kMaxRanges = 64;

// One byte range, both ends included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// A Range header checked against a file of `size` bytes (RFC 9110 section 14).
struct RangeRequest {
  enum class Kind {
    whole,          // no header, or one to ignore (malformed, another unit, too many ranges)
    ranges,         // the satisfiable ranges, in the order asked
    unsatisfiable,  // valid, but no range overlaps the file
  };
  Kind kind = Kind::whole;
  std::vector<ByteRange> ranges;
};

// "*" and "?" never cross a "/"; "**" does.
bool glob_match(std::string_view pattern, std::string_view path) {
  while (!pattern.empty()) {
    if (pattern.starts_with("**")) {
      pattern.remove_prefix(2);
      if (pattern.empty()) return true;
      for (std::size_t i = 0; i <= path.size(); ++i)
        if (glob_match(pattern, path.substr(i))) return true;
      return false;
    }
    if (pattern.front() == '*') {
      pattern.remove_prefix(1);
      for (std::size_t i = 0; i <= path.size(); ++i) {
        if (glob_match(pattern, path.substr(i))) return true;
        if (i < path.size() && path[i] == '/') break;
      }
      return false;
    }
    if (path.empty()) return false;
    const bool matches = pattern.front() == '?' ? path.front() != '/' : pattern.front() == path.front();
    if (!matches) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  return path.empty();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Decimal digits only; a value too large for 64 bits saturates, which keeps
// its meaning (beyond any file).
std::optional<std::uint64_t> parse_position(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

bool has_parent_segment(std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

std::string content_type_of(const fs::path& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".pdf", "application/pdf"},   {".png", "image/png"},   {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"}, {".avif", "image/avif"}, {".heic", "image/heic"},
      {".heif", "image/heif"},       {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".bmp", "image/bmp"},
      {".json", "application/json"}, {".txt", "text/plain"},
  };
  const std::string extension = path.extension().string();
  for (const auto& [ext, type] : kTypes)
    if (equals_ignoring_case(extension, ext)) return std::string(type);
  return "application/octet-stream";
}

// Opens the canonical path without following any symlink on the way, so a link
// swapped in after the scope check cannot redirect the read. O_NONBLOCK keeps
// a FIFO from stalling the open; non-regular files are refused after fstat.
int open_without_symlinks(const std::string& path) {
  return open_without_links(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// The body of an answer: slices of the open file, between multipart framing
// text when several ranges were asked.
class FileBody final : public UriBodySource {
 public:
  struct Segment {
    std::string text;  // framing, when this is not a file slice
    std::uint64_t file_offset = 0;
    std::uint64_t length = 0;
    bool from_file = false;
  };

  FileBody(UniqueFd fd, std::vector<Segment> segments) : fd_(std::move(fd)), segments_(std::move(segments)) {
    for (const auto& s : segments_) {
      starts_.push_back(size_);
      size_ += s.length;
    }
  }

  std::uint64_t size() const override { return size_; }

  Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= size_ || out.empty()) return 0;
    const auto index =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    const Segment& segment = segments_[index];
    const std::uint64_t within = offset - starts_[index];
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), segment.length - within));
    if (!segment.from_file) {
      std::memcpy(out.data(), segment.text.data() + within, count);
      return count;
    }
    for (;;) {
      const ssize_t got = ::pread(fd_.get(), out.data(), count, static_cast<off_t>(segment.file_offset + within));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(os_error_text(errno));
      // The length was promised in the headers; a shorter file is an error.
      if (got == 0) return fail("The file became shorter while it was being read.");
      return static_cast<std::size_t>(got);
    }
  }

 private:
  UniqueFd fd_;
  std::vector<Segment> segments_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
};

FileBody::Segment slice(std::uint64_t first, std::uint64_t length) {
  return {.text = {}, .file_offset = first, .length = length, .from_file = true};
}

FileBody::Segment framing(std::string text) {
  const auto length = text.size();
  return {.text = std::move(text), .file_offset = 0, .length = length, .from_file = false};
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
}

class Answer {
 public:
  explicit Answer(std::string_view allowed_origin) {
    // Named origin only, never "*": no other page may read local files. The
    // exposed headers let the PDF renderer see the range answers.
    header("Access-Control-Allow-Origin", std::string(allowed_origin));
    header("Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
    header("Vary", "Origin");
    header("Cache-Control", "no-store");
    header("X-Content-Type-Options", "nosniff");
  }

  Answer& status(int code) {
    response_.status = code;
    return *this;
  }
  Answer& header(std::string name, std::string value) {
    response_.headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // Also sent as a header: the web view lists it to the page only then, and a
  // multipart answer's boundary must be readable.
  Answer& content_type(std::string type) {
    header("Content-Type", type);
    response_.content_type = std::move(type);
    return *this;
  }
  Answer& body(std::shared_ptr<const UriBodySource> stream, std::uint64_t length) {
    header("Content-Length", std::to_string(length));
    if (length > 0) response_.stream = std::move(stream);
    return *this;
  }
  UriResponse done() { return std::move(response_); }

 private:
  UriResponse response_{.status = 200, .content_type = "text/plain", .headers = {}, .body = {}, .stream = nullptr};
};

UriResponse refuse(std::string_view origin, int status) { return Answer(origin).status(status).done(); }

UriResponse not_allowed(std::string_view origin, const std::string& shown) {
  kLog.warn("asset protocol not configured to allow the path: " + shown);
  return refuse(origin, 403);
}

std::optional<std::string_view> header_of(const UriRequest& request, const std::string& name) {
  const auto it = request.headers.find(name);
  if (it == request.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

RangeRequest parse_range_header(std::string_view header, std::uint64_t size) {
  const RangeRequest whole{};
  header = trim(header);
  const auto equals = header.find('=');
  if (equals == std::string_view::npos || !equals_ignoring_case(trim(header.substr(0, equals)), "bytes")) return whole;

  RangeRequest result{.kind = RangeRequest::Kind::ranges, .ranges = {}};
  std::size_t count = 0;
  std::string_view rest = header.substr(equals + 1);
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) {
      if (++count > kMaxRanges) return whole;
      const auto dash = item.find('-');
      if (dash == std::string_view::npos) return whole;
      const std::string_view first_text = item.substr(0, dash);
      const std::string_view last_text = item.substr(dash + 1);
      if (first_text.empty()) {
        const auto suffix = parse_position(last_text);
        if (!suffix) return whole;
        if (*suffix > 0 && size > 0) result.ranges.push_back({size - std::min(*suffix, size), size - 1});
      } else {
        const auto first = parse_position(first_text);
        const auto last =
            last_text.empty() ? std::optional(std::numeric_limits<std::uint64_t>::max()) : parse_position(last_text);
        if (!first || !last || *last < *first) return whole;
        if (*first < size) result.ranges.push_back({*first, std::min(*last, size - 1)});
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (count == 0) return whole;
  if (result.ranges.empty()) return {.kind = RangeRequest::Kind::unsatisfiable, .ranges = {}};
  return result;
}

UriResponse serve_file(UniqueFd fd, const fs::path& canonical, std::uint64_t size, const UriRequest& request,
                       std::string_view origin) {
  const std::string type = content_type_of(canonical);
  Answer answer(origin);
  answer.header("Accept-Ranges", "bytes");

  if (request.method == "HEAD") return answer.content_type(type).header("Content-Length", std::to_string(size)).done();

  RangeRequest range;
  // Without validators to compare, an If-Range can never be confirmed, so
  // such a request gets the whole file as RFC 9110 asks.
  if (const auto header = header_of(request, "range"); header && !header_of(request, "if-range"))
    range = parse_range_header(*header, size);

  switch (range.kind) {
    case RangeRequest::Kind::whole: {
      auto body = std::make_shared<FileBody>(std::move(fd), std::vector{slice(0, size)});
      return answer.content_type(type).body(std::move(body), size).done();
    }
    case RangeRequest::Kind::unsatisfiable:
      return answer.status(416).header("Content-Range", "bytes */" + std::to_string(size)).body(nullptr, 0).done();
    case RangeRequest::Kind::ranges:
      break;
  }

  if (range.ranges.size() == 1) {
    const ByteRange r = range.ranges.front();
    const std::uint64_t length = r.last - r.first + 1;
    auto body = std::make_shared<FileBody>(std::move(fd), std::vector{slice(r.first, length)});
    return answer.status(206)
        .content_type(type)
        .header("Content-Range", content_range(r, size))
        .body(std::move(body), length)
        .done();
  }

  const std::string boundary = random::secure_hex(16);
  std::vector<FileBody::Segment> segments;
  for (std::size_t i = 0; i < range.ranges.size(); ++i) {
    const ByteRange r = range.ranges[i];
    segments.push_back(framing(std::string(i == 0 ? "" : "\r\n") + "--" + boundary + "\r\nContent-Type: " + type +
                               "\r\nContent-Range: " + content_range(r, size) + "\r\n\r\n"));
    segments.push_back(slice(r.first, r.last - r.first + 1));
  }
  segments.push_back(framing("\r\n--" + boundary + "--\r\n"));
  auto body = std::make_shared<FileBody>(std::move(fd), std::move(segments));
  const std::uint64_t length = body->size();
  return answer.status(206)
      .content_type("multipart/byteranges; boundary=" + boundary)
      .body(std::move(body), length)
      .done();
}

}  // namespace

void AssetScope::set_patterns(std::span<const std::string> patterns, const AssetScopeFolders& folders) {
  std::vector<Pattern> resolved;
  for (const std::string& pattern : patterns) {
    const auto variable = [&](std::string_view name) { return pattern.starts_with(std::string(name) + "/"); };
    Pattern p;
    if (variable("$APPDATA")) {
      p = {folders.app_data, pattern.substr(std::strlen("$APPDATA"))};
    } else if (variable("$APPLOCALDATA")) {
      p = {folders.app_local_data, pattern.substr(std::strlen("$APPLOCALDATA"))};
    } else if (pattern.starts_with('/')) {
      p = {{}, pattern};
    } else {
      kLog.warn("asset scope pattern ignored: " + pattern);
      continue;
    }
    if (!p.base.empty() && !p.base.is_absolute()) {
      kLog.warn("asset scope pattern ignored, its folder is not absolute: " + pattern);
      continue;
    }
    resolved.push_back(std::move(p));
  }
  std::unique_lock lock(mutex_);
  patterns_ = std::move(resolved);
}

Status AssetScope::allow_file(const fs::path& path) {
  // A file deleted since it was registered is still allowed at its path: the
  // request for it then answers 404 instead of the command failing.
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (error) return fail("Could not allow " + path.string() + " for the asset protocol: " + os_error_text(error));
  std::unique_lock lock(mutex_);
  files_.insert(canonical.string());
  return {};
}

bool AssetScope::allows(const fs::path& canonical) const {
  const std::string text = canonical.string();
  std::shared_lock lock(mutex_);
  if (files_.contains(text)) return true;
  for (const Pattern& pattern : patterns_) {
    if (pattern.base.empty()) {
      if (glob_match(pattern.rest, text)) return true;
      continue;
    }
    // Only the variable's folder is resolved: a symlink below it (say a
    // preview-cache linked elsewhere) must not carry the scope along.
    std::error_code error;
    std::string base = fs::weakly_canonical(pattern.base, error).string();
    if (error) continue;
    while (base.ends_with('/')) base.pop_back();
    if (!text.starts_with(base)) continue;
    if (glob_match(pattern.rest, std::string_view(text).substr(base.size()))) return true;
  }
  return false;
}

AssetScope& app_asset_scope() {
  static auto* scope = new AssetScope();  // never destroyed: requests may still be answered at exit
  return *scope;
}

UriResponse serve_asset_request(const AssetScope& scope, const UriRequest& request, std::string_view allowed_origin) {
  if (request.method != "GET" && request.method != "HEAD")
    return Answer(allowed_origin).status(405).header("Allow", "GET, HEAD").done();

  // No preflight ever reaches a scheme handler, so the origin is checked here.
  if (const auto origin = header_of(request, "origin"); origin && *origin != allowed_origin) {
    kLog.warn("asset protocol refused a request from the origin " + std::string(*origin));
    return refuse(allowed_origin, 403);
  }

  // The URL path is "/" followed by the file's path as one encoded component.
  std::string_view raw = request.path;
  if (raw.starts_with('/')) raw.remove_prefix(1);
  std::string path = text::percent_decode_bytes(raw);
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  const std::string shown = text::escape_controls(path);

  // Decoded first, so "%2E%2E" and "%2F" cannot hide a parent segment.
  if (has_parent_segment(path) || path.find('\0') != std::string::npos) return not_allowed(allowed_origin, shown);

  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) {
    // Whether a missing file would be in scope decides between 404 and 403,
    // so nothing is told about paths outside it.
    std::error_code weak_error;
    const fs::path resolved = fs::weakly_canonical(path, weak_error);
    if (weak_error || !scope.allows(resolved)) return not_allowed(allowed_origin, shown);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      kLog.warn("File does not exist at path: " + shown);
      return refuse(allowed_origin, 404);
    }
    kLog.warn("asset protocol could not read the path " + shown + ": " + os_error_text(error));
    return refuse(allowed_origin, 403);
  }
  if (!scope.allows(canonical)) return not_allowed(allowed_origin, shown);

  UniqueFd fd(open_without_symlinks(canonical.string()));
  if (fd.get() < 0) {
    const int open_error = errno;
    if (open_error == ELOOP) return not_allowed(allowed_origin, shown);  // a link appeared since the check
    if (open_error == ENOENT) {
      kLog.warn("File does not exist at path: " + shown);
      return refuse(allowed_origin, 404);
    }
    kLog.warn("asset protocol could not read the path " + shown + ": " + os_error_text(open_error));
    return refuse(allowed_origin, 403);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    kLog.warn("asset protocol could not read the path " + shown + ": " + os_error_text(errno));
    return refuse(allowed_origin, 403);
  }
  if (!S_ISREG(info.st_mode)) {
    kLog.warn("asset protocol serves regular files only, not the path: " + shown);
    return refuse(allowed_origin, 403);
  }
  return serve_file(std::move(fd), canonical, static_cast<std::uint64_t>(info.st_size), request, allowed_origin);
}

}  // namespace vorlane::framework
