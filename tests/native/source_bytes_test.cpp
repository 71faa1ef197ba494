/*
 * Follows registered source files along the ways their content leaves the program: as base64
 * through the host's byte commands, as preview responses with a stream, and as asset URLs. Most
 * tests register a file first, then delete, grow or swap it on disk, and check that the later
 * access notices the change. The host fixture goes through JSON commands and compares whole
 * answers, while the preview fixture fills the registry in the application state directly and
 * calls the functions. Failure texts are compared literally, so a change of wording breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/images.h"
#include "commands/source_bytes.h"
#include "commands/source_previews.h"
#include "framework/asset_protocol.h"
#include "image_fixtures.h"
#include "invoke_host.h"
#include "test_base64.h"
#include "temp_home.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::ByteVector;
using testing_support::HostSession;
using testing_support::TempHome;

// 500 * 1024 * 1024 bytes, so the "500 MB" in the message counts units of 1,048,576 bytes.
constexpr std::uint64_t kLimit = 524'288'000;
constexpr const char* kTooLarge = "File exceeds maximum size of 500 MB";

// Leaving out `args` sends an empty object, which is how the missing-key case is made.
Json cmd(const char* name, Json args = Json::object()) { return Json{{"cmd", name}, {"args", std::move(args)}}; }

// A file of `size` bytes that takes no room on disk, starting with `head`.
void make_sparse(const fs::path& file, std::uint64_t size, std::string_view head = "x") {
  // The stream is a temporary and closes at the end of this statement, so `head` is in the file
  // before it is resized.
  std::ofstream(file, std::ios::binary) << head;
  fs::resize_file(file, size);
}

fs::path write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  // The canonical form is returned because the tests compare it with resolved paths; a link in the
  // temporary folder's own path would otherwise break the comparison.
  return fs::canonical(path);
}

// ---- the byte commands through the headless host

class SourceBytesHost : public ::testing::Test {
 protected:
  fs::path document(const char* name, std::string_view bytes) {
    return write_file(home_.root() / "home" / "Documents" / name, bytes);
  }

  // Registers the files by a drop, as the page does; answers their ids.
  std::vector<std::string> register_files(const std::vector<fs::path>& files) {
    // A refused call has no "ok", which leaves the id list empty and fails the count with the
    // whole answer printed. That check does not stop the test, so callers assert the size again
    // before they index.
    Json paths = Json::array();
    for (const auto& f : files) paths.push_back(f.string());
    const Json answer = host_.ask(cmd("register_dropped_paths", {{"paths", paths}}));
    std::vector<std::string> ids;
    for (const auto& record : answer.value("ok", Json::array())) ids.push_back(record["source_id"]);
    EXPECT_EQ(ids.size(), files.size()) << answer.dump();
    return ids;
  }

  // The id is taken as Json so that a test can also send a value of the wrong type, such as 7.
  Json read(const Json& id) { return host_.ask(cmd("read_source_bytes", {{"sourceId", id}})); }

  // Has to stay above `host_`: members are initialised in the order of declaration, and the
  // session is built from this home.
  TempHome home_;
  HostSession host_{home_};
};

TEST_F(SourceBytesHost, ReadSourceBytesAnswersTheFileOrTheTextOfItsFailure) {
  const auto pdf = document("a.pdf", "%PDF-1.7\nbinary \x01\xff\n");
  const auto empty = document("empty.pdf", "");
  const auto folder = document("folder.pdf", "%PDF-1.7\n");
  const auto large = document("large.pdf", "%PDF-1.7\n");
  const auto gone = document("gone.pdf", "%PDF-1.7\n");
  // All five are ordinary files at this point, so registration accepts them. The changes below
  // come afterwards and have to be found by the read itself.
  const auto ids = register_files({pdf, empty, folder, large, gone});
  ASSERT_EQ(ids.size(), 5u);
  fs::remove(folder);
  fs::create_directory(folder);
  make_sparse(large, kLimit + 1);
  fs::remove(gone);

  // The bytes 0x01 and 0xff are not valid text, so this also shows that the content travels as
  // base64 and not as a string.
  EXPECT_EQ(read(ids[0]), (Json{{"bytes", testing_support::base64("%PDF-1.7\nbinary \x01\xff\n")}}));
  EXPECT_EQ(read(ids[1]), (Json{{"bytes", ""}}));
  EXPECT_EQ(read(ids[2]), (Json{{"error", "Registered source is not a file."}}));
  EXPECT_EQ(read(ids[3]), (Json{{"error", kTooLarge}}));
  EXPECT_EQ(read(ids[4]), (Json{{"error", "Invalid registered source: No such file or directory (os error 2)"}}));
  EXPECT_EQ(read(" \t"), (Json{{"error", "Source id is required."}}));
  EXPECT_EQ(read("nope"), (Json{{"error", "Source is not registered in this session."}}));
  // An id is matched exactly. A blank one counts as missing, but a space after a good id is not
  // trimmed away.
  EXPECT_EQ(read(ids[0] + " "), (Json{{"error", "Source is not registered in this session."}}));
  // Just the start of the message is fixed here; `rfind` with position 0 matches at the beginning
  // or not at all.
  EXPECT_EQ(read(7)["error"].get<std::string>().rfind("invalid args `sourceId`", 0), 0u);
  EXPECT_EQ(host_.ask(cmd("read_source_bytes")), (Json{{"error", "command read_source_bytes missing required key sourceId"}}));
}

TEST_F(SourceBytesHost, ASourceSwappedForALinkOrAFifoIsNotReadThroughIt) {
  // The link target begins like a PDF, so following the link would give a successful read and not
  // some unrelated format error.
  const fs::path secret = write_file(home_.root() / "home" / ".ssh" / "id_rsa", "%PDF-1.7\nsecret\n");
  const auto pdf = document("swap.pdf", "%PDF-1.7\n");
  const auto png = document("swap.png", "");
  const auto fifo = document("fifo.pdf", "%PDF-1.7\n");
  // A 3 by 2 image with three bytes a pixel needs 18 bytes. `document` made the file empty just to
  // obtain its canonical path.
  testing_support::write_png(png, 3, 2, ByteVector(18, 90));
  const auto ids = register_files({pdf, png, fifo});
  ASSERT_EQ(ids.size(), 3u);
  for (const auto& file : {pdf, png}) {
    fs::remove(file);
    fs::create_symlink(secret, file);
  }
  fs::remove(fifo);
  // Opening a FIFO for reading normally blocks until a writer appears. An implementation that
  // opened it plainly would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A link in place of the file is reported with the same text as a file that is gone.
  const std::string gone = "No such file or directory (os error 2)";
  EXPECT_EQ(read(ids[0]), (Json{{"error", "Invalid registered source: " + gone}}));
  EXPECT_EQ(read(ids[1]), (Json{{"error", "Invalid registered source: " + gone}}));
  EXPECT_EQ(read(ids[2]), (Json{{"error", "Registered source is not a file."}}));
  const auto metadata = [&](const std::string& id) {
    return host_.ask(cmd("get_sources_metadata", {{"sourceIds", Json::array({id})}}));
  };
  EXPECT_EQ(metadata(ids[0]), (Json{{"error", "\u201Cswap.pdf\u201D can't be opened: " + gone}}));
  EXPECT_EQ(metadata(ids[2]), (Json{{"error", "\u201Cfifo.pdf\u201D can't be opened: it is damaged or not a PDF."}}));
  // An image without a readable file keeps one page without a size.
  EXPECT_EQ(metadata(ids[1])["ok"][0]["page_sizes"], Json::array());
  // Decoding reaches the file by another route with its own message prefix, so it needs its own
  // check against the link.
  EXPECT_EQ(host_.ask(cmd("decode_image_to_jpeg", {{"sourceId", ids[1]}})),
            (Json{{"error", "Could not open image: " + gone}}));
  EXPECT_EQ(testing_support::read_text(secret), "%PDF-1.7\nsecret\n");
}

TEST_F(SourceBytesHost, TheViewerFileIsTheRecordAsRegisteredEvenAfterTheFileIsGone) {
  const auto pdf = document("kept.pdf", "%PDF-1.7\nkept\n");
  const auto ids = register_files({pdf});
  ASSERT_EQ(ids.size(), 1u);
  // Asked once before and once after the removal. Equal answers mean that the reply comes from the
  // stored record and not from a new look at the disk.
  const Json record = host_.ask(cmd("get_viewer_file", {{"sourceId", ids[0]}}));
  fs::remove(pdf);
  const Json after = host_.ask(cmd("get_viewer_file", {{"sourceId", ids[0]}}));
  ASSERT_TRUE(record.contains("ok")) << record.dump();
  EXPECT_EQ(after, record);
  const Json& ok = record["ok"];
  // The size is 9 bytes for the header line plus 5 for "kept\n". The time depends on the run, so
  // it is copied from the answer and its ending is checked separately. Comparing the dumped text
  // makes the key order count.
  EXPECT_EQ(ok.dump(), Json({{"source_id", ids[0]},
                             {"file_name", "kept.pdf"},
                             {"size_bytes", 14},
                             {"modified_at", ok["modified_at"]}})
                           .dump());  // keys in this order
  EXPECT_TRUE(ok["modified_at"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(host_.ask(cmd("get_viewer_file", {{"sourceId", ""}})), (Json{{"error", "Source not found: "}}));
  // The message repeats the id as it was given, trailing space included.
  EXPECT_EQ(host_.ask(cmd("get_viewer_file", {{"sourceId", ids[0] + " "}})),
            (Json{{"error", "Source not found: " + ids[0] + " "}}));
}

// Takes one file of exactly 524,288,000 bytes, which opens, and one a single byte longer, which
// both the opening and the reading function refuse with the same text.
TEST(OpenFileChecked, TheLimitIsInclusiveAndTestedBeforeAnyRead) {
  TempHome home;
  const auto at_limit = home.root() / "at.pdf";
  const auto over = home.root() / "over.pdf";
  make_sparse(at_limit, kLimit);
  make_sparse(over, kLimit + 1);
  const auto opened = commands::open_file_checked(at_limit.string());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->size, kLimit);
  EXPECT_EQ(commands::open_file_checked(over.string()).error(), kTooLarge);
  EXPECT_EQ(commands::read_file_checked(over.string()).error(), kTooLarge);
}

// ---- the preview URL parser

struct UrlCase {
  const char* name;
  const char* uri;
  // Empty when the URL names no source.
  std::optional<std::string> id;
};

class PreviewUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PreviewUrl, NamesTheSourceIdOrNone) { EXPECT_EQ(commands::parse_preview_request(GetParam().uri), GetParam().id); }

// The id is the first non-empty segment after "source", which may stand as the host or as the
// first path segment. Over http and https the host has to be the application's own name under
// localhost, with or without a port; plain localhost is refused. Later segments, the query and the
// fragment are dropped. The id is neither percent-decoded nor changed in case: "abc%2D1" stays as
// it is and does not become "abc-1".
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewUrl,
    ::testing::Values(UrlCase{"custom", "vorlane://source/abc-1", "abc-1"},
                      UrlCase{"local_http", "http://vorlane.localhost/source/abc-1", "abc-1"},
                      UrlCase{"local_https", "https://vorlane.localhost/source/abc-1", "abc-1"},
                      UrlCase{"local_with_port", "http://vorlane.localhost:8080/source/abc-1", "abc-1"},
                      UrlCase{"host_localhost", "http://localhost/source/abc-1", std::nullopt},
                      UrlCase{"trailing_segment", "vorlane://source/abc-1/extra/more", "abc-1"},
                      UrlCase{"doubled_slash", "vorlane://source//abc-1", "abc-1"},
                      UrlCase{"query", "vorlane://source/abc-1?width=20", "abc-1"},
                      UrlCase{"fragment", "vorlane://source/abc-1#x", "abc-1"},
                      UrlCase{"percent_kept", "vorlane://source/abc%2D1", "abc%2D1"},
                      UrlCase{"case_kept", "vorlane://source/ABC", "ABC"},
                      UrlCase{"source_alone", "vorlane://source", std::nullopt},
                      UrlCase{"source_slash", "vorlane://source/", std::nullopt},
                      UrlCase{"other_host", "vorlane://thumb/abc-1", std::nullopt},
                      UrlCase{"path_form", "vorlane:///source/abc-1", "abc-1"},
                      UrlCase{"no_authority", "vorlane:source/abc-1", "abc-1"},
                      UrlCase{"empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- serving previews

std::string body_of(const framework::UriResponse& response) {
  // A response without a stream carries its content in `body`, as the error answers can.
  if (!response.stream) return {response.body.begin(), response.body.end()};
  std::string out(static_cast<std::size_t>(response.stream->size()), '\0');
  std::size_t done = 0;
  // One read may give fewer bytes than asked for, so this goes on from `done` until the announced
  // size is reached. An error or a read of zero bytes ends the loop, as it would otherwise never
  // finish.
  while (done < out.size()) {
    const auto got = response.stream->read(done, {reinterpret_cast<std::uint8_t*>(out.data()) + done, out.size() - done});
    if (!got || *got == 0) break;
    done += *got;
  }
  // Cuts off the zero bytes that were never filled, so a short stream shows up as a shorter body
  // in the comparison.
  out.resize(done);
  return out;
}

std::string header(const framework::UriResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  // Stands for an absent header, which keeps it apart from one that is present with an empty
  // value.
  return "-";
}

class ServePreview : public ::testing::Test {
 protected:
  // Each image holds the same 3 by 2 picture in another format. Every regular file directly in the
  // root, text files aside, is then registered with its file name as its id, so tests can ask for
  // "a.png" straight away.
  ServePreview() {
    const ByteVector rgb(3 * 2 * 3, 90);
    testing_support::write_png(home_.root() / "a.png", 3, 2, rgb);
    testing_support::write_jpeg(home_.root() / "a.jpg", 3, 2, rgb);
    // A GIF pixel is an index into the palette, so 6 bytes are enough here, against 18 for the RGB
    // formats.
    testing_support::write_gif(home_.root() / "a.gif", 3, 2, ByteVector(6, 0), {{0, 0, 0}, {255, 255, 255}});
    testing_support::write_webp_lossless(home_.root() / "a.webp", 3, 2, rgb);
    testing_support::write_tiff(home_.root() / "a.tif", 3, 2, 3, 8, rgb.data());
    testing_support::write_bytes(home_.root() / "a.bmp", testing_support::bmp_24(3, 2, rgb));
    fs::copy_file(home_.root() / "a.png", home_.root() / "png-named.jpg");
    fs::copy_file(home_.root() / "a.jpg", home_.root() / "jpeg-named.png");
    write_file(home_.root() / "doc.pdf", "%PDF-1.4\n");
    write_file(home_.root() / "empty.png", "");
    write_file(home_.root() / "empty.tif", "");
    // The PNG signature makes the file recognisable as an image, so its size is what gets it
    // refused.
    make_sparse(home_.root() / "huge.png", kLimit + 1, "\x89PNG\r\n\x1a\n");
    for (const auto& entry : fs::directory_iterator(home_.root())) {
      const auto name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.ends_with(".txt")) continue;
      // The lock lasts for one round of the loop. The record says "image" for doc.pdf as well,
      // which lets that file get as far as the image decoder and fail there.
      auto registry = state_.source_registry.lock();
      (*registry)->insert({.source_id = name, .file_name = name, .file_path = fs::canonical(entry.path()), .file_kind = "image"});
    }
  }

  framework::UriResponse serve(const std::string& id) { return commands::serve_source_preview(state_, id); }

  TempHome home_;
  AppState state_{nullptr};
};

struct ServeCase {
  const char* id;
  int status;
  const char* content_type;
  bool stored;  // the body is the file as it is; else a JPEG rendition
};

TEST_F(ServePreview, StoredFormatsGoOutAsTheyAreAndOthersAsJpeg) {
  const ServeCase cases[] = {
      {"a.png", 200, "image/png", true},          {"a.jpg", 200, "image/jpeg", true},
      {"a.gif", 200, "image/gif", true},          {"a.webp", 200, "image/webp", true},
      // The type the first bytes show, not the name's.
      {"png-named.jpg", 200, "image/png", true},  {"jpeg-named.png", 200, "image/jpeg", true},
      {"empty.png", 200, "image/png", true},      {"a.tif", 200, "image/jpeg", false},
      {"a.bmp", 200, "image/jpeg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto response = serve(c.id);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(header(response, "Cache-Control"), "max-age=3600");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost");
    const std::string body = body_of(response);
    if (c.stored) {
      EXPECT_EQ(body, testing_support::read_text(home_.root() / c.id));
      // A stream backed by a file has no memory buffer to offer.
      EXPECT_FALSE(response.stream->memory());  // read from the open file
    } else {
      // The three bytes that open a JPEG, whatever the format of the source was.
      EXPECT_TRUE(body.starts_with("\xFF\xD8\xFF"));
      // Taken after `serve` has returned and released at the end of the round, before the next
      // call needs the cache.
      auto cache = state_.preview_jpeg_cache.lock();
      const auto cached = (*cache)->find(c.id);
      ASSERT_TRUE(cached);
      // Compares addresses and not content: a response that copied the rendition would have equal
      // bytes and still fail here.
      EXPECT_EQ(response.stream->memory()->data(), cached->data());  // the cache's own buffer
    }
  }
}

TEST_F(ServePreview, FailuresAnswer404Or500WithTheMessage) {
  // The record stays in the registry, so "a.png" answers 500 for a file that cannot be opened,
  // while an id without a record answers 404.
  fs::remove(home_.root() / "a.png");
  // A rendition still cached answers after its file is gone.
  ASSERT_EQ(serve("a.tif").status, 200);
  fs::remove(home_.root() / "a.tif");
  const struct {
    std::optional<std::string> id;
    int status;
    std::string body;
  } cases[] = {
      {std::nullopt, 404, "Not Found"},
      {"nope", 404, "Not Found"},
      {"  ", 404, "Not Found"},
      {"a.png", 500, "Invalid registered source: No such file or directory (os error 2)"},
      {"huge.png", 500, kTooLarge},
      {"doc.pdf", 500, "Could not decode image: The image format could not be determined"},
      {"a.tif", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)"));
    const auto response = commands::serve_source_preview(state_, c.id);
    EXPECT_EQ(response.status, c.status);
    // Failures carry this header too, because without it the page could not read the message
    // across origins.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost");
    if (c.status != 200) {
      EXPECT_EQ(body_of(response), c.body);
      // A failure has no cache lifetime, so a later request can succeed once its cause is gone.
      EXPECT_EQ(header(response, "Cache-Control"), "-");
    }
  }
  // A header that cannot be read leaves the extension to decide: a TIFF name
  // means a rendition, which an empty file cannot give.
  EXPECT_EQ(serve("empty.tif").status, 500);
}

TEST_F(ServePreview, AFileSwappedForALinkIsNotServedThroughIt) {
  // Written after the fixture registered its files, so it has no record of its own and can be
  // reached through the links alone.
  const fs::path secret = home_.root() / "secret.txt";
  write_file(secret, "secret");
  // One name for each way of serving: a JPEG goes out as stored, a BMP has to be decoded first.
  // Each has its own code for opening the file, as the two messages below show.
  for (const char* name : {"a.jpg", "a.bmp"}) {
    fs::remove(home_.root() / name);
    fs::create_symlink(secret, home_.root() / name);
  }
  const auto stored = serve("a.jpg");
  EXPECT_EQ(stored.status, 500);
  EXPECT_EQ(body_of(stored), "Invalid registered source: No such file or directory (os error 2)");
  const auto rendition = serve("a.bmp");
  EXPECT_EQ(rendition.status, 500);
  EXPECT_EQ(body_of(rendition), "Could not open image: No such file or directory (os error 2)");
}

TEST_F(ServePreview, TheSourcePreviewUrlAllowsExactlyThatFile) {
  const auto pdf = write_file(home_.root() / "shown" / "doc.pdf", "%PDF-1.4\n");
  write_file(home_.root() / "shown" / "sibling.pdf", "%PDF-1.4\n");
  {
    // The braces release the registry before the calls below look up the same record.
    auto registry = state_.source_registry.lock();
    (*registry)->insert({.source_id = "shown", .file_name = "doc.pdf", .file_path = pdf, .file_kind = "pdf"});
  }
  const auto ask = [](const fs::path& file) {
    framework::UriRequest request;
    // The file's path is absolute, so the request path begins with two slashes.
    request.path = "/" + file.string();
    request.uri = "asset://localhost" + request.path;
    request.method = "GET";
    return framework::serve_asset_request(framework::app_asset_scope(), request, "app://localhost").status;
  };
  // Being registered is not enough for the asset scope. Asking for the preview URL is what adds
  // the file to it, and the same request then answers 200.
  EXPECT_EQ(ask(pdf), 403);
  EXPECT_EQ(commands::get_source_preview_url(state_, "shown"), pdf.string());
  EXPECT_EQ(commands::get_source_preview_url(state_, "shown"), pdf.string());
  EXPECT_EQ(ask(pdf), 200);
  // The grant covers the one file and not the folder it lies in.
  EXPECT_EQ(ask(home_.root() / "shown" / "sibling.pdf"), 403);
  // Deleted since it was registered: the path is still the answer, and the renderer hears that it is gone.
  fs::remove(pdf);
  EXPECT_EQ(commands::get_source_preview_url(state_, "shown"), pdf.string());
  // Still inside the scope after its deletion, hence 404 and not the 403 of a file that was never
  // allowed.
  EXPECT_EQ(ask(pdf), 404);
  EXPECT_EQ(commands::get_source_preview_url(state_, " ").error(), "Source id is required.");
  EXPECT_EQ(commands::get_source_preview_url(state_, "nope").error(), "Source is not registered in this session.");
}

}  // namespace
}  // namespace vorlane
