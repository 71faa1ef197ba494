#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vorlane {

// Records keep the key order they are built in: the interface and the tests
// compare answers as text.
using Json = nlohmann::ordered_json;

// Everything that leaves the core as JSON text goes through here: file names
// are bytes on Linux, and text that is not UTF-8 is written with U+FFFD
// instead of throwing.
inline std::string to_json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vorlane
