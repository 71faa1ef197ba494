/*
 * Reads typed values out of JSON arguments and answers a worded failure for a missing key or a
 * wrong type. text_field and count_field both go through field, so an absent key is reported
 * before any type is looked at.
 */
#include "commands/export_fields.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "lib/arguments.h"

namespace vorlane::commands::export_fields {

bool is_blank(std::string_view text) {
  // The ASCII blanks and the Unicode spaces an id could be typed with.
  static constexpr std::array<std::string_view, 6> kWide = {"\u00a0", "\u2028", "\u2029", "\u3000", "\u0085", "\u202f"};
  while (!text.empty()) {
    if (std::string_view(" \t\n\r\f\v").find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
      continue;
    }
    const auto wide = std::ranges::find_if(kWide, [&](std::string_view w) { return text.starts_with(w); });
    // These spaces share the bytes e2 80 and differ in the third, 80 to 8a, so one range test
    // replaces eleven table entries.
    const bool en_space = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xe2 &&
                          static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x80 &&
                          static_cast<unsigned char>(text[2]) <= 0x8a;  // U+2000..U+200A
    if (wide == kWide.end() && !en_space) return false;
    text.remove_prefix(wide != kWide.end() ? wide->size() : 3);
  }
  return true;
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + Arguments::describe(value) + ", expected " + std::string(expected);
}

Result<const Json*> field(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail("missing field `" + std::string(key) + "`");
  // Points into `object`, which must outlive the pointer.
  return &*found;
}

Result<std::string> text_field(const Json& object, const char* key) {
  const Json* value = VORLANE_TRY(field(object, key));
  if (!value->is_string()) return fail(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

Result<std::uint64_t> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A value built in-process keeps a signed type even when it is not negative.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  // Only negative integers get here: -1 is an "invalid value", while 1.5 or "1" is an "invalid
  // type".
  if (value.is_number_integer()) return fail("invalid value: " + Arguments::describe(value) + ", expected u64");
  return fail(invalid_type(value, "u64"));
}

Result<std::uint64_t> count_field(const Json& object, const char* key) {
  return read_u64(*VORLANE_TRY(field(object, key)));
}

}  // namespace vorlane::commands::export_fields
