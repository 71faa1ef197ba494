#include "framework/uri_scheme.h"

#include <atomic>
#include <cassert>

#include "base/log.h"

namespace vorlane::framework {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::assets"};

// Shared by every copy of one responder; the last copy to go answers a request
// nobody answered, so the load never hangs.
struct Once {
  explicit Once(UriResponder f) : finish(std::move(f)) {}
  ~Once() {
    if (!answered.exchange(true))
      finish({.status = 500, .content_type = "text/plain", .headers = {}, .body = {}, .stream = nullptr});
  }
  UriResponder finish;
  std::atomic<bool> answered = false;
};

}  // namespace

UriResponder answer_once(UriResponder finish) {
  auto once = std::make_shared<Once>(std::move(finish));
  return [once](UriResponse response) {
    if (once->answered.exchange(true)) {
      assert(!"a scheme request was answered twice");
      kLog.warn("dropped a second answer to one scheme request");
      return;
    }
    once->finish(std::move(response));
  };
}

}  // namespace vorlane::framework
