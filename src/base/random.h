#pragma once

#include <cstddef>
#include <string>

namespace vorlane::random {

// `bytes` bytes from the system's secure generator, as lower-case hex.
std::string secure_hex(std::size_t bytes);

// A random version-4 UUID in lower-case text form.
std::string uuid_v4();

}  // namespace vorlane::random
