/*
 * Fetches the channel's manifest and compares its version with the running one, giving an answer
 * even when the fetch or the reading fails. check_latest_version gathers the body through http_get
 * and passes it to read_latest_version, which alone sets `checked`. A failed request becomes an
 * empty body, so it takes the same path as an unreadable manifest.
 */
#include "services/update_service/latest_check.h"

#include <chrono>

#include "base/log.h"
#include "framework/json.h"
#include "services/update_service/http_client.h"
#include "services/update_service/semver.h"

namespace vorlane::update_service {
namespace {
constexpr log::Channel kLog{"vorlane_desktop_lib::services::update_service"};
}  // namespace

std::string download_url(const PackageConfigInner& config) {
  if (config.downloads_url) return *config.downloads_url;
  if (config.website_url) return *config.website_url;
  return std::string(DEFAULT_WEBSITE_URL);
}

// The base is joined as it stands, so it should come without a trailing slash: base "B" and
// channel "stable" give "B/stable/latest.json".
std::string latest_manifest_url(std::string_view base, std::string_view channel) {
  std::string url(base);
  url.append("/").append(channel).append("/latest.json");
  return url;
}

LatestVersionInfo read_latest_version(std::string_view body, std::string current_version, std::string download_url) {
  LatestVersionInfo info{.current_version = std::move(current_version), .download_url = std::move(download_url)};
  const Json manifest = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A parse error yields a discarded value, which is not an object either. This and the next early
  // returns leave `checked` false and `latest_version` none.
  if (!manifest.is_object()) return info;
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return info;
  std::string latest = clean_version_text(version->get<std::string>());
  if (latest.empty()) return info;

  // Read from `info` because the parameter has been moved from. If either version is not semantic,
  // no update is announced, but the manifest's text is still reported as checked.
  const auto running = parse_semver(info.current_version);
  const auto candidate = parse_semver(latest);
  info.update_available = running && candidate && is_newer(*candidate, *running);
  info.latest_version = std::move(latest);
  info.checked = true;
  return info;
}

LatestVersionInfo check_latest_version(const UpdateConfig& update, const PackageConfigInner& config,
                                       std::string current_version) {
  std::string fallback = download_url(config);
  if (!update.latest_base) return {.current_version = std::move(current_version), .download_url = std::move(fallback)};

  // The status code is not examined: any body with a usable version counts.
  std::string body;
  const auto response = http_get({.url = latest_manifest_url(*update.latest_base, config.update_channel),
                                  .time_limit = std::chrono::seconds(10),
                                  .user_agent = std::string(kLatestVersionUserAgent),
                                  .ca_file = update.ca_file,
                                  .max_bytes = std::nullopt,
                                  .on_piece = [&body](std::span<const std::uint8_t> piece, auto) -> Status {
                                    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                                    return {};
                                  }});
  if (!response) {
    // The answer says only "not checked"; the log keeps why.
    kLog.warn("the latest version check failed: " + response.error());
    // Pieces received before the failure are dropped, so a partial body is never read as an
    // answer.
    body.clear();
  }
  return read_latest_version(body, std::move(current_version), std::move(fallback));
}

}  // namespace vorlane::update_service
