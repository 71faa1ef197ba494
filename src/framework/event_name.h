#pragma once

#include <string_view>

namespace vorlane::framework {

// Event names the framework accepts: non-empty, each character a letter or a
// digit (Unicode ones included) or one of "-", "/", ":" and "_". Text that is
// not valid UTF-8 is not a name.
bool is_valid_event_name(std::string_view name);

}  // namespace vorlane::framework
