/*
 * Answers the web view's requests for source previews and cuts the first page out of a PDF for
 * thumbnails. A scheme request is parsed to an id, then moved to the blocking pool, where the id
 * becomes a path and the file's header picks between streaming the stored picture and rendering a
 * JPEG. PDFs take other roads: their path is allowed in the asset scope, or the first page is
 * exported to a temporary file and read back. The first-page road gives up whenever the page might
 * look different on its own.
 */
#include "commands/source_previews.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "base/log.h"
#include "base/runtime.h"
#include "commands/images.h"
#include "commands/source_bytes.h"
#include "commands/source_records.h"
#include "framework/asset_protocol.h"
#include "platform/folders.h"
#include "services/export_service/pdf_assembly.h"
#include "services/export_service/source_file.h"

namespace vorlane::commands {
namespace {

using framework::UriResponse;

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::source_previews"};

constexpr std::string_view kLocalHost = "vorlane.localhost";

std::pair<std::string, std::string> allow_origin() {
  return {"Access-Control-Allow-Origin", std::string(kPreviewAllowedOrigin)};
}

// Carries the text in `body` and leaves `stream` null, the reverse of picture(). The origin header
// goes on failures too, so that the page can read the message.
UriResponse text_answer(int status, std::string_view text) {
  return {.status = status,
          .content_type = "text/plain; charset=utf-8",
          .headers = {allow_origin()},
          .body = {text.begin(), text.end()},
          .stream = nullptr};
}

// Catalog entries that never change how a page is drawn; any other (optional
// content, forms, anything newer) might, and then the page is not cut out.
constexpr std::array<std::string_view, 20> kCatalogKeysBesidePages = {
    "/Type",      "/Pages",     "/Metadata", "/PageLayout", "/PageMode",  "/ViewerPreferences", "/Outlines",
    "/Lang",      "/MarkInfo",  "/Names",    "/Dests",      "/PageLabels", "/StructTreeRoot",   "/OpenAction",
    "/Version",   "/Threads",   "/URI",      "/PieceInfo",  "/Extensions", "/SpiderInfo"};

// Whether the file's pages can be drawn from themselves alone, as read cleanly.
Status pages_stand_alone(const std::string& path) {
  auto input = VORLANE_TRY(export_service::SourceFileInput::open(path));
  try {
    QPDF pdf;
    // This only keeps qpdf from printing its warnings; they are still recorded, and the
    // anyWarnings test below depends on that.
    pdf.setSuppressWarnings(true);
    pdf.processInputSource(input);
    // A repaired file may be repaired differently by the page's reader.
    if (pdf.anyWarnings()) return fail("The file needed repair.");
    // The test is an allow list, so an unknown key counts against the file. A catalog with /Type,
    // /Pages and /AcroForm is refused because of /AcroForm.
    for (const auto& key : pdf.getRoot().getKeys()) {
      if (std::ranges::find(kCatalogKeysBesidePages, key) == kCatalogKeysBesidePages.end())
        return fail("The document's " + key + " may change how its pages are drawn.");
    }
  } catch (const std::exception& e) {
    // qpdf reports damaged or unreadable input by throwing; here that becomes an ordinary failure
    // like the refusals above.
    return fail(e.what());
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  // Opening at the end makes tellg give the file's size, which is why the position is set back to
  // 0 before reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return fail("The first page could not be read back.");
  const auto size = static_cast<std::uint64_t>(file.tellg());
  // The limit is tested before the buffer is allocated. A failed tellg gives -1, which as an
  // unsigned number is far above the limit and is refused here as well.
  if (size > kMaxFirstPageBytes) return fail("The first page is too large to be sent alone.");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return fail("The first page could not be read back.");
  return bytes;
}

UriResponse not_found() { return text_answer(404, "Not Found"); }

// Builds the success answer for stored and rendered pictures alike. The bytes come from `body`,
// and the web view may reuse the answer for an hour.
UriResponse picture(std::string content_type, std::shared_ptr<const framework::UriBodySource> body) {
  return {.status = 200,
          .content_type = std::move(content_type),
          .headers = {{"Cache-Control", "max-age=3600"}, allow_origin()},
          .body = {},
          .stream = std::move(body)};
}

// Without a header to read, the extension names the format.
std::string_view content_type_of_extension(const std::optional<std::string>& extension) {
  if (extension == "webp") return "image/webp";
  if (extension == "avif") return "image/avif";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  // Reached for "jpg" and "jpeg", since stored_content_type lets through only extensions that
  // extension_is_stored accepts.
  return "image/jpeg";
}

// Other accepted image types, such as "tiff", "heic" and "bmp", are absent here and so go on to
// the JPEG rendition when no header could be read.
bool extension_is_stored(const std::optional<std::string>& extension) {
  static constexpr std::array<std::string_view, 6> kStored = {"jpg", "jpeg", "png", "gif", "webp", "avif"};
  return extension && std::ranges::find(kStored, *extension) != kStored.end();
}

// Formats the web view decodes itself go out as stored, under the type the
// first bytes show; the extension decides only when there is no header.
std::optional<std::string_view> stored_content_type(const std::optional<FileHeader>& header,
                                                    const std::optional<std::string>& extension) {
  // A file that cannot be opened also has no header. One named "a.png" still gets a type here, and
  // open_file_checked then supplies the actual error for the answer.
  if (!header) {
    if (!extension_is_stored(extension)) return std::nullopt;
    return content_type_of_extension(extension);
  }
  const auto format = images::format_of_header(*header);
  // Once a header was read, the extension is not consulted: an unknown format, or one the web view
  // cannot decode, means rendering whatever the name says.
  if (!format || !images::web_view_decodes(*format)) return std::nullopt;
  return images::format_mime_type(*format);
}

}  // namespace

std::optional<std::string> parse_preview_request(std::string_view uri) {
  std::vector<std::string_view> segments;
  std::string_view rest = uri;
  if (const auto colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, end);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A closing bracket marks an IPv6 literal, whose colons are part of the address, so nothing is
    // cut from it.
    if (const auto port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
      host = host.substr(0, port);
    if (!host.empty() && host != kLocalHost) segments.push_back(host);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    // Empty pieces are skipped, so leading, doubled and trailing slashes make no difference:
    // "/source//abc/" still names "abc".
    if (!piece.empty()) segments.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Pieces after the id are ignored: "source/abc/more" answers "abc".
  if (segments.size() < 2 || segments[0] != "source") return std::nullopt;
  return std::string(segments[1]);
}

UriResponse serve_source_preview(AppState& state, const std::optional<std::string>& source_id) {
  if (!source_id) return not_found();
  // Which of the lookup's failures it was is not told to the page.
  const auto path = lookup_registered_source(state, *source_id);
  if (!path) return not_found();
  if (const auto stored = stored_content_type(read_file_header(*path), lower_extension(*path))) {
    auto file = open_file_checked(*path);
    if (!file) return text_answer(500, file.error());
    return picture(std::string(*stored), file_body(std::move(*file)));
  }
  // Reached for what the web view cannot show as stored; the rendition is always sent as JPEG.
  auto jpeg = render_source_as_jpeg(state, *source_id, *path);
  if (!jpeg) return text_answer(500, jpeg.error());
  // Sent from the cache's buffer without a copy.
  return picture("image/jpeg", framework::memory_body(jpeg->owner(), jpeg->span()));
}

void handle_preview_request(framework::AppHandle& app, const framework::UriRequest& request,
                            framework::UriResponder respond) {
  // `request` is a reference that the pool task does not capture, so the id is taken out here as
  // an owned string before the task starts.
  auto source_id = parse_preview_request(request.uri);
  auto state = app.state<AppState>();
  if (!state) return respond(not_found());
  runtime::spawn_blocking([state = std::move(state), source_id = std::move(source_id), respond = std::move(respond)] {
    try {
      respond(serve_source_preview(*state, source_id));
    } catch (const std::exception& e) {
      // Turns an exception from serving into a 500, so that the page gets an answer instead of
      // waiting for one.
      respond(text_answer(500, std::string("preview task failed: ") + e.what()));
    }
  });
}

Result<std::string> get_source_preview_url(AppState& state, std::string_view source_id) {
  // The lookup comes first, so an id that is not registered opens nothing in the asset scope.
  std::string path = VORLANE_TRY(lookup_registered_source(state, source_id));
  VORLANE_TRY(framework::app_asset_scope().allow_file(path));
  return path;
}

Result<std::vector<std::uint8_t>> read_first_page_pdf(AppState& state, std::string_view source_id) {
  const std::string path = VORLANE_TRY(lookup_registered_source(state, source_id));
  // The steps run inside a lambda so that a failure in any of them ends in one value, logged once
  // below. A failed lookup returns before this and is not logged.
  auto cut = [&]() -> Result<std::vector<std::uint8_t>> {
    // Checked before any export work, because a page that depends on the rest of the document must
    // not be cut out at all.
    VORLANE_TRY(pages_stand_alone(path));
    export_service::PageByPageExport pages({path});
    // The written file stays unclaimed and goes with the writer.
    const auto writer = VORLANE_TRY(pages.build({{.source_index = 0, .page_index = 0, .rotation = 0}},
                                                platform::temporary_folder() / "first-page.pdf",
                                                [](QPDFObjectHandle) { return std::string("<< >>"); }));
    // Read back while `writer` is still in scope, since its temporary file is gone once the lambda
    // returns.
    return read_whole_file(writer.temporary_path());
  }();
  // The page then reads the whole file by range, as for any other page.
  if (!cut) kLog.debug("no first page alone for a thumbnail: " + cut.error());
  return cut;
}

}  // namespace vorlane::commands
