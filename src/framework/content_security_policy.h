#pragma once

#include <span>
#include <string>

#include "framework/embedded_assets.h"

namespace vorlane::framework {

// The policy as configured, six directives joined by "; ".
const std::string& configured_content_security_policy();

// The policy sent with a served page: script hashes appended to script-src and
// style hashes to style-src, after the configured sources.
std::string complete_content_security_policy(const std::string& policy, std::span<const CspHash> hashes);

}  // namespace vorlane::framework
