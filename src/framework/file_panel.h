#pragma once

#include <string>
#include <string_view>

namespace vorlane::framework {

// The glob pattern that matches names ending in ".{extension}" in any ASCII
// letter case ("pdf" gives "*.[pP][dD][fF]"): GTK's filter patterns are
// case-sensitive. Extensions are letters and digits.
std::string case_insensitive_glob(std::string_view extension);

}  // namespace vorlane::framework
