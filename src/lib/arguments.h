#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "framework/invocation.h"
#include "framework/json.h"

// Reads a command's named arguments into typed values, with the texts the
// interface shows for a missing or mistyped argument.
namespace vorlane {

class Arguments {
 public:
  explicit Arguments(const framework::Invocation& invocation) : invocation_(invocation) {}

  // A required argument: absent or null is an error.
  template <typename T>
  Result<T> required(std::string_view key) const {
    auto value = VORLANE_TRY(lookup(key));
    if (!value || value->is_null()) {
      if (value && value->is_null()) return fail(invalid(key, describe(*value), expected<T>()));
      return fail("command " + invocation_.command + " missing required key " + std::string(key));
    }
    return convert<T>(key, *value);
  }

  // An optional argument: absent and null both read as nothing.
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto value = VORLANE_TRY(lookup(key));
    if (!value || value->is_null()) return std::optional<T>();
    auto converted = convert<T>(key, *value);
    if (!converted) return fail(std::move(converted).error());
    return std::optional<T>(std::move(*converted));
  }

  // A required argument of a structured type, read by `parse(const Json&)`,
  // which returns a Result; its failure text becomes the reader's message.
  // Null is handed to `parse`, which names the type it expected.
  template <typename Parse>
  auto required_with(std::string_view key, Parse&& parse) const -> std::invoke_result_t<Parse, const Json&> {
    auto value = VORLANE_TRY(lookup(key));
    if (!value) return fail("command " + invocation_.command + " missing required key " + std::string(key));
    auto parsed = std::forward<Parse>(parse)(*value);
    if (!parsed) return fail(invalid_with(key, parsed.error()));
    return parsed;
  }

  // As required_with, for an argument that is a record of named fields: a
  // field the message gave twice fails ("duplicate field `format`").
  template <typename Parse>
  auto required_fields(std::string_view key, Parse&& parse) const -> std::invoke_result_t<Parse, const Json&> {
    VORLANE_TRY(refuse_duplicate_fields(key));
    return required_with(key, std::forward<Parse>(parse));
  }

  const std::string& command() const { return invocation_.command; }

  // A value as the readers' messages name it: "string \"x\"", "integer `3`", "map"...
  static std::string describe(const Json& value);

 private:
  Result<const Json*> lookup(std::string_view key) const;
  Status refuse_duplicate_fields(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& got, std::string_view want) const;
  std::string invalid_with(std::string_view key, std::string_view reason) const;

  template <typename T>
  static std::string_view expected();

  template <typename T>
  Result<T> convert(std::string_view key, const Json& value) const;

  const framework::Invocation& invocation_;
};

template <> inline std::string_view Arguments::expected<bool>() { return "a boolean"; }
template <> inline std::string_view Arguments::expected<std::string>() { return "a string"; }
template <> inline std::string_view Arguments::expected<std::int64_t>() { return "i64"; }
template <> inline std::string_view Arguments::expected<std::uint64_t>() { return "u64"; }
template <> inline std::string_view Arguments::expected<double>() { return "f64"; }
template <> inline std::string_view Arguments::expected<std::vector<std::string>>() { return "a sequence of strings"; }
template <> inline std::string_view Arguments::expected<std::vector<double>>() { return "a sequence of numbers"; }
template <> inline std::string_view Arguments::expected<Json>() { return "any value"; }

template <typename T>
Result<T> Arguments::convert(std::string_view key, const Json& value) const {
  const auto bad = [&] { return fail(invalid(key, describe(value), expected<T>())); };
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return bad();
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return bad();
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return bad();
    if (!value.is_number_integer()) return bad();
    return value.get<std::int64_t>();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (!value.is_number_unsigned()) return bad();
    return value.get<std::uint64_t>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!value.is_number()) return bad();
    return value.get<double>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!value.is_array()) return bad();
    std::vector<std::string> out;
    for (const auto& item : value) {
      if (!item.is_string()) return fail(invalid(key, describe(item), "a string"));
      out.push_back(item.get<std::string>());
    }
    return out;
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    if (!value.is_array()) return bad();
    std::vector<double> out;
    for (const auto& item : value) {
      if (!item.is_number()) return fail(invalid(key, describe(item), "f64"));
      out.push_back(item.get<double>());
    }
    return out;
  } else {
    static_assert(std::is_same_v<T, Json>, "unsupported argument type");
    return value;
  }
}

}  // namespace vorlane
