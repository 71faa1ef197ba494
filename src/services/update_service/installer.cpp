#include "services/update_service/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "framework/json.h"

namespace vorlane::update_service {
namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using DiskWriter = std::unique_ptr<archive, WriteDeleter>;

// Owners are never restored. Entries are written below the staging folder by
// its absolute, canonical path (so no link lies on the way): libarchive has no
// base folder, and refusing absolute paths would mean changing the whole
// process's working folder. Absolute entry names are refused by check_entry.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_SYMLINKS;

std::mutex rename_mutex;
RenameFunction& rename_override() {
  static RenameFunction rename;
  return rename;
}

int rename_path(const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(rename_mutex);
    if (const auto& rename = rename_override()) return rename(from, to);
  }
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string shown(std::string_view name) { return text::to_valid_utf8(name); }

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? shown(text) : std::string("unknown error");
}

// A name split into its parts, "." parts dropped. Nothing for a name that is
// absolute or climbs with "..".
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

// A link stays in its bundle when its target, taken from the link's own
// folder, never climbs above the top folder it lies in. A ".." after a name
// is refused: that name may itself be a link, and climbing out of it would
// leave from wherever it points, not from where it lies.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
  if (entry.size() < 2 || target.empty() || target.starts_with('/')) return false;
  std::vector<std::string_view> resolved;
  for (std::size_t i = 0; i + 1 < entry.size(); ++i) resolved.push_back(entry[i]);
  bool named = false;
  std::size_t at = 0;
  while (at <= target.size()) {
    const std::size_t end = std::min(target.find('/', at), target.size());
    const std::string_view part = target.substr(at, end - at);
    if (part == "..") {
      if (resolved.size() <= 1 || named) return false;
      resolved.pop_back();
    } else if (!part.empty() && part != ".") {
      resolved.push_back(part);
      named = true;
    }
    at = end + 1;
  }
  return true;
}

// Every entry is checked before anything of it is written.
Status check_entry(archive_entry* entry, const std::vector<std::string>& parts, std::string_view name) {
  if (archive_entry_hardlink(entry)) return fail("The update archive holds a hard link: " + shown(name));
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
    return fail("The update archive holds a device, FIFO or socket: " + shown(name));
  if (archive_entry_mode(entry) & (S_ISUID | S_ISGID))
    return fail("The update archive holds a setuid or setgid file: " + shown(name));
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !link_stays_inside(parts, target))
      return fail("The update archive holds a link that leaves its folder: " + shown(name));
  }
  return {};
}

std::string unpacked_cap_text() { return "The update archive unpacks to more than 2 GB."; }

// Reads every entry, checking it; with a `staging` folder, also writes it
// there. Run first without one, so that a refused archive writes nothing at all.
Status unpack(std::span<const std::uint8_t> bytes, const fs::path* staging) {
  ArchiveReader reader(archive_read_new());
  DiskWriter writer(staging ? archive_write_disk_new() : nullptr);
  if (!reader || (staging && !writer)) return fail("Could not unpack the update: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (staging) archive_write_disk_set_options(writer.get(), kExtractFlags);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail("The update archive is damaged: " + archive_text(reader.get()));

  // Declared sizes are counted before an entry is written, the bytes as they come.
  std::uint64_t entries = 0, declared = 0, written = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN) return fail("The update archive is damaged: " + archive_text(reader.get()));
    if (++entries > kMaxArchiveEntries)
      return fail("The update archive holds more than " + std::to_string(kMaxArchiveEntries) + " entries.");
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    const auto parts = safe_parts(name);
    if (!parts) return fail("The update archive names a path outside its folder: " + shown(name));
    if (parts->empty()) continue;  // "." itself: the staging folder stands for it
    VORLANE_TRY(check_entry(entry, *parts, name));
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      declared += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > kMaxUnpackedBytes) return fail(unpacked_cap_text());
    }
    if (!staging) continue;  // the next header skips the data

    fs::path target = *staging;
    for (const auto& part : *parts) target /= part;
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return fail("Could not unpack the update: " + archive_text(writer.get()));
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (data == ARCHIVE_EOF) break;
      if (data < ARCHIVE_WARN) return fail("The update archive is damaged: " + archive_text(reader.get()));
      if ((written += size) > kMaxUnpackedBytes) return fail(unpacked_cap_text());
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
        return fail("Could not unpack the update: " + archive_text(writer.get()));
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return fail("Could not unpack the update: " + archive_text(writer.get()));
  }
  if (staging && archive_write_close(writer.get()) < ARCHIVE_WARN)
    return fail("Could not unpack the update: " + archive_text(writer.get()));
  return {};
}

