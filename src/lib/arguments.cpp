/*
 * Finds a command's named JSON arguments and words the errors for those that do not fit. The typed
 * readers in the header get their value through lookup. When it has the wrong type, describe names
 * what came, invalid adds what was wanted and invalid_with puts the argument and command names in
 * front.
 */
#include "lib/arguments.h"

namespace vorlane {

Result<const Json*> Arguments::lookup(std::string_view key) const {
  if (invocation_.bytes_payload)
    return fail("command " + invocation_.command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  const auto it = invocation_.args.find(std::string(key));
  // Absent is a success holding a null pointer, while a JSON null gives a pointer to a null value,
  // so required can word the two cases differently.
  if (it == invocation_.args.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

std::string Arguments::invalid(std::string_view key, const std::string& got, std::string_view want) const {
  return invalid_with(key, "invalid type: " + got + ", expected " + std::string(want));
}

Status Arguments::refuse_duplicate_fields(std::string_view key) const {
  // A path of one name means the repeat sits directly in the argument's own object; repeats nested
  // deeper are left to pass.
  for (const auto& d : invocation_.duplicate_keys)
    if (d.object_path.size() == 1 && d.object_path.front() == key)
      return fail(invalid_with(key, "duplicate field `" + d.key + "`"));
  return {};
}

std::string Arguments::invalid_with(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + invocation_.command + "`: " + std::string(reason);
}

std::string Arguments::describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + to_json_text(value);
    case Json::value_t::number_integer: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_unsigned: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + to_json_text(value) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace vorlane
