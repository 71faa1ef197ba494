/*
 * Turns a requested folder and file name into one checked target path, and derives numbered
 * variants of a target from its text alone, without looking at the disk.
 */
#include "services/export_service/output_paths.h"

#include <string>

#include "base/file_names.h"
#include "base/text.h"

namespace vorlane::export_service {
namespace {

bool is_valid_utf8(const std::string& bytes) { return text::to_valid_utf8(bytes) == bytes; }

}  // namespace

Result<std::filesystem::path> resolve_output_path(OutputDirectories& allowed, std::string_view folder,
                                                  std::string_view file_name) {
  const std::filesystem::path canonical = VORLANE_TRY(validate_output_directory(allowed, folder));
  const std::string cleaned = VORLANE_TRY(sanitize_file_name(file_name));
  // Joined to the folder, either name would point at the folder itself or its parent, not at a
  // file in it.
  if (cleaned == "." || cleaned == "..") return fail("Invalid output file name.");
  return canonical / cleaned;
}

Result<std::filesystem::path> numbered_output_path(const std::filesystem::path& target, unsigned n) {
  // Candidate 0 comes back unchecked; the rules below apply only to names that get a number.
  if (n == 0) return target;
  // Only the root and the empty path have no folder; a bare name lies in the current one.
  if (!target.has_relative_path()) return fail("Invalid output path.");
  const std::filesystem::path file_name = target.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return fail("Invalid output file name.");
  const std::string stem = target.stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return fail("Invalid output file name.");
  const std::string extension = target.extension().native();  // with its dot
  std::string name = stem + "-" + std::to_string(n);
  // An extension that is not valid UTF-8 is left off, whereas such a stem fails above.
  if (!extension.empty() && is_valid_utf8(extension)) name += extension;
  return target.parent_path() / name;
}

}  // namespace vorlane::export_service
