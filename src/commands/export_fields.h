#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/json.h"

// Readers the export commands share for their JSON arguments, with the
// framework's error texts.
namespace vorlane::commands::export_fields {

inline constexpr std::string_view kJobIdRequired = "Export job id is required.";

// True when `text` holds only ASCII blanks and Unicode spaces.
bool is_blank(std::string_view text);

std::int64_t unix_seconds_now();

std::string invalid_type(const Json& value, std::string_view expected);
Result<const Json*> field(const Json& object, const char* key);
Result<std::string> text_field(const Json& object, const char* key);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint64_t> count_field(const Json& object, const char* key);

}  // namespace vorlane::commands::export_fields
