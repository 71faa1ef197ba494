/*
 * Covers the life of a source record, from a path on disk to an entry in the session registry. Two
 * tables feed the parts that judge files: one for building a record from name, first bytes and
 * size, one for deciding which places a user's path may lie in. Smaller tests fix the time format,
 * the JSON layout and the header reading. The registration tests then combine these with the
 * application state and check stable ids, the 1024-entry capacity, exemption from eviction,
 * bookmarks, and what happens once a shared holder has failed.
 */
#include "commands/source_records.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/user_path.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using commands::build_source_record;
using testing_support::TempHome;

// Creates the missing parent folders first, as an output stream does not make them and would fail
// without a word.
void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string replace_braces(std::string text, const std::string& with) {
  // Replaces the first pair of braces; a text without any comes back unchanged.
  if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, with);
  return text;
}

// ---- records ----

enum class Make { file, sparse, folder, link, unreadable, nothing };

// The defaults let a row name just what matters to it. Without `error` the row expects success,
// and then `kind` and `mime` have to be set because they are compared. Designated initialisers
// must follow the order of these fields.
struct RecordCase {
  const char* name;
  const char* path;  // below a fresh folder
  std::string bytes;
  Make make = Make::file;
  const char* target = nullptr;  // a link's target, made with `bytes`
  std::uint64_t size = 0;        // a sparse file's size
  const char* error = nullptr;   // "{}" is the canonical path
  const char* kind = nullptr;
  const char* mime = nullptr;
  // Left empty where the first bytes show no known image format or cannot be read.
  std::optional<std::string> format = std::nullopt;
  const char* file_name = nullptr;  // when it differs from the path's last part
};

// GoogleTest finds this by argument lookup and prints the row's name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class SourceRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(SourceRecord, TestsAndDescribesTheFile) {
  const auto& c = GetParam();
  // Root can read a file whatever its mode, so the row would find the PNG signature and report a
  // format.
  if (c.make == Make::unreadable && ::geteuid() == 0) GTEST_SKIP() << "mode bits do not stop root";
  TempHome home;
  const fs::path folder = home.root() / "files";
  const fs::path path = folder / c.path;
  // Some rows put a folder of their own in `path`, so the parent is not always `folder`.
  fs::create_directories(path.parent_path());
  switch (c.make) {
    case Make::file: write_file(path, c.bytes); break;
    case Make::unreadable:
      write_file(path, c.bytes);
      fs::permissions(path, fs::perms::none);
      break;
    case Make::sparse: {
      write_file(path, "");
      // Lengthens the file without writing data, which keeps the rows of 500 MB quick and nearly
      // free of disk space.
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
      break;
    }
    case Make::folder: fs::create_directories(path); break;
    case Make::link:
      // The target lies next to the link and gets the row's bytes. The name of the target, not
      // that of the link, then decides the type.
      write_file(folder / c.target, c.bytes);
      fs::create_symlink(folder / c.target, path);
      break;
    case Make::nothing: break;
  }
  const auto record = build_source_record(path, "id-1");
  // The weak form also accepts a path that does not exist; `fs::canonical` would throw for the
  // "missing" row.
  const std::string canonical = fs::weakly_canonical(path).string();
  if (c.error) {
    ASSERT_FALSE(record) << c.name;
    // The messages name the resolved path, so for a link the target appears in the text.
    EXPECT_EQ(record.error(), replace_braces(c.error, canonical));
    return;
  }
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->source_id, "id-1");
  EXPECT_EQ(record->file_path, canonical);
  // A link is recorded under the name of its target: link.pdf becomes real.pdf.
  EXPECT_EQ(record->file_name, c.file_name ? c.file_name : path.filename().string());
  EXPECT_EQ(record->file_kind, c.kind);
  // The type follows the extension and the format follows the first bytes, so the two may
  // disagree. picture.jpg with a PNG signature is recorded as image/jpeg with format "png".
  EXPECT_EQ(record->mime_type, c.mime);
  EXPECT_EQ(record->image_format, c.format);
  // Sparse rows leave `bytes` empty, so their expected size comes from `size`.
  EXPECT_EQ(record->size_bytes, c.make == Make::sparse ? c.size : c.bytes.size());
}

