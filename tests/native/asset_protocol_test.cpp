/*
 * Sends requests straight to serve_asset_request and checks status, headers, body and log record.
 * A fixture lays out a temporary data folder with files, links, a folder and a pipe, opens the
 * preview-cache globs plus one single file, and clears the log, so a test sees only its own
 * records. Small helpers build the request as the page would and read the answer as the web view
 * would. Tables cover paths, byte ranges and glob patterns; separate tests change files or links
 * before or between requests.
 */
#include "framework/asset_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_home.h"

namespace vorlane::framework {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

// Serves both as the application's origin passed to the server and as the default Origin header of
// a request.
constexpr const char* kOrigin = "app://localhost";

// What the page's convertFileSrc does: the whole path as one URI component.
std::string encode_component(std::string_view text) {
  // The punctuation encodeURIComponent leaves alone. The slash is not in it, so "/a b" becomes
  // "%2Fa%20b".
  static constexpr std::string_view kKept = "-_.!~*'()";
  std::string out;
  // The unsigned type matters for bytes above 127: isalnum must not be given a negative value, and
  // a sign-extended one would print more than two digits.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // A percent sign, two digits and the terminator.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

UriRequest request_for_url_path(std::string url_path, std::string method = "GET",
                                std::map<std::string, std::string> headers = {{"origin", kOrigin}}) {
  // Members are initialized in the order written, so `uri` copies the path before `path` moves it
  // away.
  return {.uri = "asset://localhost" + url_path,
          .path = std::move(url_path),
          .method = std::move(method),
          .headers = std::move(headers)};
}

// The encoded path follows a plain slash: "/data/a.pdf" is asked for as "/%2Fdata%2Fa.pdf".
UriRequest get(const fs::path& file, std::map<std::string, std::string> headers = {{"origin", kOrigin}}) {
  return request_for_url_path("/" + encode_component(file.string()), "GET", std::move(headers));
}

// Compares the name exactly, case included, and returns the first match.
std::optional<std::string> header(const UriResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

// Reads the body the way the web view does, in 8 KB pieces.
std::string body_of(const UriResponse& response) {
  // An answer holds its content either in `body` or behind `stream`; the caller need not know
  // which.
  if (!response.stream) return {response.body.begin(), response.body.end()};
  std::string out;
  std::vector<std::uint8_t> buffer(8192);
  for (;;) {
    // The amount collected so far is the next offset. A count of 0 marks the end; an error also
    // stops the loop after it has been reported.
    const auto got = response.stream->read(out.size(), buffer);
    EXPECT_TRUE(got.has_value()) << got.error();
    if (!got || *got == 0) break;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The letter depends on the offset (7 gives "h", 26 gives "a" again), so a slice taken one byte
// off does not compare equal.
std::string letters(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

// Only the end of the line is compared, which leaves out whatever the log puts before the message.
bool logged(const TempHome& home, const std::string& message) {
  const auto records = home.log_records();
  return std::ranges::any_of(records, [&](const std::string& line) { return line.ends_with(message); });
}

// Checked on refusals as well as on served files.
void expect_cors(const UriResponse& response) {
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Accept-Ranges, Content-Range, Content-Length");
}

// The scope of the running application: the two preview-cache globs over the
// data folder, plus files allowed one at a time.
class AssetProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = home.data_folder();
    outside = home.root() / "documents";
    const std::vector<std::string> patterns{"$APPDATA/preview-cache/**", "$APPLOCALDATA/preview-cache/**"};
    // Both variables point to the same folder, so either glob alone would admit the preview cache.
    scope.set_patterns(patterns, {data, data});
    write_file(data / "preview-cache/doc.pdf", letters(1000));
    write_file(data / "preview-cache/sub/deep.png", "png");
    write_file(data / "secret.txt", "secret");
    // Two links inside the scope: one stays within it, the other leads to a file outside.
    fs::create_symlink(data / "preview-cache/doc.pdf", data / "preview-cache/alias.pdf");
    fs::create_symlink(data / "secret.txt", data / "preview-cache/escape.txt");
    fs::create_directories(data / "preview-cache/folder");
    // Opening a pipe for reading normally waits for a writer, so a server that opened it that way
    // would hang here instead of answering.
    ASSERT_EQ(::mkfifo((data / "preview-cache/pipe").c_str(), 0600), 0);
    write_file(outside / "single.pdf", "%PDF-1.7 single");
    write_file(outside / "sibling.pdf", "%PDF-1.7 sibling");
    // Only this file is allowed in its folder; sibling.pdf beside it stays out of scope for the
    // tests that need a refusal.
    ASSERT_TRUE(scope.allow_file(outside / "single.pdf"));
    // Comes last, so that records made while setting up do not count against a test that expects
    // an empty log.
    home.clear_log();
  }

  TempHome home;
  AssetScope scope;
  fs::path data, outside;
};

struct PathCase {
  const char* name;
  const char* url_path;  // $DATA and $OUT stand for the folders; encoded as the page encodes unless raw
  bool raw;
  int status;
  const char* content_type;  // for a 200
  const char* log;           // message logged, with the folders substituted; "" for none
};

// GoogleTest finds this by the argument's type and prints the name; otherwise it would print the
// bytes of the structure.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface because the fixture already derives from Test,
// and TestWithParam would bring in a second copy of that base.
class AssetPaths : public AssetProtocolTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  std::string substitute(std::string text) const {
    const std::pair<std::string_view, std::string> folders[] = {{"$DATA", data.string()}, {"$OUT", outside.string()}};
    for (const auto& [key, value] : folders) {
      // Searches from the start again after each replacement, so a folder's own path must not
      // contain its placeholder or the loop would not end.
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
    }
    return text;
  }
};

TEST_P(AssetPaths, AnswersByScope) {
  const PathCase& c = GetParam();
  const std::string path = substitute(c.url_path);
  // A raw path is sent as written, so its "%2E" reaches the server as an escape. Encoding it would
  // turn the percent sign into "%25" and ask for a different name.
  const UriResponse response =
      serve_asset_request(scope, request_for_url_path(c.raw ? path : "/" + encode_component(path)), kOrigin);

  EXPECT_EQ(response.status, c.status);
  expect_cors(response);
  if (c.status == 200) {
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(header(response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
    EXPECT_FALSE(body_of(response).empty());
  } else {
    EXPECT_EQ(body_of(response), "");
  }
  // A served file must leave no record at all, while a refusal must leave one that names the path.
  const auto records = home.log_records();
  if (*c.log) {
    EXPECT_TRUE(logged(home, substitute(c.log))) << (records.empty() ? "(no log)" : records.back());
  } else {
    EXPECT_TRUE(records.empty()) << records.front();
  }
}

constexpr const char* kRefused = "asset protocol not configured to allow the path: ";

// The path is decoded before it is judged, so "%2E%2E" is refused like "..". A missing file
// answers 404 only inside the scope and 403 elsewhere. Control characters appear escaped in the
// log, a line break as "\x0a", so a file name cannot begin a new record.
INSTANTIATE_TEST_SUITE_P(
    Scope, AssetPaths,
    ::testing::Values(
        PathCase{"InsideTheScope", "$DATA/preview-cache/doc.pdf", false, 200, "application/pdf", ""},
        PathCase{"NestedBelowTheScopeFolder", "$DATA/preview-cache/sub/deep.png", false, 200, "image/png", ""},
        PathCase{"UnencodedPath", "$DATA/preview-cache/doc.pdf", true, 200, "application/pdf", ""},
        PathCase{"SymlinkStayingInside", "$DATA/preview-cache/alias.pdf", false, 200, "application/pdf", ""},
        PathCase{"OutsideTheScope", "$DATA/secret.txt", false, 403, "",
                 "asset protocol not configured to allow the path: $DATA/secret.txt"},
        PathCase{"RawParentSegment", "$DATA/preview-cache/../secret.txt", true, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/../secret.txt"},
        PathCase{"EncodedParentSegment", "$DATA/preview-cache/../secret.txt", false, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/../secret.txt"},
        PathCase{"EncodedDots", "$DATA/preview-cache/%2E%2E/secret.txt", true, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/../secret.txt"},
        // Refused before anything else, even where the target would be in scope.
        PathCase{"ParentSegmentLandingInside", "$DATA/preview-cache/sub/../doc.pdf", false, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/sub/../doc.pdf"},
        PathCase{"SymlinkEscapingTheScope", "$DATA/preview-cache/escape.txt", false, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/escape.txt"},
        PathCase{"Directory", "$DATA/preview-cache/folder", false, 403, "",
                 "asset protocol serves regular files only, not the path: $DATA/preview-cache/folder"},
        PathCase{"Fifo", "$DATA/preview-cache/pipe", false, 403, "",
                 "asset protocol serves regular files only, not the path: $DATA/preview-cache/pipe"},
        PathCase{"MissingInsideTheScope", "$DATA/preview-cache/missing.pdf", false, 404, "",
                 "File does not exist at path: $DATA/preview-cache/missing.pdf"},
        // Outside the scope nothing is told about whether a file exists.
        PathCase{"MissingOutsideTheScope", "$DATA/missing.pdf", false, 403, "",
                 "asset protocol not configured to allow the path: $DATA/missing.pdf"},
        PathCase{"FileAllowedAtRunTime", "$OUT/single.pdf", false, 200, "application/pdf", ""},
        PathCase{"SiblingOfAnAllowedFile", "$OUT/sibling.pdf", false, 403, "",
                 "asset protocol not configured to allow the path: $OUT/sibling.pdf"},
        PathCase{"EmbeddedNul", "$DATA/preview-cache/doc.pdf%00.txt", true, 403, "",
                 "asset protocol not configured to allow the path: $DATA/preview-cache/doc.pdf\\x00.txt"},
        PathCase{"LineBreakInTheName", "$DATA/x%0A[forged][ERROR] y", true, 403, "",
                 "asset protocol not configured to allow the path: $DATA/x\\x0a[forged][ERROR] y"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AssetProtocolTest, AllowingAFileAtRunTimeOpensExactlyThatFile) {
  const fs::path later = outside / "later.pdf";
  write_file(later, "%PDF-1.7 later");
  // The same request succeeds further down, so it is the allowance and not the file that makes the
  // difference.
  EXPECT_EQ(serve_asset_request(scope, get(later), kOrigin).status, 403);
  // Allowed through a symlink: the scope keeps the file it resolves to.
  fs::create_symlink(later, outside / "link-to-later.pdf");
  ASSERT_TRUE(scope.allow_file(outside / "link-to-later.pdf"));
  EXPECT_EQ(serve_asset_request(scope, get(later), kOrigin).status, 200);
  EXPECT_EQ(serve_asset_request(scope, get(outside / "sibling.pdf"), kOrigin).status, 403);

  // A registered file deleted since is still allowed at its path, which then answers that it is gone.
  ASSERT_TRUE(scope.allow_file(outside / "gone.pdf"));
  // Neither file exists: the allowed one answers 404, and the other 403 on the next line.
  EXPECT_EQ(serve_asset_request(scope, get(outside / "gone.pdf"), kOrigin).status, 404);
  EXPECT_EQ(serve_asset_request(scope, get(outside / "gone-too.pdf"), kOrigin).status, 403);
  // A file that appears there later is the one allowed.
  write_file(outside / "gone.pdf", "%PDF-1.7 back");
  EXPECT_EQ(serve_asset_request(scope, get(outside / "gone.pdf"), kOrigin).status, 200);
}

TEST_F(AssetProtocolTest, PreviewCacheLinkedElsewhereDoesNotCarryTheScope) {
  // The real folder has to go first, because a link cannot be created over an existing name.
  fs::remove_all(data / "preview-cache");
  fs::create_directories(outside / "elsewhere");
  write_file(outside / "elsewhere/private.pdf", "private");
  fs::create_directory_symlink(outside / "elsewhere", data / "preview-cache");
  // The requested path still fits the glob as text. It is refused because it resolves to a file in
  // the documents folder.
  EXPECT_EQ(serve_asset_request(scope, get(data / "preview-cache/private.pdf"), kOrigin).status, 403);
}

TEST_F(AssetProtocolTest, DataFolderReachedThroughASymlinkStillMatches) {
  // The scope's folder itself may sit behind a link (a linked home, say).
  const fs::path linked = home.root() / "linked-data";
  fs::create_directory_symlink(data, linked);
  AssetScope through_link;
  const std::vector<std::string> patterns{"$APPDATA/preview-cache/**"};
  through_link.set_patterns(patterns, {linked, linked});
  // The scope was given the link, yet the file is reachable by the real path and by the linked
  // one.
  EXPECT_EQ(serve_asset_request(through_link, get(data / "preview-cache/doc.pdf"), kOrigin).status, 200);
  EXPECT_EQ(serve_asset_request(through_link, get(linked / "preview-cache/doc.pdf"), kOrigin).status, 200);
}

TEST_F(AssetProtocolTest, UnreadableFileIsRefused) {
  fs::path target = outside / "locked.pdf";
  write_file(target, "%PDF-1.7 locked");
  // Without any permission bits an ordinary user's open fails with EACCES.
  fs::permissions(target, fs::perms::none);
  // Root reads any plain file; a write-only sysctl refuses even root.
  if (::access(target.c_str(), R_OK) == 0) target = "/proc/sys/vm/compact_memory";
  // Makes sure the chosen file really is unreadable here. errno is looked at only when open
  // failed, and a failure for another reason, such as a missing sysctl, skips the test too.
  if (const int fd = ::open(target.c_str(), O_RDONLY); fd >= 0 || errno != EACCES) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no file here that this user cannot read";
  }
  // Puts the file in scope, so that the refusal below can come only from reading it.
  ASSERT_TRUE(scope.allow_file(target));
  home.clear_log();

  const UriResponse response = serve_asset_request(scope, get(target), kOrigin);
  EXPECT_EQ(response.status, 403);
  EXPECT_EQ(body_of(response), "");
  // 13 is EACCES on Linux; the message gives the reason, which the page does not learn from its
  // bare 403.
  EXPECT_TRUE(
      logged(home, "asset protocol could not read the path " + target.string() + ": Permission denied (os error 13)"));
}

TEST_F(AssetProtocolTest, MethodsAndOrigins) {
  const fs::path doc = data / "preview-cache/doc.pdf";
  const std::string url_path = "/" + encode_component(doc.string());
  struct Case {
    const char* name;
    const char* method;
    std::map<std::string, std::string> headers;
    int status;
  };
  // A missing Origin is accepted, but the text "null" is a foreign origin like the others. Another
  // method is refused although its origin is right.
  const Case cases[] = {
      {"GET from the application", "GET", {{"origin", kOrigin}}, 200},
      // Image elements send no Origin.
      {"GET without an origin", "GET", {}, 200},
      {"GET from another origin", "GET", {{"origin", "https://example.org"}}, 403},
      {"GET from an opaque origin", "GET", {{"origin", "null"}}, 403},
      {"GET from the preview scheme", "GET", {{"origin", "vorlane://localhost"}}, 403},
      {"HEAD", "HEAD", {{"origin", kOrigin}}, 200},
      {"POST", "POST", {{"origin", kOrigin}}, 405},
      {"PUT", "PUT", {{"origin", kOrigin}}, 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UriResponse response =
        serve_asset_request(scope, request_for_url_path(url_path, c.method, c.headers), kOrigin);
    EXPECT_EQ(response.status, c.status);
    // Even a request from another origin is answered with the application's own origin in the
    // header, not an echo of the one sent.
    expect_cors(response);
    if (c.status == 405) {
      // A 405 answer has to name the methods that would work.
      EXPECT_EQ(header(response, "Allow"), "GET, HEAD");
    }
    if (c.status != 200 || std::string_view(c.method) == "HEAD") {
      EXPECT_EQ(body_of(response), "");
    }
  }

  // HEAD reports the length a GET would have, but no stream is attached to read it from.
  const UriResponse head = serve_asset_request(scope, request_for_url_path(url_path, "HEAD"), kOrigin);
  EXPECT_EQ(header(head, "Content-Length"), "1000");
  EXPECT_EQ(head.stream, nullptr);
}

struct RangeCase {
  const char* name;
  const char* range;
  int status;
  const char* content_range;  // "" when absent
  std::size_t first, length;  // the body, as a slice of the file
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name << " (" << c.range << ")"; }

class AssetRanges : public AssetProtocolTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(AssetRanges, AnswersThePartAsked) {
  const RangeCase& c = GetParam();
  const UriResponse response = serve_asset_request(
      scope, get(data / "preview-cache/doc.pdf", {{"origin", kOrigin}, {"range", c.range}}), kOrigin);
  // Three outcomes are possible: 206 for a part, 416 when no range overlaps the file, and 200 with
  // the whole file when the header is ignored.
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(header(response, "Content-Range").value_or(""), c.content_range);
  EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
  const std::string body = body_of(response);
  // For 416 the slice has length 0 and so expects an empty body; for an ignored range it is the
  // whole file.
  EXPECT_EQ(body, letters(1000).substr(c.first, c.length));
  // This is the length of the part sent; the file's full size stands only after the slash in
  // Content-Range.
  EXPECT_EQ(header(response, "Content-Length"), std::to_string(c.length));
  if (c.status != 416) {
    EXPECT_EQ(response.content_type, "application/pdf");
  }
}

// Both ends are inclusive, so 0-99 is 100 bytes. A suffix counts from the end: -10 starts at 1000
// - 10 = 990. An end past the file is cut to 999, so 500-5000 gives 500 bytes. A start too large
// for 64 bits still counts as beyond the file and answers 416. One malformed item, as in "0-5, x",
// makes the server ignore the whole header.
INSTANTIATE_TEST_SUITE_P(
    Ranges, AssetRanges,
    ::testing::Values(RangeCase{"Single", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
                      RangeCase{"SingleByte", "bytes=7-7", 206, "bytes 7-7/1000", 7, 1},
                      RangeCase{"OpenEnded", "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
                      RangeCase{"Suffix", "bytes=-10", 206, "bytes 990-999/1000", 990, 10},
                      RangeCase{"SuffixLongerThanTheFile", "bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
                      RangeCase{"EndBeyondTheFile", "bytes=500-5000", 206, "bytes 500-999/1000", 500, 500},
                      RangeCase{"UnitInOtherCase", "Bytes=1-2", 206, "bytes 1-2/1000", 1, 2},
                      // Of several ranges only one overlaps the file: one plain part.
                      RangeCase{"OneOfSeveralSatisfiable", "bytes=2000-3000, 0-4", 206, "bytes 0-4/1000", 0, 5},
                      RangeCase{"StartAtTheEnd", "bytes=1000-", 416, "bytes */1000", 0, 0},
                      RangeCase{"EmptySuffix", "bytes=-0", 416, "bytes */1000", 0, 0},
                      RangeCase{"HugeStart", "bytes=99999999999999999999999-", 416, "bytes */1000", 0, 0},
                      RangeCase{"EndBeforeStart", "bytes=5-2", 200, "", 0, 1000},
                      RangeCase{"NotARange", "bytes=abc", 200, "", 0, 1000},
                      RangeCase{"NoRangeAtAll", "bytes=", 200, "", 0, 1000},
                      RangeCase{"OneBadItem", "bytes=0-5, x", 200, "", 0, 1000},
                      RangeCase{"SpacesInsideARange", "bytes=0 - 5", 200, "", 0, 1000},
                      RangeCase{"AnotherUnit", "items=0-5", 200, "", 0, 1000},
                      RangeCase{"NoUnit", "0-5", 200, "", 0, 1000}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AssetProtocolTest, SeveralRangesMakeOneMultipartAnswer) {
  // The empty item between the commas and the spaces around "10-14" are tolerated; "-3" becomes
  // 997-999.
  const UriResponse response = serve_asset_request(
      scope, get(data / "preview-cache/doc.pdf", {{"origin", kOrigin}, {"range", "bytes=0-4,, 10-14 ,-3"}}), kOrigin);
  ASSERT_EQ(response.status, 206);
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(response.content_type.starts_with(prefix)) << response.content_type;
  // Read from the answer, because the test does not presume its value.
  const std::string boundary = response.content_type.substr(prefix.size());
  EXPECT_EQ(header(response, "Content-Type"), response.content_type);
  ASSERT_GE(boundary.size(), 16u);
  // Each part carries its own Content-Range, so the answer as a whole has none.
  EXPECT_FALSE(header(response, "Content-Range"));

  const std::string file = letters(1000);
  // One part: the boundary line, two header lines, an empty line and the bytes.
  const auto part = [&](const char* range, std::size_t first, std::size_t length) {
    return "--" + boundary + "\r\nContent-Type: application/pdf\r\nContent-Range: bytes " + range + "/1000\r\n\r\n" +
           file.substr(first, length);
  };
  // The line break before a boundary belongs to the boundary and not to the part's bytes, so the
  // first part has none in front. The closing boundary ends in two more dashes.
  const std::string expected = part("0-4", 0, 5) + "\r\n" + part("10-14", 10, 5) + "\r\n" + part("997-999", 997, 3) +
                               "\r\n--" + boundary + "--\r\n";
  const std::string body = body_of(response);
  EXPECT_EQ(body, expected);
  // Counts boundaries and part headers too, not just the 5 + 5 + 3 = 13 bytes of the file.
  EXPECT_EQ(header(response, "Content-Length"), std::to_string(expected.size()));
}

TEST_F(AssetProtocolTest, RangesTheServerIgnores) {
  const fs::path doc = data / "preview-cache/doc.pdf";
  std::string many = "bytes=0-0";
  // Makes 65 ranges of one byte each. All of them lie within the 1000-byte file, so it is their
  // number that gets them ignored.
  for (int i = 1; i <= 64; ++i) many += "," + std::to_string(i) + "-" + std::to_string(i);
  struct Case {
    const char* name;
    std::string method;
    std::map<std::string, std::string> headers;
  };
  const Case cases[] = {
      {"more ranges than a server need serve", "GET", {{"range", many}}},
      // Nothing here can confirm a validator, so If-Range always means the whole file.
      {"a range under If-Range", "GET", {{"range", "bytes=0-4"}, {"if-range", "\"abc\""}}},
      {"a range on HEAD", "HEAD", {{"range", "bytes=0-4"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = serve_asset_request(
        scope, request_for_url_path("/" + encode_component(doc.string()), c.method, c.headers), kOrigin);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(header(response, "Content-Range"));
    EXPECT_EQ(header(response, "Content-Length"), "1000");
  }
}

TEST_F(AssetProtocolTest, LargeFileIsServedByRangeWithoutReadingItWhole) {
  // A sparse 6 GiB file: reading it whole would take far longer than the test.
  const fs::path big = data / "preview-cache/big.pdf";
  // 6,442,450,944 bytes, more than 32 bits can hold, so a size or offset cut to 32 bits would show
  // up below.
  constexpr std::uint64_t kSize = 6ull << 30;
  {
    std::ofstream(big, std::ios::binary) << "";
    // Extends the file without writing data, so the space before the end stays a hole.
    fs::resize_file(big, kSize);
    // Opened for reading and writing because output alone would truncate the file to nothing. The
    // block closes the stream, and so writes out its buffer, before the first request.
    std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kSize - 4));
    out << "%EOF";
  }
  const auto tail = serve_asset_request(scope, get(big, {{"origin", kOrigin}, {"range", "bytes=-4"}}), kOrigin);
  EXPECT_EQ(tail.status, 206);
  // The suffix starts at 6,442,450,944 - 4 = 6,442,450,940, where "%EOF" was written.
  EXPECT_EQ(header(tail, "Content-Range"), "bytes 6442450940-6442450943/6442450944");
  EXPECT_EQ(body_of(tail), "%EOF");

  const auto whole = serve_asset_request(scope, get(big), kOrigin);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Length"), "6442450944");
  ASSERT_NE(whole.stream, nullptr);
  // Only the announced size is checked; the stream is deliberately not read.
  EXPECT_EQ(whole.stream->size(), kSize);
}

TEST_F(AssetProtocolTest, FileShortenedWhileBeingReadFailsTheRead) {
  const fs::path doc = data / "preview-cache/doc.pdf";
  // The answer is made while the file has 1000 bytes, so that is the length its stream has
  // promised.
  const auto response = serve_asset_request(scope, get(doc), kOrigin);
  fs::resize_file(doc, 10);
  std::vector<std::uint8_t> buffer(100);
  // Asks for 100 bytes and gets the 10 that are left; a short count is not yet an error.
  EXPECT_EQ(response.stream->read(0, buffer).value_or(0), 10u);
  // Offset 10 lies within the promised 1000 bytes, so the stream reports an error. A count of 0
  // would look like the regular end to a reader such as body_of.
  const auto past = response.stream->read(10, buffer);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "The file became shorter while it was being read.");
}

struct GlobCase {
  const char* pattern;
  const char* data_folder;
  const char* path;
  bool allowed;
};

TEST(AssetScope, GlobPatterns) {
  // "**" reaches any depth but needs something below the folder, so the folder itself does not
  // match. "*" and "?" stay within one path segment. The slash before "**" is literal, which keeps
  // "preview-cache-other" out. A pattern with another variable, such as $HOME, or a relative one,
  // allows nothing here.
  const GlobCase cases[] = {
      {"$APPDATA/preview-cache/**", "/data", "/data/preview-cache/a.pdf", true},
      {"$APPDATA/preview-cache/**", "/data", "/data/preview-cache/a/b/c.pdf", true},
      {"$APPDATA/preview-cache/**", "/data", "/data/preview-cache", false},
      {"$APPDATA/preview-cache/**", "/data", "/data/preview-cache-other/a.pdf", false},
      {"$APPDATA/preview-cache/**", "/data", "/data/a.pdf", false},
      {"$APPLOCALDATA/cache/**", "/data", "/local/cache/a.pdf", true},
      {"$APPLOCALDATA/cache/**", "/data", "/data/cache/a.pdf", false},
      {"/fixed/*.pdf", "/data", "/fixed/a.pdf", true},
      {"/fixed/*.pdf", "/data", "/fixed/sub/a.pdf", false},
      {"/fixed/?.pdf", "/data", "/fixed/a.pdf", true},
      {"/fixed/?.pdf", "/data", "/fixed/ab.pdf", false},
      {"/fixed/**/x.pdf", "/data", "/fixed/a/b/x.pdf", true},
      {"/fixed/**/x.pdf", "/data", "/fixed/a/b/y.pdf", false},
      // The folder's own name is literal, wildcard characters and all.
      {"$APPDATA/**", "/d?t?", "/data/x.pdf", false},
      {"$APPDATA/**", "/d?t?", "/d?t?/x.pdf", true},
      {"$HOME/**", "/data", "/home/x.pdf", false},
      {"relative/**", "/data", "/relative/x.pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    AssetScope scope;
    const std::vector<std::string> patterns{c.pattern};
    // The local data folder is always "/local", different from the other one, so mixing up the two
    // variables would fail a case.
    scope.set_patterns(patterns, {c.data_folder, "/local"});
    EXPECT_EQ(scope.allows(c.path), c.allowed);
  }
}

}  // namespace
}  // namespace vorlane::framework
