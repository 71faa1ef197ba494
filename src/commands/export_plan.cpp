/*
 * Turns the JSON of an export plan into an ExportPlan, from an object with named keys or from an
 * array in declared order. One table serves both forms: each entry pairs a key with a reader that
 * checks the JSON type, converts the value and stores it in its member. The first value that does
 * not fit ends the parse with its message, so a caller gets a whole plan or an error. Format
 * names, list lengths and page numbers pass through as given.
 */
#include "commands/export_plan.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "commands/export_fields.h"
#include "lib/arguments.h"

namespace vorlane::commands {
namespace {

using namespace export_fields;

// Sizes the table as well as the array form. An entry too many does not compile, but one too few
// would leave a last entry of null pointers, so both change together.
constexpr unsigned kPlanFieldCount = 13;

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// The value may be held as signed or unsigned 64 bits, and each is compared in its own type, as a
// large unsigned number would wrap if cast first. 2147483647 passes, 2147483648 is refused, and
// 90.0 fails as not an integer.
Result<std::int32_t> read_i32(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "i32"));
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX)
                        : value.get<std::int64_t>() >= INT32_MIN && value.get<std::int64_t>() <= INT32_MAX;
  if (!fits) return fail("invalid value: " + Arguments::describe(value) + ", expected i32");
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

// The element type follows from what `read` returns. The first bad item ends the list, and its
// message does not say which place it had.
template <typename Read>
auto read_list(const Json& value, Read read) -> Result<std::vector<typename std::invoke_result_t<Read, const Json&>::value_type>> {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<typename std::invoke_result_t<Read, const Json&>::value_type> items;
  items.reserve(value.size());
  for (const auto& item : value) items.push_back(VORLANE_TRY(read(item)));
  return items;
}

// Null and absent read as nothing.
template <typename T, typename Read>
Status read_optional(std::optional<T>& into, const Json& value, Read read) {
  if (value.is_null()) {
    into.reset();
    return {};
  }
  into = VORLANE_TRY(read(value));
  return {};
}

Result<std::vector<std::string>> read_texts(const Json& value) { return read_list(value, read_text); }
Result<std::vector<std::uint64_t>> read_u64s(const Json& value) { return read_list(value, read_u64); }
Result<std::vector<std::int32_t>> read_i32s(const Json& value) { return read_list(value, read_i32); }

// `required` counts for the object form only. `compression_linearize` and `source_paths` may be
// left out of an object, yet a null there fails, because their readers do not go through
// read_optional.
struct PlanField {
  const char* key;
  bool required;
  Status (*read)(ExportPlan&, const Json&);
};

// In the plan's declared order, which is also its array form's.
constexpr PlanField kPlanFields[kPlanFieldCount] = {
    {"format", true, [](ExportPlan& p, const Json& v) -> Status { p.format = VORLANE_TRY(read_text(v)); return {}; }},
    {"output_directory", false, [](ExportPlan& p, const Json& v) { return read_optional(p.output_directory, v, read_text); }},
    {"file_name", false, [](ExportPlan& p, const Json& v) { return read_optional(p.file_name, v, read_text); }},
    {"compression_level", false, [](ExportPlan& p, const Json& v) { return read_optional(p.compression_level, v, read_text); }},
    {"compression_linearize", false,
     [](ExportPlan& p, const Json& v) -> Status { p.compression_linearize = VORLANE_TRY(read_bool(v)); return {}; }},
    {"source_paths", false, [](ExportPlan& p, const Json& v) -> Status { p.source_paths = VORLANE_TRY(read_texts(v)); return {}; }},
    {"source_ids", false, [](ExportPlan& p, const Json& v) { return read_optional(p.source_ids, v, read_texts); }},
    {"page_indices", false, [](ExportPlan& p, const Json& v) { return read_optional(p.page_indices, v, read_u64s); }},
    {"page_rotations", false, [](ExportPlan& p, const Json& v) { return read_optional(p.page_rotations, v, read_i32s); }},
    {"page_source_indices", false,
     [](ExportPlan& p, const Json& v) { return read_optional(p.page_source_indices, v, read_u64s); }},
    {"source_file_names", true,
     [](ExportPlan& p, const Json& v) -> Status { p.source_file_names = VORLANE_TRY(read_texts(v)); return {}; }},
    {"page_count", true, [](ExportPlan& p, const Json& v) -> Status { p.page_count = VORLANE_TRY(read_u64(v)); return {}; }},
    {"input_bytes", true, [](ExportPlan& p, const Json& v) -> Status { p.input_bytes = VORLANE_TRY(read_u64(v)); return {}; }},
};

}  // namespace


Result<ExportPlan> parse_export_plan(const Json& value) {
  ExportPlan plan;
  if (value.is_array()) {
    const std::size_t given = value.size();
    for (unsigned i = 0; i < kPlanFieldCount; ++i) {
      // Length is tested as each place is reached, so an earlier bad value is reported first: [1]
      // fails on the type of `format`, ["single-pdf"] with "invalid length 1".
      if (i >= given)
        return fail("invalid length " + std::to_string(given) + ", expected struct ExportPlan with " +
                    std::to_string(kPlanFieldCount) + " elements");
      VORLANE_TRY(kPlanFields[i].read(plan, value[i]));
    }
    if (given > kPlanFieldCount)
      return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    return plan;
  }
  if (!value.is_object()) return fail(invalid_type(value, "struct ExportPlan"));
  // A key given twice was refused where the message was parsed.
  for (const auto& [key, item] : value.items()) {
    const auto known = std::ranges::find_if(kPlanFields, [&](const PlanField& f) { return key == f.key; });
    if (known != std::end(kPlanFields)) VORLANE_TRY(known->read(plan, item));
  }
  // Runs after the values are read, so a wrong type is reported before a missing key. Of several
  // missing keys the first in table order is named: an empty object answers with `format`.
  for (const auto& f : kPlanFields)
    if (f.required && !value.contains(f.key)) return fail("missing field `" + std::string(f.key) + "`");
  return plan;
}

}  // namespace vorlane::commands
