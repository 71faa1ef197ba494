/*
 * Builds the service's messages and converts times to and from text. The message and error
 * functions put fixed words around a caller's value. parse_rfc3339 reads fixed positions with
 * digits and yields a DateTime whose fields are in range; release_date_text prints such a value in
 * another layout and keeps its offset instead of shifting it to UTC. checked_at_text starts from
 * the system clock and writes UTC.
 */
#include "services/update_service/texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorlane::update_service {
namespace {

std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

// Exactly `width` ASCII digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  // Text that is too short gives an empty result, so parse_rfc3339 can ask for each field without
  // checking the length first.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

namespace message {
std::string unavailable(std::string_view reason) { return join("Auto-updates are unavailable: ", reason); }
std::string check_failed(std::string_view reason) { return join("Update check failed: ", reason); }
std::string available(std::string_view version) { return join("Update ", version, " available."); }
std::string downloaded(std::string_view version) { return join(version, " downloaded. Restart to install."); }
std::string downloading(std::string_view version) { return join("Downloading ", version, "…"); }

std::string download_progress(std::string_view version, double percent) {
  // nearbyint rounds in the default mode: to nearest, a half to even.
  char number[400];
  // With "%.0f" the largest double prints 309 digits, so the buffer holds any finite value.
  std::snprintf(number, sizeof number, "%.0f", std::nearbyint(percent));
  return join("Downloading ", version, " (") + number + "%)";
}
}  // namespace message

namespace error {
std::string download_status(std::string_view status) { return join("Download request failed with status: ", status); }
std::string cache_write_failed(std::string_view reason) { return join("Could not cache update download: ", reason); }
std::string install_failed(std::string_view reason) { return join("Update install failed: ", reason); }
}  // namespace error

std::string release_name(std::string_view version) { return join("Vorlane ", version); }

std::optional<DateTime> parse_rfc3339(std::string_view t) {
  DateTime d;
  const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  // The separators are read only once all six fields were found. The seconds end at index 18, so
  // the indexes up to 16 exist by then.
  if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  d.year = *year, d.month = *month, d.day = *day, d.hour = *hour, d.minute = *minute, d.second = *second;
  // The month is tested before days_in_month uses it. A leap second, written as 60, is refused.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) || d.hour > 23 ||
      d.minute > 59 || d.second > 59)
    return std::nullopt;

  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const std::size_t first = ++at;
    // The first fraction digit is worth 100,000,000 ns: ".25" adds 200,000,000 and 50,000,000.
    // After nine digits the scale is 0, so further digits add nothing.
    std::uint32_t scale = 100'000'000;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      // Digits past nanoseconds are dropped.
      d.nanosecond += static_cast<std::uint32_t>(t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A point without a digit after it is refused.
    if (at == first) return std::nullopt;
  }
  if (at >= t.size()) return std::nullopt;
  if (t[at] == 'Z' || t[at] == 'z') {
    if (at + 1 != t.size()) return std::nullopt;
    return d;
  }
  if (t[at] != '+' && t[at] != '-') return std::nullopt;
  const auto offset_hour = digits(t, at + 1, 2), offset_minute = digits(t, at + 4, 2);
  // The minutes at at + 4 were found, so index at + 3 exists. The offset has to be the last six
  // characters of the text.
  if (!offset_hour || !offset_minute || t[at + 3] != ':' || at + 6 != t.size() || *offset_hour > 23 ||
      *offset_minute > 59)
    return std::nullopt;
  // "-05:30" gives -(18000 + 1800) = -19800.
  d.offset_seconds = (t[at] == '-' ? -1 : 1) * (*offset_hour * 3600 + *offset_minute * 60);
  return d;
}

std::string release_date_text(const DateTime& d) {
  char fraction[16];
  // Padding to nine digits keeps the leading zeros: 5,000,000 ns becomes "005000000" and is then
  // cut to "005". A zero fraction keeps one "0".
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(d.nanosecond));
  std::string_view digits_text(fraction);
  while (digits_text.size() > 1 && digits_text.back() == '0') digits_text.remove_suffix(1);
  // Dividing a negative offset would put a minus into each part, so the sign is printed apart:
  // -19800 gives "-05:30:00".
  const int offset = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%.*s %c%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second, static_cast<int>(digits_text.size()), digits_text.data(),
                d.offset_seconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60, offset % 60);
  return out;
}

std::string checked_at_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds toward the past even before 1970, so the time of day below cannot be negative.
  const auto ms = floor<milliseconds>(when);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss time(ms - day);
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return out;
}

}  // namespace vorlane::update_service
