#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/uri_scheme.h"
#include "state/app_state.h"

// How the web view reads sources by URL: image previews through the
// application's "vorlane" scheme, PDFs through the file-asset protocol.
namespace vorlane::commands {

inline constexpr std::string_view kPreviewScheme = "vorlane";
// The one origin whose pages may read preview answers.
inline constexpr std::string_view kPreviewAllowedOrigin = "app://localhost";

// The source id a preview URL names: "vorlane://source/<id>", or the local-host
// form "http(s)://vorlane.localhost/source/<id>". The id is taken as written;
// anything else names none.
std::optional<std::string> parse_preview_request(std::string_view uri);

// The answer for one preview request: the stored picture for formats the web
// view decodes itself, the JPEG rendition otherwise; 404 "Not Found" for no id
// or an unregistered one, 500 with the message when reading or decoding fails.
// Blocks (file and decoding work); runs on the blocking pool.
framework::UriResponse serve_source_preview(AppState& state, const std::optional<std::string>& source_id);

// The scheme's handler: parses on the calling thread, serves on the blocking
// pool, answers once.
void handle_preview_request(framework::AppHandle& app, const framework::UriRequest& request,
                            framework::UriResponder respond);

// The command: lets the file-asset protocol serve exactly this source's file
// and answers its canonical path.
Result<std::string> get_source_preview_url(AppState& state, std::string_view source_id);

// The first page of a source PDF as a PDF of its own, written as an export of
// that one page writes it, so a thumbnail can be drawn without the reader
// walking the whole file's page tree by range. Refused, with the reason, for a
// document whose other parts may change how its pages are drawn (optional
// content, forms), one that needed repair, and a page above kMaxFirstPageBytes
// (held three times over on its way to the worker; the range road reads it
// once). Blocks.
inline constexpr std::size_t kMaxFirstPageBytes = std::size_t{16} << 20;
Result<std::vector<std::uint8_t>> read_first_page_pdf(AppState& state, std::string_view source_id);

}  // namespace vorlane::commands
