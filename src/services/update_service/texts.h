#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every text the update service shows or stores: status messages, command
// errors, file names, and the version, date and percent texts.
namespace vorlane::update_service {

namespace message {
inline constexpr std::string_view kIdle = "Idle.";
inline constexpr std::string_view kChecking = "Checking for updates…";
inline constexpr std::string_view kUpToDate = "Vorlane is up to date.";
std::string unavailable(std::string_view reason);       // "Auto-updates are unavailable: {}"
std::string check_failed(std::string_view reason);      // "Update check failed: {}"
std::string available(std::string_view version);        // "Update {} available."
std::string downloaded(std::string_view version);       // "{} downloaded. Restart to install."
std::string downloading(std::string_view version);      // "Downloading {}…"
// "Downloading {} ({}%)": the percent rounded to a whole number, a half to even.
std::string download_progress(std::string_view version, double percent);
}  // namespace message

namespace error {
inline constexpr std::string_view kNoUpdateToDownload = "No update is available. Run check_updates first.";
inline constexpr std::string_view kNoUpdateToInstall = "No pending update available. Run check_updates first.";
inline constexpr std::string_view kNotDownloaded = "No downloaded update. Call download_update first.";
std::string download_status(std::string_view status);   // "Download request failed with status: {}"
std::string cache_write_failed(std::string_view reason); // "Could not cache update download: {}"
std::string install_failed(std::string_view reason);     // "Update install failed: {}"
}  // namespace error

inline constexpr std::string_view kPendingArchiveFile = "vorlane-pending-update.tar.gz";
inline constexpr std::string_view kPendingVersionFile = "vorlane-pending-update.version";

// "Vorlane {}" with the release's version.
std::string release_name(std::string_view version);

// An RFC 3339 date-time as published, in its own offset.
struct DateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
};

// Strict RFC 3339 ("2024-12-24T18:30:00.250+01:00", "…Z"); nothing else.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "2024-12-24 18:30:00.25 +01:00:00": hour without a leading zero, the
// fraction without trailing zeros (at least one digit), the offset to seconds.
std::string release_date_text(const DateTime& date);

// "2025-03-01T09:05:07.123Z": UTC with exactly three fraction digits.
std::string checked_at_text(std::chrono::system_clock::time_point when);

}  // namespace vorlane::update_service
