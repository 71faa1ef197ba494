#include "framework/content_security_policy.h"

#include <sstream>
#include <string_view>
#include <vector>

namespace vorlane::framework {

const std::string& configured_content_security_policy() {
  // Each custom scheme is listed with its loopback-origin forms too, so the
  // policy holds whichever form the web view uses. The analytics hosts are left
  // out: the interface's analytics client has no key and sends nothing.
  static const std::string policy =
      "default-src 'self'; "
      "img-src 'self' asset: blob: data: https://asset.localhost vorlane: http://vorlane.localhost "
      "https://vorlane.localhost; "
      "connect-src 'self' asset: http://asset.localhost https://asset.localhost; "
      "script-src 'self'; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self'";
  return policy;
}

std::string complete_content_security_policy(const std::string& policy, std::span<const CspHash> hashes) {
  std::vector<std::string> directives;
  std::string_view rest = policy;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view part = rest.substr(0, end);
    while (part.starts_with(' ')) part.remove_prefix(1);
    while (part.ends_with(' ')) part.remove_suffix(1);
    if (!part.empty()) directives.emplace_back(part);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (auto& directive : directives) {
    const bool is_script = directive.starts_with("script-src ") || directive == "script-src";
    const bool is_style = directive.starts_with("style-src ") || directive == "style-src";
    for (const auto& hash : hashes) {
      if ((hash.kind == CspHash::Kind::script && is_script) || (hash.kind == CspHash::Kind::style && is_style)) {
        directive += ' ';
        directive += hash.value;
      }
    }
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace vorlane::framework
