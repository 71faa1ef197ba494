#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vorlane::framework {

struct UriRequest {
  std::string uri;
  std::string path;  // as it appears in the URL, still percent-encoded
  std::string method;
  std::map<std::string, std::string> headers;  // names in lower case
};

// A body read piece by piece as the web view asks for it, so a large file is
// never held in memory whole. Reads may come from any thread.
class UriBodySource {
 public:
  virtual ~UriBodySource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to `out.size()` bytes starting `offset` bytes into the body;
  // answers how many, 0 only at the end.
  virtual Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // The whole body when it already sits in memory that lives as long as the
  // source, so the shell can hand it over without copying or reading pieces.
  virtual std::optional<std::span<const std::uint8_t>> memory() const { return std::nullopt; }
};

// Bytes already in memory as a body; `owner` keeps them alive as long as the
// body is read.
std::shared_ptr<const UriBodySource> memory_body(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
std::shared_ptr<const UriBodySource> memory_body(std::vector<std::uint8_t> bytes);

struct UriResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  std::shared_ptr<const UriBodySource> stream = nullptr;  // when set, the body is read from it instead
};

// Answers one request exactly once, from any thread.
using UriResponder = std::function<void(UriResponse)>;
class AppHandle;
// Called on the main thread for each request; the handler reaches the shared
// state through the shell, as command bodies do, and must not block.
using UriSchemeHandler = std::function<void(AppHandle&, const UriRequest&, UriResponder)>;

// `finish` behind the exactly-once guard a handler's responder needs: a second
// answer is dropped, and a responder released unanswered answers 500.
UriResponder answer_once(UriResponder finish);

}  // namespace vorlane::framework
