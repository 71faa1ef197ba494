#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlane {

// Cleans a file name from the interface so that a folder joined with it names
// an entry directly inside that folder: NUL characters go, every ".." (left to
// right, without overlap) and every "/" or "\" becomes "_". A result that is
// empty or only white space fails with "File name cannot be empty". Leading and
// trailing white space stay; the single name "." stays ".".
Result<std::string> sanitize_file_name(std::string_view name);

}  // namespace vorlane
