/*
 * Turns the URLs the system hands over into local paths and parks them for the interface. A
 * payload is parsed as JSON, each element is checked with the URL parser, file URLs without a
 * remote host are converted to paths, and these are appended to the shared pending list before an
 * event tells the interface to look. The parser keeps path segments encoded and resolves dot
 * segments first; percent-decoding comes last, in url_to_path. For schemes other than file it only
 * decides whether the text is a URL, since nothing else of it is used.
 */
#include "lib/open_with.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "framework/json.h"

namespace vorlane {
namespace {

// A URL as far as "Open With" needs it: its scheme and, for file URLs, the host
// and the path segments (still percent-encoded, dot segments resolved). The
// parse follows the WHATWG URL rules closely enough to accept and refuse the
// same texts for the parts that can fail: scheme, host and port.
struct Url {
  std::string scheme;
  std::string host;
  std::vector<std::string> path;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial{"ftp", "file", "http", "https", "ws", "wss"};
  return std::ranges::find(kSpecial, scheme) != kSpecial.end();
}

// Leading and trailing C0 controls and spaces are cut; tabs and line breaks
// inside are dropped.
std::string clean(std::string_view input) {
  // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there and
  // would be trimmed as if they were controls.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

bool is_forbidden_host_code_point(char c) {
  // The length is given explicitly because the list begins with a NUL, which would otherwise end
  // the text at once and leave it empty.
  static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kForbidden.find(c) != std::string_view::npos;
}

// Applied after percent-decoding, so a '%' found here came from "%25" or from an escape that did
// not decode.
bool is_forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// "[...]": hex digits, colons and dots (an embedded IPv4 tail), at least one colon.
bool is_bracketed_ipv6(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inside = host.substr(1, host.size() - 2);
  return inside.find(':') != std::string_view::npos &&
         std::ranges::all_of(inside, [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

// Checks and normalises the host of a special scheme; nullopt means the URL is refused. Decoding
// comes before the character check so that an escaped delimiter such as "%2F" is caught too.
// "EX%41mple" becomes "example".
std::optional<std::string> parse_special_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!is_bracketed_ipv6(input)) return std::nullopt;
    std::string host(input);
    std::ranges::transform(host, host.begin(), lower);
    return host;
  }
  std::string host = text::percent_decode_bytes(input);
  // Replacing bad bytes changes the text, so a difference shows that the decoded host was not
  // valid UTF-8.
  if (host.empty() || text::to_valid_utf8(host) != host) return std::nullopt;
  for (char& c : host) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
    c = lower(c);
  }
  return host;
}

// For schemes outside the special list the host is neither decoded nor lowercased, and an empty
// one passes.
bool is_valid_opaque_host(std::string_view host) {
  if (host.starts_with('[')) return is_bracketed_ipv6(host);
  return std::ranges::none_of(host, is_forbidden_host_code_point);
}

// An empty port is valid. Leading zeros go before the length check, so "000080" counts as 80. The
// limit of five digits keeps the sum at 99999 at most, which cannot overflow; "65536" is then
// refused by the comparison.
bool is_valid_port(std::string_view port) {
  if (!std::ranges::all_of(port, is_digit)) return false;
  while (!port.empty() && port.front() == '0') port.remove_prefix(1);
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
  return value <= 65535;
}

struct Authority {
  std::string_view host;
  std::string_view port;
};

// "user:pass@host:port"; the host keeps its brackets.
std::optional<Authority> split_authority(std::string_view authority) {
  // The last '@' ends the user part, so in "a@b@host" the host is "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    // The colons inside the brackets belong to the address, so the port is looked for only after
    // the ']': "[::1]:80" splits into "[::1]" and "80".
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    return Authority{authority.substr(0, close + 1), after.empty() ? after : after.substr(1)};
  }
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return Authority{authority, {}};
  return Authority{authority.substr(0, colon), authority.substr(colon + 1)};
}

// A dot may also be written "%2e" or "%2E"; the double-dot test below builds on this and accepts
// every mix of the two spellings.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e');
}
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && is_single_dot(s.substr(1))) || (is_single_dot(s.substr(0, 3)) && s[3] == '.');
  return s.size() == 6 && is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
}

