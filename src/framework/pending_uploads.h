#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/invocation.h"
#include "framework/uri_scheme.h"

// Large payloads of the bridge. An invocation whose "dataBase64" text is long
// arrives without it and waits here; the page then sends the text as the body
// of one POST to the URL of that invocation, and the command runs with the
// arguments it would have had.
namespace vorlane::framework {

inline constexpr const char* kUploadPath = "/__vorlane/upload/";
inline constexpr std::string_view kUploadSecretHeader = "x-vorlane-secret";
// Raw payloads come in parts: every part but the last carries this header and
// is answered with the URL of the next; each carries the payload's length.
inline constexpr std::string_view kUploadMorePartsHeader = "x-vorlane-more-parts";
inline constexpr std::string_view kUploadTotalHeader = "x-vorlane-payload-length";
// The longest text an upload keeps: one more character than any command takes,
// so a longer body still meets the command's own size message.
inline constexpr std::size_t kMaxUploadChars = 699'050'669;

class PendingUploads {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kLifetime = std::chrono::seconds(60);
  static constexpr std::size_t kMaxPending = 64;

  explicit PendingUploads(Clock::duration lifetime = kLifetime) : lifetime_(lifetime) {}

  // Holds the invocation until its body arrives; answers the URL's token. The
  // oldest waiting invocation goes when too many wait.
  std::string add(Invocation invocation, Clock::time_point now = Clock::now());

  // The invocation a POST delivers, taken once: only a POST, only from
  // `allowed_origin`, only with the page's secret, only for a token that is
  // waiting. Otherwise the status to refuse the request with (405, 403, 404).
  std::expected<Invocation, int> claim(const UriRequest& request, std::string_view allowed_origin,
                                       std::string_view secret, Clock::time_point now = Clock::now());

  void sweep(Clock::time_point now = Clock::now());
  void clear();
  std::size_t count() const;

 private:
  struct Waiting {
    Invocation invocation;
    Clock::time_point expires;
  };
  void sweep_locked(Clock::time_point now);

  const Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, Waiting, std::less<>> waiting_;
};

}  // namespace vorlane::framework
