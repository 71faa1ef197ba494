#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "state/app_state.h"

// "Open With": the documents the system hands over as URLs, at launch and while
// running, parked as local paths in AppState's pending_open_paths until the
// interface drains them.
namespace vorlane {

inline constexpr std::string_view kOpenFilesEvent = "open-files";

// The local path of a file URL whose host is empty or "localhost": "/" and the
// percent-decoded path segments joined by "/", with bytes that are not UTF-8
// replaced by U+FFFD. Nothing for any other URL, for text that is not a URL,
// and for a path holding a NUL byte (no file has one, and C APIs would cut it).
std::optional<std::string> url_to_path(std::string_view url);

// The paths of the URLs that yield one, in order.
std::vector<std::string> paths_from_urls(const std::vector<std::string>& urls);

// The URLs of a `deep-link://new-url` payload: a JSON array whose every element
// is a text that parses as a URL, with nothing but white space around it.
// Nothing when the payload is anything else.
std::optional<std::vector<std::string>> parse_open_urls_payload(std::string_view payload);

// One request while running: appends its paths to pending_open_paths and sends
// `open-files` (also when the list's lock is broken and the paths are lost).
// A payload that is not a list of URLs, or holds no local file, does nothing.
void handle_open_urls(framework::AppHandle& app, AppState& state, std::string_view payload);

}  // namespace vorlane
