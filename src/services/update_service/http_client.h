#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

// The update service's one HTTP client: GET over https only, one libcurl
// handle per call, always verifying the peer and its host name.
namespace vorlane::update_service {

// The largest update archive the program accepts.
inline constexpr std::uint64_t kMaxUpdateArchiveBytes = 512ull * 1024 * 1024;

struct HttpResponse {
  long status_code = 0;
  std::string status;                     // "404 Not Found"
  std::optional<std::uint64_t> declared;  // Content-Length, none when not given
};

// Called once per received piece with the declared length (none when unknown);
// an error stops the transfer and becomes the call's failure.
using PieceHandler = std::function<Status(std::span<const std::uint8_t> piece, std::optional<std::uint64_t> declared)>;

struct HttpGet {
  std::string url;
  std::chrono::milliseconds time_limit{0};  // the whole exchange; 0: none
  std::string user_agent;
  std::optional<std::filesystem::path> ca_file;  // none: the system's CAs
  std::optional<std::uint64_t> max_bytes;        // refused when declared above, stopped when read past
  PieceHandler on_piece;
  // When set, a response whose status is not a success is answered as soon as
  // its headers arrive: its body never reaches `on_piece`.
  bool success_body_only = false;
};

// The status code with its standard reason phrase ("404 Not Found").
std::string status_text(long code);

// "Update archive exceeds maximum size of 512 MB" for the product's cap.
std::string size_cap_text(std::uint64_t max_bytes);

// Runs the request on the blocking pool and waits for it. Follows at most 10
// redirects, every hop https; sends no Accept-Encoding. Any status code is an
// answer; only transport failures, refusals and the size cap fail.
Result<HttpResponse> http_get(const HttpGet& request);

}  // namespace vorlane::update_service
