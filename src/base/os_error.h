#pragma once

#include <string>
#include <system_error>

namespace vorlane {

// The operating system's description of an error number followed by
// " (os error N)", the form every system failure is shown in.
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace vorlane
