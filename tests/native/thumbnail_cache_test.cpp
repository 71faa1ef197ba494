/*
 * Sends the thumbnail commands to the invoke host as JSON requests and checks both the answers and
 * the files left in the cache folder. A test passes a list of requests to run and gets one line
 * back for each, in order, so answers are matched to requests by index. State between requests,
 * and between two runs with the same TempHome, is the cache on disk. The hex helper rebuilds the
 * names the host gives its files, so a test can look for an entry without asking the host.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "invoke_host.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::host_request;
using testing_support::read_text;
using testing_support::run_invoke_host;
using testing_support::TempHome;

// TempHome sets XDG_CACHE_HOME to root/cache, and the host is expected to work below it. The path
// is only built here; tests rely on nothing being created by asking for it.
fs::path thumbnails(const TempHome& home) { return home.root() / "cache" / "com.dralix.vorlane" / "thumbnails"; }

Json get(const std::string& key) { return Json{{"cmd", "thumb_get"}, {"args", {{"key", key}}}}; }
// The bytes are plain Json and not a vector, so that a test can also send a string, null or a
// number outside 0 to 255.
Json put(const std::string& key, const Json& bytes) {
  return Json{{"cmd", "thumb_put"}, {"args", {{"key", key}, {"bytes", bytes}}}};
}
Json evict(const std::string& source_id) { return Json{{"cmd", "thumb_evict"}, {"args", {{"sourceId", source_id}}}}; }

// The answer of a command that has nothing to return: a put, an evict or a clear that worked, and
// also a get that finds no entry.
const Json kNull = Json{{"ok", nullptr}};

// A host that stops early gives fewer lines than requests, so the count is checked here once for
// every test, with the host's stderr as the message. These are EXPECTs because gtest's ASSERT
// cannot leave a function that returns a value.
std::vector<Json> run(const TempHome& home, const std::vector<Json>& requests) {
  const auto host = run_invoke_host(home, requests);
  EXPECT_EQ(host.exit_code, 0) << host.stderr_text;
  EXPECT_EQ(host.lines.size(), requests.size()) << host.stderr_text;
  return host.lines;
}

struct KeyCase {
  const char* name;
  std::string key;
  std::string file;  // below thumbnails/; empty when the name is too long to be a file
};

// gtest finds this overload by the argument's type and prints the case's name in a failure in
// place of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class ThumbnailKeys : public ::testing::TestWithParam<KeyCase> {};

// Each key is written and read back; the entry lies where its hex form says.
TEST_P(ThumbnailKeys, StoreUnderTheHexFormOfTheKey) {
  const KeyCase& c = GetParam();
  TempHome home;
  const auto lines = run(home, {put(c.key, {0, 7, 255}), get(c.key)});
  // Put and get both have to name the file, so both run into the limit: the get reports the error
  // too and does not answer null as for a missing entry.
  if (c.file.empty()) {
    const Json too_long = Json{{"error", "File name too long (os error 36)"}};
    EXPECT_EQ(lines[0], too_long);
    EXPECT_EQ(lines[1], too_long);
    return;
  }
  EXPECT_EQ(lines[0], kNull);
  EXPECT_EQ(lines[1], Json({{"ok", {0, 7, 255}}}));
  // The length is given because the first byte is NUL, which would otherwise end the literal as an
  // empty string.
  EXPECT_EQ(read_text(thumbnails(home) / c.file), std::string("\x00\x07\xff", 3));
}

// Two lower-case digits per byte, the high half first: "k" is 0x6b and gives "6b". The loop
// variable is unsigned because a signed 0xc3 would be negative and its shift would index before
// the table.
std::string hex(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The folder is the hex of what precedes the first "::", the file the hex of the whole key:
// "a::b::" goes to folder 61, the hex of "a". A key without a separator is its own folder name.
// With nothing before the separator, or an empty key, there is no folder and the file lies
// directly in thumbnails/.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailKeys,
    ::testing::Values(KeyCase{"no_separator", "abc", "616263/616263.bin"},
                      KeyCase{"interface_key", "S::2::270::high::V", "53/" + hex("S::2::270::high::V") + ".bin"},
                      KeyCase{"only_the_first_separator_splits", "a::b::", "61/" + hex("a::b::") + ".bin"},
                      KeyCase{"leading_separator", "::x", "3a3a78.bin"}, KeyCase{"empty_key", "", ".bin"},
                      KeyCase{"non_ascii_source_id", "\xc3\xa9t\xc3\xa9::0",
                              "c3a974c3a9/" + hex("\xc3\xa9t\xc3\xa9::0") + ".bin"},
                      // 125 bytes make a 254-byte file name, 126 one of 256:
                      // over the system's limit.
                      KeyCase{"key_of_125_bytes", std::string(125, 'k'),
                              hex(std::string(125, 'k')) + "/" + hex(std::string(125, 'k')) + ".bin"},
                      KeyCase{"key_of_126_bytes", std::string(126, 'k'), ""}),
    [](const auto& row) { return std::string(row.param.name); });

// The second put shortens s::0 from four bytes to one, so a leftover 2, 3 or 4 would show in the
// fifth answer. An entry of no bytes is still an entry: it reads back as an empty array, where a
// key never stored gives null.
TEST(ThumbnailCache, MissingEntriesAndKeysAndAReplacedEntry) {
  TempHome home;
  const auto lines = run(home, {get("never::0"), host_request("thumb_get"), put("s::0", {1, 2, 3, 4}),
                                put("s::0", Json::array({9})), get("s::0"), put("s::1", Json::array()), get("s::1")});
  EXPECT_EQ(lines[0], kNull);
  EXPECT_EQ(lines[1], Json({{"error", "command thumb_get missing required key key"}}));
  EXPECT_EQ(lines[4], Json({{"ok", Json::array({9})}}));  // truncated, not overwritten in place
  EXPECT_EQ(lines[6], Json({{"ok", Json::array()}}));
  EXPECT_TRUE(fs::is_regular_file(thumbnails(home) / "73" / (hex("s::1") + ".bin")));
  EXPECT_EQ(fs::file_size(thumbnails(home) / "73" / (hex("s::1") + ".bin")), 0u);
}

TEST(ThumbnailCache, RefusesABadByteArrayAndWritesNothing) {
  struct Case {
    Json bytes;
    std::string reason;
  };
  // The numbers sit just past the ends of a byte, 256 above and -1 below; 1.5 and "7" are refused
  // by type without being converted, and the last two rows are no arrays at all.
  const std::vector<Case> cases = {
      {Json::array({1, 256}), "invalid value: integer `256`, expected u8"},
      {Json::array({-1}), "invalid value: integer `-1`, expected u8"},
      {Json::array({1.5}), "invalid type: floating point `1.5`, expected u8"},
      {Json::array({"7"}), "invalid type: string \"7\", expected u8"},
      {"AAEC", "invalid type: string \"AAEC\", expected a sequence"},
      {nullptr, "invalid type: null, expected a sequence"},
  };
  TempHome home;
  std::vector<Json> requests;
  for (const auto& c : cases) requests.push_back(put("s::0", c.bytes));
  const auto lines = run(home, requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], Json({{"error", "invalid args `bytes` for command `thumb_put`: " + cases[i].reason}}))
        << cases[i].bytes.dump();
  }
  // Not even the folder exists, so the arguments are refused before the cache creates anything.
  EXPECT_FALSE(fs::exists(thumbnails(home)));
}

// The same command with its bytes under another argument name. The text is Json so that a number
// can be sent in its place.
Json put_text(const std::string& key, const Json& text) {
  return Json{{"cmd", "thumb_put"}, {"args", {{"key", key}, {"dataBase64", text}}}};
}

// The interface's form: the bytes as base64 text; a bad text writes nothing.
TEST(ThumbnailCache, StoresBase64TextAndRefusesABadOne) {
  TempHome home;
  // "AAf/" stands for the values 0, 0, 31 and 63, whose 24 bits split into the bytes 0, 7 and 255.
  // "AAf" lacks its fourth symbol, and "!" is character 33 at offset 2.
  const auto lines = run(home, {put_text("s::0", "AAf/"), get("s::0"), put_text("s::1", ""), get("s::1"),
                                put_text("t::0", "AAf"), put_text("t::1", "AA!/"), put_text("t::2", 7)});
  EXPECT_EQ(lines[0], kNull);
  EXPECT_EQ(lines[1], Json({{"ok", {0, 7, 255}}}));
  EXPECT_EQ(lines[3], Json({{"ok", Json::array()}}));
  const std::string refused = "invalid args `dataBase64` for command `thumb_put`: ";
  EXPECT_EQ(lines[4], Json({{"error", refused + "Invalid input length."}}));
  EXPECT_EQ(lines[5], Json({{"error", refused + "Invalid symbol 33, offset 2."}}));
  EXPECT_EQ(lines[6], Json({{"error", refused + "invalid type: integer `7`, expected a string"}}));
  // The refused texts all belong to source "t", whose folder would be 74, so its absence covers
  // all three at once.
  EXPECT_FALSE(fs::exists(thumbnails(home) / "74"));
}

TEST(ThumbnailCache, EvictRemovesOneSourceAndClearRemovesEverything) {
  TempHome home;
  const auto lines =
      run(home, {evict("s"), host_request("thumb_clear"), put("s::0", Json::array({1})), put("s::1", Json::array({2})),
                 put("t::0", Json::array({3})), put("::orphan", Json::array({4})), evict(""), get("s::0"), evict("s"),
                 get("s::1"), get("t::0")});
  EXPECT_EQ(lines[0], kNull);  // on a missing cache folder
  EXPECT_EQ(lines[1], kNull);
  // An empty id would name the whole cache: it removes nothing.
  EXPECT_EQ(lines[6], kNull);
  EXPECT_EQ(lines[7], Json({{"ok", Json::array({1})}}));
  EXPECT_EQ(lines[8], kNull);
  EXPECT_EQ(lines[9], kNull);
  EXPECT_EQ(lines[10], Json({{"ok", Json::array({3})}}));
  EXPECT_FALSE(fs::exists(thumbnails(home) / "73"));
  // This key has an empty source, so its file lies beside the source folders and evicting "s" must
  // leave it alone.
  EXPECT_TRUE(fs::exists(thumbnails(home) / (hex("::orphan") + ".bin")));

  // A second run over the same home: the clear also takes the entries the first run left, and
  // evicting from a folder that is gone is no error.
  EXPECT_EQ(run(home, {host_request("thumb_clear"), get("t::0"), evict("t")}),
            (std::vector<Json>{kNull, kNull, kNull}));
  EXPECT_FALSE(fs::exists(thumbnails(home)));
  // The clear takes thumbnails/ itself but leaves the application's cache folder above it.
  EXPECT_TRUE(fs::is_directory(thumbnails(home).parent_path()));
}

// A file where the cache folder must be: every command fails with the system's text.
TEST(ThumbnailCache, AFileInPlaceOfTheFolderGivesTheSystemsErrors) {
  TempHome home;
  // The parent has to exist, or the stream below could not create the file that blocks the folder.
  fs::create_directories(thumbnails(home).parent_path());
  std::ofstream(thumbnails(home)) << "not a folder";
  const Json not_a_directory = Json{{"error", "Not a directory (os error 20)"}};
  const auto lines = run(home, {put("s::0", Json::array({1})), get("s::0"), evict("s"), host_request("thumb_clear")});
  EXPECT_EQ(lines[0], Json({{"error", "File exists (os error 17)"}}));
  EXPECT_EQ(lines[1], not_a_directory);
  EXPECT_EQ(lines[2], not_a_directory);
  EXPECT_EQ(lines[3], not_a_directory);
  EXPECT_EQ(read_text(thumbnails(home)), "not a folder");
}

// Below the cache root every name is the program's own, so a link planted
// there is never followed: not to read an entry, not to write one, not to
// remove a folder. The link itself may go; what it points at stays.
struct PlantedLink {
  const char* name;
  std::string link;  // below the application cache folder's parent, to the outside
  std::vector<Json> requests;
  std::vector<Json> answers;
  // Whether a link is still at that path after the requests; false both when it was removed and
  // when an entry took its place.
  bool link_stays;
};

void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }

class ThumbnailLinks : public ::testing::TestWithParam<PlantedLink> {};

const std::string kEntry = hex("s::0") + ".bin";

TEST_P(ThumbnailLinks, AreNeverFollowed) {
  const PlantedLink& c = GetParam();
  TempHome home;
  // Outside, laid out so that whichever link is followed finds an entry of "s::0".
  const fs::path outside = home.root() / "outside";
  // In this order, what a followed link would reach if it stood for the application folder, the
  // thumbnail folder, the source folder or the entry itself.
  const std::vector<fs::path> secrets = {outside / "thumbnails" / "73" / kEntry, outside / "73" / kEntry,
                                         outside / kEntry, outside / "secret.bin"};
  for (const auto& file : secrets) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "secret";
  }
  const fs::path link = home.root() / "cache" / c.link;
  fs::create_directories(link.parent_path());
  // A link in place of an entry points at a file, one in place of a folder at the outside folder.
  fs::create_symlink(c.link.ends_with(".bin") ? outside / "secret.bin" : outside, link);

  EXPECT_EQ(run(home, c.requests), c.answers);
  // is_symlink looks at the link and not at its target, and is false when nothing is there.
  EXPECT_EQ(fs::is_symlink(link), c.link_stays);
  // read_text gives an empty string for a missing file, so this catches a deleted file as well as
  // a changed one.
  for (const auto& file : secrets) EXPECT_EQ(read_text(file), "secret") << file;
}

// ELOOP, the put's answer when a folder on its way is a link; a get through the same link just
// finds no entry.
const Json kLinkMet = Json{{"error", "Too many levels of symbolic links (os error 40)"}};

// Each row sets the link one level higher than the row before, from the entry up to the
// application's cache folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailLinks,
    ::testing::Values(
        // A put replaces the link with an entry of its own.
        PlantedLink{"entry", "com.dralix.vorlane/thumbnails/73/" + kEntry,
                    {get("s::0"), put("s::0", Json::array({1})), get("s::0")},
                    {kNull, kNull, Json({{"ok", Json::array({1})}})}, false},
        PlantedLink{"source_folder", "com.dralix.vorlane/thumbnails/73",
                    {get("s::0"), put("s::0", Json::array({1})), evict("s"), get("s::0")},
                    {kNull, kLinkMet, kNull, kNull}, false},
        PlantedLink{"thumbnail_folder", "com.dralix.vorlane/thumbnails",
                    {get("s::0"), put("s::0", Json::array({1})), evict("s"), host_request("thumb_clear")},
                    {kNull, kLinkMet, kNull, kNull}, false},
        // Not the thumbnail cache's to remove: clearing the whole cache makes a folder there again.
        PlantedLink{"application_cache_folder", "com.dralix.vorlane",
                    {get("s::0"), put("s::0", Json::array({1})), evict("s"), host_request("thumb_clear")},
                    {kNull, kLinkMet, kNull, kNull}, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorlane
