/*
 * Rebuilds a document information dictionary as PDF syntax from the entries of a source. Text
 * values pass through text_entry, and keywords are split and joined again on top of that. The
 * creation date goes through parse_pdf_date into Unix seconds and back out through pdf_date, so it
 * keeps its instant but loses its original offset. An entry that cannot be read is left out and
 * does not fail the rest.
 */
#include "services/export_service/document_info.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <regex>
#include <vector>

namespace vorlane::export_service {
namespace {

// ASCII only. Bytes of longer UTF-8 sequences are all 0x80 or above, so trimming or splitting at
// these never cuts a character.
constexpr std::string_view kSpace = " \t\n\v\f\r";

// Returns a view into `text`, which must outlive it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A text entry as the interface reads it: a string, decoded and trimmed; blank or any other kind is absent.
std::optional<std::string> text_entry(QPDFObjectHandle info, const char* key) {
  if (!info.isDictionary()) return std::nullopt;
  QPDFObjectHandle value = info.getKey(key);
  if (!value.isString()) return std::nullopt;
  // The decoded temporary lives until the end of this statement, long enough for the view to be
  // copied.
  std::string text(trimmed(value.getUTF8Value()));
  if (text.empty()) return std::nullopt;
  return text;
}

// With a comma present, spaces do not separate: "red car, blue" has the parts "red car" and "blue"
// and gives "red car blue".
std::string keywords_of(std::string_view text) {
  const bool commas = text.find(',') != std::string_view::npos;
  std::string joined;
  std::size_t at = 0;
  // `at` may equal the size after a trailing separator; that yields one last empty part, which is
  // skipped.
  while (at <= text.size()) {
    const std::size_t end = commas ? text.find(',', at) : text.find_first_of(kSpace, at);
    const std::string_view part = trimmed(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (!part.empty()) {
      if (!joined.empty()) joined += ' ';
      joined += part;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return joined;
}

// Written in UTC, hence the fixed Z: 0 gives "D:19700101000000Z".
std::string pdf_date(std::time_t at) {
  std::tm utc{};
  gmtime_r(&at, &utc);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "D:%04d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text.data();
}

// The pattern lets only digits through, so the conversion has no failure to report. `absent` is 1
// for month and day and 0 elsewhere, so "D:2024" means 1 January 2024, 00:00.
int number(const std::ssub_match& match, int absent) {
  if (!match.matched) return absent;
  int value = 0;
  std::from_chars(match.first.base(), match.second.base(), value);
  return value;
}

}  // namespace

std::optional<std::time_t> parse_pdf_date(std::string_view text) {
  static const std::regex kDate(R"(^D:(\d\d\d\d)(\d\d)?(\d\d)?(\d\d)?(\d\d)?(\d\d)?([+\-Z])?(\d\d)?'?(\d\d)?'?$)");
  // The matches point into this string, so it has to stay alive until the last group is read.
  const std::string subject(text);
  std::smatch match;
  if (!std::regex_match(subject, match, kDate)) return std::nullopt;
  const int year = number(match[1], 0), month = number(match[2], 1), day = number(match[3], 1);
  const int hour = number(match[4], 0), minute = number(match[5], 0), second = number(match[6], 0);
  const int offset_hours = number(match[8], 0), offset_minutes = number(match[9], 0);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59 || offset_hours > 23 ||
      offset_minutes > 59 || (hour == 24 && (minute != 0 || second != 0)))
    return std::nullopt;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // timegm takes the fields as UTC, whatever the local time zone, and carries hour 24 over into
  // midnight of the next day.
  std::time_t seconds = timegm(&fields);
  const char sign = match[7].matched ? *match[7].first : 'Z';
  // Local time minus offset is UTC: 12:00 with +02'00' has the offset 7200 and becomes 10:00.
  // Without a sign the time counts as UTC.
  const std::time_t offset = (sign == 'Z') ? 0 : (offset_hours * 3600 + offset_minutes * 60) * (sign == '-' ? -1 : 1);
  return seconds - offset;
}

std::string interface_document_info(QPDFObjectHandle source_info, bool keep, std::time_t exported_at) {
  std::string dictionary = "<<";
  const auto put = [&](std::string_view key, const std::string& value_syntax) {
    dictionary += ' ';
    dictionary += key;
    dictionary += ' ';
    dictionary += value_syntax;
  };
  const auto text = [](const std::string& value) { return QPDFObjectHandle::newUnicodeString(value).unparse(); };
  if (keep) {
    for (const char* key : {"/Title", "/Author", "/Subject"}) {
      if (auto value = text_entry(source_info, key)) put(key, text(*value));
    }
    if (auto keywords = text_entry(source_info, "/Keywords")) {
      // A text of commas alone is not blank but joins to nothing, so it is checked again here.
      if (auto joined = keywords_of(*keywords); !joined.empty()) put("/Keywords", text(joined));
    }
    if (auto creator = text_entry(source_info, "/Creator")) put("/Creator", text(*creator));
    // A date is read as it stands, untrimmed.
    if (QPDFObjectHandle created = source_info.isDictionary() ? source_info.getKey("/CreationDate") : QPDFObjectHandle();
        created.isInitialized() && created.isString()) {
      if (auto at = parse_pdf_date(created.getUTF8Value())) put("/CreationDate", text(pdf_date(*at)));
    }
  }
  put("/Producer", text(std::string(kInterfaceProducer)));
  put("/ModDate", text(pdf_date(exported_at)));
  return dictionary + " >>";
}

}  // namespace vorlane::export_service