// The one folder the archive unpacked to, holding the program and the marker.
Result<fs::path> staged_bundle(const fs::path& staging, std::string_view version) {
  std::error_code error;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error))
    top.push_back(it->path());
  if (error) return fail("Could not unpack the update: " + os_error_text(error));
  if (top.size() != 1 || !fs::is_directory(fs::symlink_status(top.front())))
    return fail("The update archive must hold exactly one folder.");
  struct stat program{};
  const fs::path bin = top.front() / "bin" / "vorlane";
  if (::lstat(bin.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR))
    return fail("The update archive's folder holds no executable bin/vorlane.");
  if (read_bundle_marker_version(top.front()) != version)
    return fail("The update archive's folder holds no " + std::string(kBundleMarkerFile) + " for version " +
                std::string(version) + ".");
  return top.front();
}

// A fresh, empty folder named from `pattern` (ending in XXXXXX) in `parent`.
Result<fs::path> make_temporary_folder(const fs::path& parent, std::string_view pattern) {
  std::string name = (parent / pattern).string();
  if (!::mkdtemp(name.data())) return fail(os_error_text(errno));
  return fs::path(name);
}

fs::path clean_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::path out = fs::absolute(folder, ignored).lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

// The staged folder takes the install's place; on any failure the install
// goes back where it was.
Status swap_in(const fs::path& root, const fs::path& bundle) {
  // rename(2) replaces an empty folder, so the old tree lands on a fresh name.
  const auto made = make_temporary_folder(root.parent_path(), ".vorlane-old-XXXXXX");
  if (!made) return fail("Could not replace the install folder: " + made.error());
  const fs::path& old = *made;
  if (const int err = rename_path(root, old)) {
    std::error_code ignored;
    fs::remove(old, ignored);
    return fail("Could not replace the install folder: " + os_error_text(err));
  }
  if (const int err = rename_path(bundle, root)) {
    // The old tree is never removed here: if it cannot go back, it stays
    // where it is rather than being lost.
    (void)rename_path(old, root);
    return fail("Could not replace the install folder: " + os_error_text(err));
  }
  std::error_code ignored;
  fs::remove_all(old, ignored);  // best effort: the new install is in place
  return {};
}

}  // namespace

std::optional<std::string> read_bundle_marker_version(const fs::path& folder) {
  std::ifstream in(folder / kBundleMarkerFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > 64 * 1024) return std::nullopt;
  }
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string() || version->get<std::string>().empty()) return std::nullopt;
  return version->get<std::string>();
}

void set_install_rename(RenameFunction rename) {
  std::lock_guard lock(rename_mutex);
  rename_override() = std::move(rename);
}

Status install_archive(const fs::path& install_root, std::string_view version, std::span<const std::uint8_t> archive) {
  const fs::path root = clean_folder(install_root);
  VORLANE_TRY(unpack(archive, nullptr));
  const auto made = make_temporary_folder(root.parent_path(), ".vorlane-update-XXXXXX");
  if (!made) return fail("Could not unpack the update: " + made.error());
  const fs::path& staging = *made;
  const auto installed = [&]() -> Status {
    std::error_code error;
    const fs::path canonical = fs::canonical(staging, error);
    if (error) return fail("Could not unpack the update: " + os_error_text(error));
    VORLANE_TRY(unpack(archive, &canonical));
    const fs::path bundle = VORLANE_TRY(staged_bundle(canonical, version));
    return swap_in(root, bundle);
  }();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return installed;
}

}  // namespace vorlane::update_service