using namespace std::string_literals;
const std::string kPdf = "%PDF-1.7\n%%EOF\n";

// The `s` suffix keeps the zero bytes in a literal; a plain one would end at the first of them.
// The ftyp literals are split after the hex escape because "f" is itself a hex digit and would be
// read as part of the number. Extensions match in any case, and a name that is nothing but ".pdf"
// counts as having none. An image that is empty or unreadable still gets a record, just without a
// format. The size limit of 524,288,000 bytes is inclusive.
INSTANTIATE_TEST_SUITE_P(
    Table, SourceRecord,
    testing::Values(
        RecordCase{.name = "bmp", .path = "a.bmp", .bytes = "BM\x10\0\0\0"s, .kind = "image", .mime = "image/bmp",
                   .format = "bmp"},
        RecordCase{.name = "gif", .path = "a.gif", .bytes = "GIF89a", .kind = "image", .mime = "image/gif",
                   .format = "gif"},
        RecordCase{.name = "tiff_little_endian", .path = "a.tif", .bytes = "II\x2A\0\x08\0\0\0"s, .kind = "image",
                   .mime = "image/tiff", .format = "tiff"},
        RecordCase{.name = "tiff_big_endian", .path = "a.TIFF", .bytes = "MM\0\x2A\0\0\0\x08"s, .kind = "image",
                   .mime = "image/tiff", .format = "tiff"},
        RecordCase{.name = "webp", .path = "a.webp", .bytes = "RIFF\x24\0\0\0WEBPVP8 "s, .kind = "image",
                   .mime = "image/webp", .format = "webp"},
        RecordCase{.name = "riff_without_webp", .path = "a.webp", .bytes = "RIFF\x24\0\0\0WAVEfmt "s,
                   .kind = "image", .mime = "image/webp"},
        RecordCase{.name = "png_named_jpg", .path = "picture.jpg", .bytes = "\x89PNG\r\n\x1a\n\0\0\0\x0d"s,
                   .kind = "image", .mime = "image/jpeg", .format = "png"},
        RecordCase{.name = "jpeg_of_three_bytes", .path = "photo.JPG", .bytes = "\xFF\xD8\xFF", .kind = "image",
                   .mime = "image/jpeg", .format = "jpeg"},
        RecordCase{.name = "avif", .path = "a.avif", .bytes = "\0\0\0\x1c" "ftypavif"s, .kind = "image",
                   .mime = "image/avif", .format = "avif"},
        RecordCase{.name = "avif_sequence", .path = "a.avif", .bytes = "\0\0\0\x1c" "ftypavis"s, .kind = "image",
                   .mime = "image/avif", .format = "avif"},
        RecordCase{.name = "heif_mif1", .path = "scan.HeIc", .bytes = "\0\0\0\x18" "ftypmif1"s, .kind = "image",
                   .mime = "image/heic", .format = "heic"},
        RecordCase{.name = "heic_named_png", .path = "photo.png", .bytes = "\0\0\0\x18" "ftypheix"s,
                   .kind = "image", .mime = "image/png", .format = "heic"},
        RecordCase{.name = "ftyp_of_another_brand", .path = "clip.heif", .bytes = "\0\0\0\x18" "ftypisom"s,
                   .kind = "image", .mime = "image/heif"},
        RecordCase{.name = "empty_image", .path = "x.png", .bytes = "", .kind = "image", .mime = "image/png"},
        RecordCase{.name = "pdf_in_capitals", .path = "REPORT.PDF", .bytes = kPdf, .kind = "pdf",
                   .mime = "application/pdf"},
        RecordCase{.name = "unknown_type", .path = "notes.txt", .bytes = "hi", .error = "Unsupported file type: {}"},
        RecordCase{.name = "no_extension", .path = "README", .bytes = kPdf, .error = "Unsupported file type: {}"},
        RecordCase{.name = "only_a_leading_dot", .path = ".pdf", .bytes = kPdf, .error = "Unsupported file type: {}"},
        RecordCase{.name = "image_type_outside_the_list", .path = "logo.svg", .bytes = "<svg/>",
                   .error = "Unsupported file type: {}"},
        RecordCase{.name = "link_judged_by_its_target", .path = "scan.pdf", .bytes = kPdf, .make = Make::link,
                   .target = "scan.bin", .error = "Unsupported file type: {}"},
        RecordCase{.name = "link_names_its_target", .path = "link.pdf", .bytes = kPdf, .make = Make::link,
                   .target = "real.pdf", .kind = "pdf", .mime = "application/pdf", .file_name = "real.pdf"},
        RecordCase{.name = "folder", .path = "folder.pdf", .make = Make::folder, .error = "Path '{}' is not a file"},
        RecordCase{.name = "missing", .path = "gone.pdf", .make = Make::nothing,
                   .error = "Invalid path: No such file or directory (os error 2)"},
        RecordCase{.name = "unreadable_image_has_no_format", .path = "locked.png", .bytes = "\x89PNG",
                   .make = Make::unreadable, .kind = "image", .mime = "image/png"},
        RecordCase{.name = "at_the_size_limit", .path = "big.pdf", .make = Make::sparse, .size = 524'288'000,
                   .kind = "pdf", .mime = "application/pdf"},
        RecordCase{.name = "one_byte_over", .path = "big.pdf", .make = Make::sparse, .size = 524'288'001,
                   .error = "File '{}' exceeds maximum size of 500 MB"},
        RecordCase{.name = "folder_name_not_utf8", .path = "bad\xff/a.pdf", .bytes = kPdf,
                   .error = "Invalid file name"},
        RecordCase{.name = "file_name_not_utf8", .path = "a\xfe.pdf", .bytes = kPdf, .error = "Invalid file name"}),
    [](const auto& p) { return std::string(p.param.name); });

