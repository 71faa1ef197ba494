#include "commands/user_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDocumentFolders[] = {"Documents", "Downloads", "Desktop", "Pictures"};

// The path's components from the root, without the empty one a trailing
// separator leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out(path.begin(), path.end());
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The components of `path` below `folder` when it lies inside or is `folder`,
// compared whole and exactly.
std::optional<std::vector<fs::path>> below(const fs::path& path, const fs::path& folder) {
  const auto inner = components(path);
  const auto outer = components(folder);
  if (outer.empty() || inner.size() < outer.size()) return std::nullopt;
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return std::nullopt;
  return std::vector<fs::path>(inner.begin() + static_cast<std::ptrdiff_t>(outer.size()), inner.end());
}

// Inside or at `folder`, below no name that begins with a dot.
bool is_visible_below(const fs::path& canonical, const fs::path& folder) {
  const auto rest = below(canonical, folder);
  if (!rest) return false;
  for (const auto& part : *rest)
    if (text::to_valid_utf8(part.native()).starts_with('.')) return false;
  return true;
}

bool is_allowed_below_home(const fs::path& canonical, const fs::path& home) {
  for (const char* folder : kDocumentFolders)
    if (below(canonical, home / folder)) return true;
  return is_visible_below(canonical, home);
}

// A folder as found and in its canonical form, when that differs: a home
// folder or a mount point reached through a symlink is common, and its
// canonical form holds the same files.
bool is_allowed_in(const fs::path& canonical, const fs::path& folder, bool (*allowed)(const fs::path&, const fs::path&)) {
  if (allowed(canonical, folder)) return true;
  std::error_code error;
  const fs::path canonical_folder = fs::canonical(folder, error);
  return !error && canonical_folder != folder && allowed(canonical, canonical_folder);
}

std::string not_allowed(std::string_view path) {
  return "Path '" + std::string(path) +
         "' is not an allowed location. Files must be inside your home folder and not in a hidden or system "
         "directory (e.g. ~/.config, ~/.ssh).";
}

}  // namespace

Result<fs::path> validate_user_path(std::string_view path) {
  const auto media = platform::removable_media_folders();
  return validate_user_path(path, media);
}

Result<fs::path> validate_user_path(std::string_view path, std::span<const fs::path> removable_media) {
  const std::string given(path);
  if (given.find('\0') != std::string::npos) return fail("Invalid path: " + os_error_text(EINVAL));
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr), &std::free);
  if (!resolved) return fail("Invalid path: " + os_error_text(errno));
  const fs::path canonical(resolved.get());

  if (const auto home = platform::find_home_folder(); home && is_allowed_in(canonical, *home, is_allowed_below_home))
    return canonical;
  for (const auto& media : removable_media)
    if (is_allowed_in(canonical, media, is_visible_below)) return canonical;
  return fail(not_allowed(path));
}

}  // namespace vorlane::commands
