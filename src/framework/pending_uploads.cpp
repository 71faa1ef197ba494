/*
 * Keeps invocations in a mutex-guarded map under random tokens until a matching request claims
 * them or they expire. Adding and claiming both sweep expired entries first, under the same lock,
 * so no timer is needed for correctness.
 */
#include "framework/pending_uploads.h"

#include <algorithm>

#include "base/random.h"

namespace vorlane::framework {

std::string PendingUploads::add(Invocation invocation, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  if (waiting_.size() >= kMaxPending) {
    // All entries share one lifetime, so the earliest expiry marks the oldest. Sweeping first
    // means a live entry goes only when 64 unexpired ones remain.
    const auto oldest = std::ranges::min_element(waiting_, {}, [](const auto& entry) { return entry.second.expires; });
    waiting_.erase(oldest);
  }
  std::string token = random::secure_hex(32);
  waiting_.emplace(token, Waiting{std::move(invocation), now + lifetime_});
  return token;
}

std::expected<Invocation, int> PendingUploads::claim(const UriRequest& request, std::string_view allowed_origin,
                                                     std::string_view secret, Clock::time_point now) {
  if (request.method != "POST") return std::unexpected(405);
  // WebKit sends no Origin on the page's own same-origin POST; one that is
  // present must be ours. The per-load secret is what proves the sender.
  const auto origin = request.headers.find("origin");
  if (origin != request.headers.end() && origin->second != allowed_origin) return std::unexpected(403);
  const auto given = request.headers.find(std::string(kUploadSecretHeader));
  // An empty expected secret refuses everything; otherwise an empty header would match it.
  if (secret.empty() || given == request.headers.end() || given->second != secret) return std::unexpected(403);
  if (!request.path.starts_with(kUploadPath)) return std::unexpected(404);
  const std::string_view token = std::string_view(request.path).substr(std::string_view(kUploadPath).size());

  std::lock_guard lock(mutex_);
  // Sweep before the lookup, so an expired token answers 404 like an unknown one.
  sweep_locked(now);
  const auto it = waiting_.find(token);
  if (it == waiting_.end()) return std::unexpected(404);
  // Moved out and erased under one lock: of two requests with the same token, only one gets the
  // invocation.
  Invocation invocation = std::move(it->second.invocation);
  waiting_.erase(it);
  return invocation;
}

void PendingUploads::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
}

void PendingUploads::sweep_locked(Clock::time_point now) {
  std::erase_if(waiting_, [&](const auto& entry) { return entry.second.expires <= now; });
}

void PendingUploads::clear() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

std::size_t PendingUploads::count() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace vorlane::framework