// The path of a file URL, split at "/" and "\", without query and fragment.
std::vector<std::string> file_path_segments(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::vector<std::string> segments;
  // For "/a/../b/." the loop pushes "a", drops it at "..", pushes "b", and the final "." adds an
  // empty segment, which gives "/b/" when joined. A final dot segment names a folder, and the
  // empty segment keeps its trailing slash. A ".." at the root has nothing to drop and is ignored.
  // At least one segment always comes out.
  while (true) {
    const auto end = path.find_first_of("/\\");
    const std::string_view segment = path.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    if (last) break;
    path.remove_prefix(end + 1);
  }
  return segments;
}

std::optional<Url> parse_url(std::string_view input) {
  const std::string cleaned = clean(input);
  std::string_view text = cleaned;
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  // The first character has already been checked as a letter, so the scan for the rest of the
  // scheme starts at 1.
  std::size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;  // relative: no base to resolve against

  Url url;
  url.scheme = std::string(text.substr(0, colon));
  std::ranges::transform(url.scheme, url.scheme.begin(), lower);
  std::string_view rest = text.substr(colon + 1);
  const auto is_slash = [](char c) { return c == '/' || c == '\\'; };

  if (url.scheme == "file") {
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      const auto end = rest.find_first_of("/\\?#");
      const std::string_view host_text = rest.substr(0, end);
      if (!host_text.empty()) {
        const auto host = parse_special_host(host_text);
        if (!host) return std::nullopt;
        // "localhost" means this machine and is stored as empty, so url_to_path needs to test only
        // for an empty host.
        url.host = *host == "localhost" ? std::string() : *host;
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    url.path = file_path_segments(rest);
    return url;
  }

  if (is_special_scheme(url.scheme)) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    // Any number of slashes, even none, has been skipped by now, so "https:example.com" is
    // accepted. The path is not kept.
    const auto authority = split_authority(rest.substr(0, rest.find_first_of("/\\?#")));
    if (!authority || authority->host.empty() || !parse_special_host(authority->host) ||
        !is_valid_port(authority->port))
      return std::nullopt;
    return url;
  }

  // Here a backslash is not a separator, and a text without "//", such as "mailto:x", has no
  // authority to check.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto authority = split_authority(rest.substr(0, rest.find_first_of("/?#")));
    if (!authority || !is_valid_opaque_host(authority->host) || !is_valid_port(authority->port)) return std::nullopt;
  }
  return url;
}

}  // namespace

std::optional<std::string> url_to_path(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != "file" || !url->host.empty()) return std::nullopt;
  std::string encoded;
  for (const auto& segment : url->path) encoded += "/" + segment;
  const std::string bytes = text::percent_decode_bytes(encoded);
  // Checked on the decoded bytes, because a NUL arrives as "%00".
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return text::to_valid_utf8(bytes);
}

std::vector<std::string> paths_from_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls)
    if (auto path = url_to_path(url)) paths.push_back(std::move(*path));
  return paths;
}

std::optional<std::vector<std::string>> parse_open_urls_payload(std::string_view payload) {
  // With exceptions off, malformed JSON comes back as a discarded value, which the next line
  // tests.
  const Json parsed = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  urls.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_string()) return std::nullopt;
    std::string url = element.get<std::string>();
    // One bad element refuses the whole list. A valid URL of another scheme passes here and is
    // left out later by paths_from_urls.
    if (!parse_url(url)) return std::nullopt;
    urls.push_back(std::move(url));
  }
  return urls;
}

void handle_open_urls(framework::AppHandle& app, AppState& state, std::string_view payload) {
  const auto urls = parse_open_urls_payload(payload);
  if (!urls) return;
  std::vector<std::string> paths = paths_from_urls(*urls);
  if (paths.empty()) return;
  log::core.info("OS open-with (running): received " + std::to_string(paths.size()) + " path(s)");
  // A broken lock loses this request's paths; the event still goes out, and the
  // interface's drain then reports the broken state.
  (void)state.pending_open_paths.with([&](std::vector<std::string>& pending) {
    pending.insert(pending.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  });
  // Sent after the append, so an interface that drains the list on this event finds the new paths
  // there.
  app.emit(kOpenFilesEvent, nullptr);
}

}  // namespace vorlane
