/*
 * Turns registered source ids into JSON records of page count, page sizes and document facts. The
 * command first copies the matching registry records, then measures each file from its copy, so
 * the file work happens outside the registry callback. The record's kind picks the image or the
 * PDF path, and both end in one shared builder, which gives their records the same keys.
 */
#include "commands/sources.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "commands/images.h"
#include "commands/source_records.h"
#include "platform/images/image_codecs.h"
#include "platform/images/heif_image.h"
#include "services/export_service/source_file.h"
#include "services/pdf_metadata/pdf_metadata.h"

namespace vorlane::commands {
namespace {

// The path's last component when it is valid UTF-8, else the empty text.
std::string name_of_path(const std::string& file_path) {
  const std::string name = std::filesystem::path(file_path).filename().native();
  // A name that conversion would alter is dropped whole rather than shown in a changed form.
  return text::to_valid_utf8(name) == name ? name : std::string();
}

Json page_entry(double width, double height, std::int64_t rotation) {
  Json entry = Json::object();
  entry["width"] = width;
  entry["height"] = height;
  entry["rotation"] = rotation;
  return entry;
}

Json record_json(const std::string& source_id, const std::string& file_path, const char* kind,
                 std::size_t page_count, Json page_sizes, bool is_encrypted, const std::optional<std::string>& title,
                 const std::optional<std::string>& author) {
  Json out = Json::object();
  out["source_id"] = source_id;
  out["source_kind"] = kind;
  out["file_name"] = name_of_path(file_path);
  out["page_count"] = page_count;
  // The first page stands for the whole source: pages of 612x792 and 842x595 give width 612 and
  // height 792. With no pages, or a first page whose width or height is not above 0, both become
  // null together.
  const bool sized = !page_sizes.empty() && page_sizes[0]["width"].get<double>() > 0 &&
                     page_sizes[0]["height"].get<double>() > 0;
  out["width"] = sized ? page_sizes[0]["width"] : Json(nullptr);
  out["height"] = sized ? page_sizes[0]["height"] : Json(nullptr);
  // Moved only after width and height are read, since the move gives the array away.
  out["page_sizes"] = std::move(page_sizes);
  out["is_encrypted"] = is_encrypted;
  out["title"] = title ? Json(*title) : Json(nullptr);
  out["author"] = author ? Json(*author) : Json(nullptr);
  return out;
}

std::optional<images::PixelSize> image_size(const std::filesystem::path& path) {
  if (is_heif_file(path)) {
    const auto size = images::read_heif_size(path);
    if (!size) return std::nullopt;
    return images::PixelSize{size->first, size->second};
  }
  const auto size = images::read_image_file_size(path);
  if (!size) return std::nullopt;
  return *size;
}

Json measure_image(const std::string& source_id, const RegisteredSourceRecord& record) {
  Json sizes = Json::array();
  // An image that cannot be measured still yields a record: page_count stays 1 while page_sizes is
  // empty and width and height are null.
  if (const auto size = image_size(record.file_path))
    sizes.push_back(page_entry(size->width, size->height, 0));
  return record_json(source_id, record.file_path, "image", 1, std::move(sizes), false, std::nullopt, std::nullopt);
}

Result<Json> measure_pdf(const std::string& source_id, const RegisteredSourceRecord& record) {
  // Every failure names the file in the user's words (the interface shows it on
  // the file's own row). The one link-refusing open reads a link swapped in as
  // the file being gone and a device or FIFO as not a file, and the size is
  // checked on it before anything is parsed.
  const auto pdf = VORLANE_TRY(pdf_metadata::measure_pdf_file(record.file_path, kMaxSourceBytes));
  Json sizes = Json::array();
  for (const auto& page : pdf.pages) sizes.push_back(page_entry(page.width, page.height, page.rotation));
  return record_json(source_id, record.file_path, "pdf", pdf.pages.size(), std::move(sizes), pdf.is_encrypted,
                     pdf.title, pdf.author);
}

}  // namespace

Result<Json> measure_source(const std::string& source_id, const RegisteredSourceRecord& record) {
  // Any kind other than "image" is measured as a PDF.
  if (record.file_kind == "image") return measure_image(source_id, record);
  return measure_pdf(source_id, record);
}

Result<Json> get_sources_metadata(AppState& state, const std::vector<std::string>& source_ids) {
  // Counts ids as requested, so repeated and unregistered ones count too: 256 pass, 257 are
  // refused before any lookup.
  if (source_ids.size() > kMaxMetadataSources) return fail("Too many sources requested (max 256)");
  using Work = std::vector<std::pair<std::string, RegisteredSourceRecord>>;
  // Holds copies, so no pointer from find() is used after the callback returns. An id given twice
  // is measured twice.
  const Work work = VORLANE_TRY(state.source_registry.with([&](SourceRegistry& registry) {
    Work found;
    for (const auto& id : source_ids)
      if (const auto* record = registry.find(id)) found.emplace_back(id, *record);
    return found;
  }));
  try {
    Json out = Json::array();
    // One failing source ends the whole command with its error, and the records already built are
    // discarded.
    for (const auto& [id, record] : work) out.push_back(VORLANE_TRY(measure_source(id, record)));
    return out;
  } catch (const std::exception& e) {
    return fail(std::string("metadata task failed: ") + e.what());
  }
}

}  // namespace vorlane::commands
