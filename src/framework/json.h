#pragma once

#include <nlohmann/json.hpp>

namespace vorlane {

// Records keep the key order they are built in: the interface and the tests
// compare answers as text.
using Json = nlohmann::ordered_json;

}  // namespace vorlane