// The fraction grows in groups of three digits: none, 3, 6 or 9. Half a second is written .500 and
// not .5, 123,000 ns need six digits and give .000123, and a single nanosecond needs all nine.
TEST(SourceRecord, ModifiedAtShowsAsFewFractionDigitsAsTheTimeNeeds) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
  };
  for (const auto& c : {Case{0, 0, "1970-01-01T00:00:00+00:00"}, Case{1740820447, 0, "2025-03-01T09:14:07+00:00"},
                        Case{1740820447, 500'000'000, "2025-03-01T09:14:07.500+00:00"},
                        Case{1740820447, 120'000'000, "2025-03-01T09:14:07.120+00:00"},
                        Case{1740820447, 123'000, "2025-03-01T09:14:07.000123+00:00"},
                        Case{1740820447, 1, "2025-03-01T09:14:07.000000001+00:00"},
                        Case{1740820447, 999'999'999, "2025-03-01T09:14:07.999999999+00:00"}})
    EXPECT_EQ(commands::format_modified_at(c.seconds, c.nanoseconds), c.text) << c.text;

  TempHome home;
  const fs::path file = home.root() / "a.pdf";
  write_file(file, kPdf);
  // `utimensat` takes the access time first and the modification time second. Both are set alike,
  // and 250,000,000 ns has to come out as .250.
  const timespec times[2] = {{1740820447, 250'000'000}, {1740820447, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(build_source_record(file, "id")->modified_at, "2025-03-01T09:14:07.250+00:00");
}

// Compares the exact text, because comparing parsed values need not notice a changed key order.
// The PDF has no image format and still carries the key, with null as its value.
TEST(SourceRecord, JsonKeepsTheFieldOrderAndEndsWithNullForAPdf) {
  const RegisteredSourceRecord pdf{.source_id = "s", .file_name = "a.pdf", .file_path = "/h/a.pdf",
                                   .file_kind = "pdf", .mime_type = "application/pdf",
                                   .modified_at = "2025-03-01T09:14:07+00:00", .size_bytes = 12};
  // A copy that differs in one field, so the two objects in the expected text differ at their last
  // key alone.
  RegisteredSourceRecord image = pdf;
  image.image_format = "png";
  EXPECT_EQ(commands::registered_sources_to_json(std::vector{pdf, image}).dump(),
            R"([{"source_id":"s","file_name":"a.pdf","file_path":"/h/a.pdf","file_kind":"pdf",)"
            R"("mime_type":"application/pdf","modified_at":"2025-03-01T09:14:07+00:00","size_bytes":12,)"
            R"("image_format":null},{"source_id":"s","file_name":"a.pdf","file_path":"/h/a.pdf","file_kind":"pdf",)"
            R"("mime_type":"application/pdf","modified_at":"2025-03-01T09:14:07+00:00","size_bytes":12,)"
            R"("image_format":"png"}])");
}

TEST(SourceRecord, HeaderReadingStopsAtTheEndAndGivesNothingForAnEmptyOrMissingFile) {
  TempHome home;
  write_file(home.root() / "short", "BM");
  write_file(home.root() / "empty", "");
  // The file has two bytes, fewer than the header has room for. What lies past the end reads as
  // zero, so callers can compare signatures without knowing how much was read.
  const auto header = commands::read_file_header(home.root() / "short");
  ASSERT_TRUE(header);
  EXPECT_EQ((*header)[0], 'B');
  EXPECT_EQ((*header)[2], 0);
  // An empty file gives no header at all, the same answer as a missing one, and not a header full
  // of zeros.
  EXPECT_EQ(commands::read_file_header(home.root() / "empty"), std::nullopt);
  EXPECT_EQ(commands::read_file_header(home.root() / "missing"), std::nullopt);
  EXPECT_EQ(commands::read_file_header(home.root()), std::nullopt);  // a folder cannot be read
}

// ---- the user-path rule ----

// The other platform's sandbox variable is set in every case but `plain`: it
// is not read, so it changes nothing.
enum class Env { plain, sandbox_set, home_empty, home_through_link };

// A row has three possible outcomes: accepted under the path in `accepted_as`, refused as an
// invalid path, or refused as a place that is not allowed. `invalid` is looked at when
// `accepted_as` is null.
struct PathCase {
  const char* name;
  const char* path;  // "~/" is the fake home, "@/" the test's root, "usb/" the user's removable media
  Env env = Env::plain;
  const char* accepted_as = nullptr;  // the canonical answer; nullptr: refused
  bool invalid = false;               // refused as "Invalid path: ..."
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class UserPath : public testing::TestWithParam<PathCase> {};

// Builds the same tree for each row, sets up the environment the row asks for, and validates one
// path. Nothing outside the temporary root is needed, since the home and the removable media
// folders are both below it.
TEST_P(UserPath, AcceptsOnlyTheUsersOwnPlaces) {
  const auto& c = GetParam();
  TempHome temp;
  const fs::path root = temp.root();
  const fs::path home = root / "home";
  // Documents2 is there to show that folder names are compared as whole components and not as
  // prefixes. The dotted folders appear both inside and outside Documents and Pictures, because
  // the rule treats them differently there.
  for (const char* file : {"Documents/.hidden/scan.pdf", "Documents2/x.pdf", "Projects/.git/scan.pdf",
                           "Movies/clip.png", "Library/Mobile Documents/x.pdf", ".ssh/id", ".config/x.pdf",
                           "Pictures/.thumbnails/a.png"})
    write_file(home / file, "x");
  write_file(root / "outside/x.pdf", "x");
  // The user's removable media, as the desktop mounts them, and another user's.
  const fs::path media = root / "media" / "tester";
  const fs::path run_media = root / "run" / "media" / "tester";
  for (const fs::path& file : {media / "USB/scan.pdf", media / "USB/.Trash-1000/x.pdf", run_media / "DISK/a.pdf",
                               root / "media" / "other" / "USB/x.pdf"})
    write_file(file, "x");
  fs::create_directories(home / "Desktop");
  // The links cover the three ways out of Desktop: onto the user's removable media, out of the
  // home folder, and to another place within it. The fourth link, below, is a second way into the
  // home folder itself.
  fs::create_symlink(media / "USB/scan.pdf", home / "Desktop/usb.pdf");
  fs::create_symlink(root / "outside/x.pdf", home / "Desktop/out.pdf");
  fs::create_symlink(home / "Movies/clip.png", home / "Desktop/in.png");
  fs::create_symlink(home, root / "home-link");

  // Turns the short forms of the table into real paths, for the input and for the expected answer
  // alike. A text without a known prefix is passed on unchanged.
  const auto expand = [&](std::string text) {
    if (text.starts_with("~/")) return (home / text.substr(2)).string();
    if (text == "~") return home.string();
    if (text.starts_with("@/")) return (root / text.substr(2)).string();
    if (text.starts_with("usb/")) return (media / text.substr(4)).string();
    return text;
  };
  // An empty value is still a variable that is set, so both an empty and a filled one are tried
  // across the rows.
  if (c.env != Env::plain) ::setenv("APP_SANDBOX_CONTAINER_ID", c.env == Env::sandbox_set ? "" : "container", 1);
  switch (c.env) {
    case Env::plain:
    case Env::sandbox_set: break;
    // Empty and not unset: the rule must not take an empty string for a folder.
    case Env::home_empty: ::setenv("HOME", "", 1); break;
    case Env::home_through_link: ::setenv("HOME", (root / "home-link").c_str(), 1); break;
  }
  const std::string given = expand(c.path);
  const std::vector<fs::path> removable = {media, run_media};
  // Called before the variable is removed again, and that happens before the assertions, since a
  // failing one returns at once and would leave it set for later tests.
  const auto answer = commands::validate_user_path(given, removable);
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");

  if (c.accepted_as) {
    ASSERT_TRUE(answer) << answer.error();
    // The answer is the resolved path. A link from Desktop to the stick is accepted as the file on
    // the stick, and a path through home-link as the one below the real home.
    EXPECT_EQ(answer->string(), expand(c.accepted_as));
    return;
  }
  ASSERT_FALSE(answer) << answer->string();
  if (c.invalid) {
    // A path that does not exist cannot be resolved, so it is called invalid even when it would
    // lie outside the allowed places.
    EXPECT_EQ(answer.error(), "Invalid path: No such file or directory (os error 2)");
    return;
  }
  // The message quotes the path as it was given and not its resolved form, so a refused link
  // appears under the link's own name.
  EXPECT_EQ(answer.error(), "Path '" + given +
                                "' is not an allowed location. Files must be inside your home folder and not in a "
                                "hidden or system directory (e.g. ~/.config, ~/.ssh).");
}

// Paths are judged after resolving, so Documents/../.config counts as .config and is refused.
// Hidden folders are accepted inside Documents and Pictures but not elsewhere in the home folder
// or on removable media. The removable folder of the user is accepted itself; its parent and
// another user's folder are not. With an empty HOME the home folder comes from the password
// database, which places the temporary home outside it, so even an ordinary file there is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, UserPath,
    testing::Values(
        PathCase{"hidden_inside_documents", "~/Documents/.hidden/scan.pdf", Env::plain,
                 "~/Documents/.hidden/scan.pdf"},
        PathCase{"hidden_inside_pictures", "~/Pictures/.thumbnails/a.png", Env::plain, "~/Pictures/.thumbnails/a.png"},
        PathCase{"a_document_folder_itself", "~/Documents", Env::plain, "~/Documents"},
        PathCase{"hidden_elsewhere", "~/Projects/.git/scan.pdf"},
        PathCase{"plain_folder_in_home", "~/Movies/clip.png", Env::plain, "~/Movies/clip.png"},
        PathCase{"home_itself", "~", Env::plain, "~"},
        PathCase{"library_is_an_ordinary_folder", "~/Library/Mobile Documents/x.pdf", Env::plain,
                 "~/Library/Mobile Documents/x.pdf"},
        PathCase{"ssh", "~/.ssh"},
        PathCase{"dot_dot_into_a_hidden_folder", "~/Documents/../.config/x.pdf"},
        PathCase{"whole_components_only", "~/Documents2/x.pdf", Env::plain, "~/Documents2/x.pdf"},
        PathCase{"outside_home", "@/outside/x.pdf"},
        PathCase{"missing", "~/Documents/nothing.pdf", Env::plain, nullptr, true},
        PathCase{"missing_with_the_sandbox_variable", "@/nothing.pdf", Env::sandbox_set, nullptr, true},
        PathCase{"link_out_of_home", "~/Desktop/out.pdf"},
        PathCase{"link_within_home", "~/Desktop/in.png", Env::plain, "~/Movies/clip.png"},
        PathCase{"the_sandbox_variable_is_not_read", "@/outside/x.pdf", Env::sandbox_set},
        PathCase{"the_sandbox_variable_keeps_hidden_out", "~/.ssh", Env::sandbox_set},
        PathCase{"removable_media", "usb/USB/scan.pdf", Env::plain, "usb/USB/scan.pdf"},
        PathCase{"removable_media_under_run", "@/run/media/tester/DISK/a.pdf", Env::plain,
                 "@/run/media/tester/DISK/a.pdf"},
        PathCase{"removable_media_folder_itself", "@/media/tester", Env::plain, "@/media/tester"},
        PathCase{"removable_media_hidden", "usb/USB/.Trash-1000/x.pdf"},
        PathCase{"another_users_media", "@/media/other/USB/x.pdf"},
        PathCase{"the_media_root", "@/media"},
        PathCase{"link_from_home_onto_media", "~/Desktop/usb.pdf", Env::plain, "usb/USB/scan.pdf"},
        PathCase{"empty_home_asks_the_password_database", "~/Movies/clip.png", Env::home_empty},
        PathCase{"home_through_a_link_accepts_its_canonical_form", "~/Movies/clip.png", Env::home_through_link,
                 "~/Movies/clip.png"},
        PathCase{"home_through_a_link_takes_library", "~/Library/Mobile Documents/x.pdf", Env::home_through_link,
                 "~/Library/Mobile Documents/x.pdf"},
        PathCase{"home_through_a_link_keeps_hidden_out", "~/.ssh", Env::home_through_link},
        PathCase{"home_through_a_link_given_through_it", "@/home-link/Documents/.hidden/scan.pdf",
                 Env::home_through_link, "~/Documents/.hidden/scan.pdf"}),
    [](const auto& p) { return std::string(p.param.name); });

// The counterpart of the table's row with an empty HOME: there the temporary home is refused, here
// the account's real home folder is accepted.
TEST(UserPath, WithHomeEmptyThePasswordDatabaseHomeIsAccepted) {
  const passwd* pw = ::getpwuid(::getuid());
  // Some accounts, for instance in containers, have no entry or name a folder that does not exist;
  // there is nothing to compare then.
  if (!pw || !pw->pw_dir || !fs::is_directory(pw->pw_dir)) GTEST_SKIP() << "no home in the password database";
  TempHome temp;
  ::setenv("HOME", "", 1);
  const auto answer = commands::validate_user_path(pw->pw_dir);
  ASSERT_TRUE(answer) << answer.error();
  // The database may name the home through a link, so the expected path is resolved as well.
  EXPECT_EQ(*answer, fs::canonical(pw->pw_dir));
}

// ---- registration ----

class FakeBookmarks final : public platform::BookmarkProvider {
 public:
  // The data spells out the path it was made from, so a test can tell which file a stored bookmark
  // belongs to.
  std::optional<platform::BookmarkData> create(const fs::path& file) const override {
    const std::string text = "bookmark:" + file.string();
    return platform::BookmarkData(text.begin(), text.end());
  }
  // Nothing resolves here; the registration test reads the stored bytes directly.
  std::optional<platform::ResolvedBookmark> resolve(const platform::BookmarkData&) const override {
    return std::nullopt;
  }
};

// Each id gives a path of its own, so no two of these records can be taken for the same file. The
// path need not exist, because inserting a ready record does not look at the disk.
RegisteredSourceRecord fake_record(std::string id) {
  return {.source_id = id, .file_name = "f.pdf", .file_path = "/nowhere/" + id + ".pdf", .file_kind = "pdf",
          .mime_type = "application/pdf", .modified_at = "2025-03-01T09:14:07+00:00", .size_bytes = 1};
}

// Adds ids with the suffixes 0 to count - 1 in that order, which is the order eviction follows. A
// failed assertion leaves this function but not the test that called it.
void fill(AppState& state, const std::string& prefix, int count, Eviction eviction = Eviction::allowed) {
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(commands::insert_source_record(state, fake_record(prefix + std::to_string(i)), eviction));
}

TEST(Registration, OneFileThroughALinkKeepsOneIdAndItsBookmark) {
  TempHome home;
  const fs::path real = home.root() / "real.pdf";
  write_file(real, kPdf);
  fs::create_symlink(real, home.root() / "link.pdf");
  AppState state(nullptr);
  const FakeBookmarks bookmarks;
  const auto first = commands::register_source(state, real, bookmarks);
  // Comes in by the link and resolves to the same file, so the entry found by path keeps its id
  // and no second one is added.
  const auto second = commands::register_source(state, home.root() / "link.pdf", bookmarks);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->source_id, second->source_id);
  EXPECT_EQ(second->file_path, real.string());
  EXPECT_EQ(second->file_name, "real.pdf");
  EXPECT_EQ(commands::lookup_registered_source(state, first->source_id).value(), real.string());
  const auto stored = state.security_bookmarks.with([&](auto& map) { return map.at(first->source_id); });
  // The bookmark names the resolved path, as the record does.
  EXPECT_EQ(std::string(stored->begin(), stored->end()), "bookmark:" + real.string());
  EXPECT_EQ(state.source_registry.with([](SourceRegistry& r) { return r.size(); }).value(), 1u);
}

TEST(Registration, APathRegisteredAfterItsEvictionGetsANewId) {
  TempHome home;
  const fs::path file = home.root() / "a.pdf";
  write_file(file, kPdf);
  AppState state(nullptr);
  // 1023 entries and the file registered next make 1024, which is exactly full; nothing has been
  // evicted yet.
  fill(state, "early-", 1023);
  const auto first = commands::register_source(state, file);
  ASSERT_TRUE(first);
  fill(state, "late-", 1);  // the oldest, early-0, goes; the file stays
  // Registering a path that is still present gives back its old id.
  EXPECT_EQ(commands::register_source(state, file)->source_id, first->source_id);
  // As many new entries as the registry holds push out all the earlier ones, whether or not
  // registering the file again made it count as newer.
  fill(state, "later-", 1024);
  EXPECT_EQ(commands::lookup_registered_source(state, first->source_id).error(),
            "Source is not registered in this session.");
  const auto again = commands::register_source(state, file);
  ASSERT_TRUE(again);
  // An evicted id is not brought back for the same path, so anyone still holding it gets the error
  // above and not a file.
  EXPECT_NE(again->source_id, first->source_id);
}

TEST(Registration, AnExemptEntryIsNeverEvicted) {
  AppState state(nullptr);
  ASSERT_TRUE(commands::insert_source_record(state, fake_record("filled"), Eviction::exempt));
  // With the exempt entry that makes 1101 insertions for 1024 places, so 77 have to go. The exempt
  // one is the oldest but is passed over, which removes plain-0 to plain-76 and leaves plain-77 as
  // the oldest ordinary entry.
  fill(state, "plain-", 1100);
  auto& registry = state.source_registry;
  EXPECT_EQ(registry.with([](SourceRegistry& r) { return r.size(); }).value(), 1024u);
  EXPECT_TRUE(commands::lookup_registered_source(state, "filled"));
  EXPECT_FALSE(commands::lookup_registered_source(state, "plain-76"));
  EXPECT_TRUE(commands::lookup_registered_source(state, "plain-77"));
  // Registering it again under the same id keeps the mark.
  ASSERT_TRUE(commands::insert_source_record(state, fake_record("filled")));
  // Again more than the capacity, so an entry that had lost its mark would be gone by now.
  fill(state, "more-", 1100);
  EXPECT_TRUE(commands::lookup_registered_source(state, "filled"));
}

TEST(Registration, AFullRegistryOfExemptEntriesStillTakesTheInsertion) {
  AppState state(nullptr);
  // Fills all the places with entries that may not go. The capacity then has to give way: the next
  // insertion finds nothing to evict and still succeeds.
  fill(state, "filled-", 1024, Eviction::exempt);
  ASSERT_TRUE(commands::insert_source_record(state, fake_record("a")));
  EXPECT_EQ(state.source_registry.with([](SourceRegistry& r) { return r.size(); }).value(), 1025u);
  // The next one gives up the only entry that may go, never itself.
  ASSERT_TRUE(commands::insert_source_record(state, fake_record("b")));
  // The size stays at 1025 because "b" takes the place of "a", the one entry without a mark.
  // Evicting the newest instead would have removed "b" right after it was inserted.
  EXPECT_EQ(state.source_registry.with([](SourceRegistry& r) { return r.size(); }).value(), 1025u);
  EXPECT_FALSE(commands::lookup_registered_source(state, "a"));
  EXPECT_TRUE(commands::lookup_registered_source(state, "b"));
  EXPECT_TRUE(commands::lookup_registered_source(state, "filled-0"));
  // Removing a filled copy ends its mark with it.
  EXPECT_TRUE(state.source_registry.with([](SourceRegistry& r) { return r.remove("filled-0"); }).value());
  // A mark that outlived its entry would pass to a later record under the same id.
  EXPECT_FALSE(state.source_registry.with([](SourceRegistry& r) { return r.is_exempt("filled-0"); }).value());
}

TEST(Registration, LookupTextsAndABrokenRegistry) {
  TempHome home;
  const fs::path file = home.root() / "a.pdf";
  write_file(file, kPdf);
  AppState state(nullptr);
  const auto record = commands::register_source(state, file);
  ASSERT_TRUE(record);
  // An empty id and one made of spaces count as missing, while spaces around a real id make it an
  // unknown one.
  EXPECT_EQ(commands::lookup_registered_source(state, "").error(), "Source id is required.");
  EXPECT_EQ(commands::lookup_registered_source(state, "  ").error(), "Source id is required.");
  EXPECT_EQ(commands::lookup_registered_source(state, " " + record->source_id + " ").error(),
            "Source is not registered in this session.");
  EXPECT_EQ(commands::lookup_registered_source(state, "unknown").error(), "Source is not registered in this session.");

  (void)state.source_registry.with([](SourceRegistry&) { throw std::runtime_error("holder failed"); });
  // An exception inside `with` does not reach the caller, but it leaves the holder unusable from
  // then on. Lookups and registrations both report this as their own error and do not throw.
  EXPECT_EQ(commands::lookup_registered_source(state, record->source_id).error(), "Source registry is unavailable.");
  EXPECT_EQ(commands::register_source(state, file).error(), "Source registry is unavailable.");
  // The blank test comes before the registry is touched, so it gives the same answer even now.
  EXPECT_EQ(commands::lookup_registered_source(state, " ").error(), "Source id is required.");
}

TEST(Registration, ABrokenBookmarkMapDropsTheBookmarkButRegisters) {
  TempHome home;
  const fs::path file = home.root() / "a.pdf";
  write_file(file, kPdf);
  AppState state(nullptr);
  (void)state.security_bookmarks.with([](auto&) { throw std::runtime_error("holder failed"); });
  const FakeBookmarks bookmarks;
  // A bookmark is an extra: when its map has failed, the source is still registered without one. A
  // failed registry, by contrast, makes registration fail.
  EXPECT_TRUE(commands::register_source(state, file, bookmarks));
  // The platform's own provider keeps nothing.
  AppState plain(nullptr);
  ASSERT_TRUE(commands::register_source(plain, file));
  EXPECT_TRUE(plain.security_bookmarks.with([](auto& map) { return map.empty(); }).value());
}

TEST(Registration, ExistingPathStepsComeBeforeTheRecord) {
  TempHome home;
  write_file(home.root() / "outside.pdf", kPdf);
  AppState state(nullptr);
  // Lies in Documents, a place the rule would accept, so the refusal can come just from the test
  // for existence.
  const std::string missing = (home.root() / "home/Documents/none.pdf").string();
  EXPECT_EQ(commands::register_existing_path(state, missing, commands::UserPathRule::applied).error(),
            "Path does not exist: " + missing);
  const std::string outside = (home.root() / "outside.pdf").string();
  // This file exists but lies beside the home folder, so it passes the first step and is stopped
  // by the path rule.
  EXPECT_TRUE(commands::register_existing_path(state, outside, commands::UserPathRule::applied)
                  .error()
                  .starts_with("Path '" + outside + "' is not an allowed location."));
  // Neither refusal left an entry behind: both steps end before a record is inserted.
  EXPECT_TRUE(state.source_registry.with([](SourceRegistry& r) { return r.empty(); }).value());
  // The same file registers once the rule is switched off, which shows that the rule alone had
  // stopped it.
  EXPECT_TRUE(commands::register_existing_path(state, outside, commands::UserPathRule::not_applied));
}

}  // namespace
}  // namespace vorlane
