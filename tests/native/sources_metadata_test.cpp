/*
 * Builds small PDF and image fixtures, has a separately started host process report their sizes,
 * rotations, titles and errors, and compares the JSON it answers. PDFs are put together as text
 * with or without a cross-reference table, written below a temporary home, registered over a pipe
 * to get source ids, and measured by those ids. Files have to exist while they are registered;
 * some tests then delete or rewrite them to show that a measurement reads the file as it stands at
 * that moment. Two tests also call the measuring code in this process, to read the log and to
 * compare its pages with what the export writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/source_records.h"
#include "commands/sources.h"
#include "image_fixtures.h"
#include "invoke_host.h"
#include "raw_pdf.h"
#include "services/export_service/pdf_assembly.h"
#include "services/pdf_metadata/pdf_metadata.h"
#include "temp_home.h"

// Declared at global scope because a declaration inside the namespace would name a different
// variable. HostSession copies it for the child process.
extern char** environ;

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using pdf_metadata::PageSize;
using testing_support::TempHome;

// A PDF without a cross-reference table: the reader rebuilds it, which keeps
// the fixtures readable as text. /Size lets qpdf write the file out again.
std::string pdf_with(const std::string& objects, const std::string& trailer = "/Info 9 0 R") {
  // `trailer` is joined straight onto "1 0 R", so it has to be empty or begin with a slash. The
  // default names object 9 even where a fixture defines none; a reference to a missing object
  // counts as null, so such files have neither Title nor Author.
  return "%PDF-1.4\n" + objects + "trailer<</Size 200/Root 1 0 R" + trailer + ">>\n%%EOF\n";
}

// The same file with a cross-reference table that points at every object, so
// the reader needs to rebuild nothing and each page is read where the table says.
std::string with_xref(const std::string& pdf) {
  // The table goes in between the objects and the trailer, so no object moves and offsets found in
  // `objects` hold in the finished file.
  const auto trailer_at = pdf.rfind("trailer");
  const std::string objects = pdf.substr(0, trailer_at);
  // One slot for each number below the trailer's /Size of 200; a higher object number makes at()
  // throw. Zero can stand for "no such object" because the header line fills the first bytes of
  // the file.
  std::vector<std::size_t> offsets(200, 0);
  for (std::size_t at = objects.find(" 0 obj"); at != std::string::npos; at = objects.find(" 0 obj", at + 1)) {
    const std::size_t line = objects.rfind('\n', at) + 1;
    offsets.at(std::stoul(objects.substr(line, at - line))) = line;
  }
  std::string xref = "xref\n0 200\n";
  for (const std::size_t offset : offsets) {
    // A table entry is exactly 20 bytes: ten digits, a space, five digits, a space, a letter and a
    // two-byte line end. Readers find entry n by multiplying, so a different length would shift
    // the ones after it. The 21st byte is for the terminating NUL.
    char entry[21];
    std::snprintf(entry, sizeof entry, offset ? "%010zu 00000 n\r\n" : "%010zu 65535 f\r\n", offset);
    xref += entry;
  }
  // The old end marker is cut off because startxref has to stand between the trailer and %%EOF.
  // The table begins right behind the objects, so its offset is simply their length.
  const std::string trailer = pdf.substr(trailer_at, pdf.rfind("%%EOF") - trailer_at);
  return objects + xref + trailer + "startxref\n" + std::to_string(objects.size()) + "\n%%EOF\n";
}

// Fixtures rely on these numbers: 1 is the catalog and 2 the root of the page tree.
constexpr const char* kCatalog = "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n";

// A catalog, a root node holding `node` and one page holding `page`.
std::string one_page(const std::string& node, const std::string& page, const std::string& more = "",
                     const std::string& trailer = "/Info 9 0 R") {
  // `node` and `page` are spliced into open dictionaries, so they hold bare entries such as
  // "/Rotate 90", while `more` holds whole objects, each ended by a newline so that with_xref can
  // find the next one.
  return pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1" + node + ">>endobj\n" +
                      "3 0 obj<</Type/Page/Parent 2 0 R" + page + ">>endobj\n" + more,
                  trailer);
}

// One page below `levels` ancestors; `ancestor_entry` stands on ancestor
// number `at` (the page itself is 0).
std::string deep_tree(int levels, int at, const std::string& ancestor_entry) {
  // Ancestors are numbered from 101, clear of the catalog and the page. With 16 levels the chain
  // runs 1, 116, 115 and so on down to 101 and then page 3, all below the /Size of 200.
  auto node_id = [](int level) { return level == 0 ? 3 : 100 + level; };
  std::string objects = "1 0 obj<</Type/Catalog/Pages " + std::to_string(node_id(levels)) + " 0 R>>endobj\n";
  for (int level = 0; level <= levels; ++level) {
    std::string body = level == 0 ? "/Type/Page" : "/Type/Pages/Count 1/Kids[" + std::to_string(node_id(level - 1)) + " 0 R]";
    // The topmost node gets no Parent, so a walk upwards ends there by itself. deep_tree(16, 15,
    // box) puts the box on object 115, one step below that root.
    if (level < levels) body += "/Parent " + std::to_string(node_id(level + 1)) + " 0 R";
    if (level == at) body += ancestor_entry;
    objects += std::to_string(node_id(level)) + " 0 obj<<" + body + ">>endobj\n";
  }
  return pdf_with(objects, "");
}

// The same document written again by qpdf, encrypted.
enum class Cipher { rc4_128, aes_128, aes_256 };
// An empty user password gives a file that is encrypted yet opens without asking; the owner
// password is set in both situations. `object_streams` packs objects into compressed streams,
// where it is the stream that gets encrypted and not the strings inside it.
std::string encrypted(const std::string& plain, const char* user_password, Cipher cipher, bool object_streams = false) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  // qpdf reads from this memory without copying it, so `plain` has to outlive `pdf`; as a
  // parameter it lasts until the function returns.
  pdf.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // A fixed file ID in place of one that would differ from run to run.
  writer.setStaticID(true);
  if (object_streams) writer.setObjectStreamMode(qpdf_o_generate);
  switch (cipher) {
    case Cipher::rc4_128:
      // The six flags grant all permissions, so a fixture differs from its plain form in
      // encryption alone. Encryption has to be chosen before write().
      writer.setR3EncryptionParametersInsecure(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full);
      break;
    case Cipher::aes_128:
      // The last two flags encrypt the metadata and choose AES; with the second one false this
      // call would set up RC4.
      writer.setR4EncryptionParametersInsecure(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                               true, true);
      break;
    case Cipher::aes_256:
      writer.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
      break;
  }
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // Built from pointer and length, since encrypted bytes can contain NUL.
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The headless host behind a pipe, so later requests can name the source ids
// that earlier answers gave.
class HostSession {
 public:
  HostSession() {
    int in[2], out[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child; just the copies on 0
    // and 1 survive. Otherwise the host would hold the write end of its own input and see no end
    // of file when the test closes its side, and the destructor would wait forever.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Leak detection is switched off for the child. An inherited ASAN_OPTIONS is left out of the
    // copy below, so the variable is not present twice with different values.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env.emplace_back(*e);
    // These pointers lead into the strings of `env`, so `env` must not change between here and the
    // spawn. The list ends with a null pointer, as posix_spawn expects.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // An array rather than a literal, because argv takes pointers to writable characters.
    char binary[] = VORLANE_INVOKE_BINARY;
    char* argv[] = {binary, nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, binary, &actions, nullptr, argv, envp.data()), 0);
    // The child's two pipe ends are closed next. If the write end of the answer pipe stayed open
    // here, getline would block instead of reporting the end once the host has exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = ::fdopen(in[1], "w");
    from_host_ = ::fdopen(out[0], "r");
  }
  // A copy would close both streams and wait for the child a second time.
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession() {
    // The input is closed first: end of file there is the host's signal to finish, and waitpid
    // blocks until it has. Waiting before closing would hang.
    std::fclose(to_host_);
    std::fclose(from_host_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // One request and its answer line; events are passed over.
  Json call(const char* command, Json args = Json::object()) {
    // dump() without an indent writes a single line and escapes newlines inside strings, so the
    // newline added here is the one that ends the request.
    const std::string line = Json{{"cmd", command}, {"args", std::move(args)}}.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), to_host_);
    // Without the flush the request would sit in the stream's buffer while getline waits for its
    // answer.
    std::fflush(to_host_);
    char* text = nullptr;
    std::size_t capacity = 0;
    // Returned when the pipe ends before an answer arrives, so a crashed host shows up as a failed
    // comparison and not as a hang.
    Json answer = Json{{"error", "the host ended"}};
    while (::getline(&text, &capacity, from_host_) > 0) {
      // Parsing does not throw: a line that is not JSON becomes a discarded value, has no "event"
      // key, and is handed back as the answer for the caller's checks to reject.
      Json parsed = Json::parse(text, nullptr, false);
      if (parsed.contains("event")) continue;
      answer = std::move(parsed);
      break;
    }
    // getline allocates this buffer and enlarges it as needed over the whole loop, so one free at
    // the end is enough.
    std::free(text);
    return answer;
  }

  // Registers the files as dropped and answers their source ids, in order.
  std::vector<std::string> register_paths(const std::vector<fs::path>& paths) {
    Json list = Json::array();
    for (const auto& path : paths) list.push_back(path.string());
    const Json answer = call("register_dropped_paths", {{"paths", list}});
    std::vector<std::string> ids;
    // An error answer has no "ok", so it yields no ids and the size check prints the answer. That
    // check cannot stop the test, as ASSERT needs a void function; callers assert the size again
    // before they index.
    for (const auto& record : answer.value("ok", Json::array())) ids.push_back(record["source_id"]);
    EXPECT_EQ(ids.size(), paths.size()) << answer;
    return ids;
  }

  // The ids go out as they are given: repeated, unknown or empty lists are for the host to deal
  // with.
  Json metadata(const std::vector<std::string>& ids) { return call("get_sources_metadata", {{"sourceIds", ids}}); }

 private:
  pid_t pid_ = -1;
  std::FILE* to_host_ = nullptr;
  std::FILE* from_host_ = nullptr;
};

// Each test gets its own temporary home, and with it its own documents, pictures and log.
class SourcesMetadata : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the bytes are on file
  // before the path is resolved. canonical() fails for a missing file, which fixes the order.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.root() / "home/Documents" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return fs::canonical(path);
  }

  TempHome home_;
};

// Width and height are those of the stored box, not swapped for a quarter turn.
Json page(double width, double height, int rotation) {
  return Json{{"width", width}, {"height", height}, {"rotation", rotation}};
}

// One PDF and the record expected for it. Title and author default to null, the answer for a
// document that gives neither.
struct PdfCase {
  const char* name;
  std::string body;
  Json page_sizes;
  bool encrypted = false;
  Json title = nullptr;
  Json author = nullptr;
};

// The cases run twice, first with the table rebuilt by the reader and then with a correct one, and
// both ways must give the same record. They share a single request, so the doubled count has to
// stay within the 256 sources that one call accepts.
TEST_F(SourcesMetadata, PdfPagesSizesRotationsAndDocumentFacts) {
  const std::string letter = "/MediaBox[0 0 612 792]";
  // Lists pages 3 and 4 but defines only 3; each case that uses it adds its own object 4.
  const std::string two_pages = std::string(kCatalog) +
                                "2 0 obj<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 612 792]>>endobj\n"
                                "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n";
  // Expected rotations are taken modulo 360 into 0 to 359, so -90 gives 270 and 450 gives 90,
  // while 45 is not rounded to a quarter turn. The real 1e20 is first held to the largest 64-bit
  // integer, 9223372036854775807, which leaves 7. Inherited entries are looked for on the page and
  // 15 ancestors: one on object 115 is found, one on 116 is not, and the default applies. A box
  // from -10 to 90 and from 20 to 220 measures 100 by 200.
  std::vector<PdfCase> cases = {
      {"a box on the root only", pdf_with(two_pages + "4 0 obj<</Type/Page/Parent 2 0 R/Rotate 90>>endobj\n"),
       {page(612, 792, 0), page(612, 792, 90)}},
      // Rectangles as readers take them: corners in either order, the box and
      // its elements given by reference, a degenerate box passed over.
      {"corners reversed", one_page("/MediaBox[0 0 10 10]", "/MediaBox[300 400 0 0]"), {page(300, 400, 0)}},
      {"corners crossed", one_page("", "/MediaBox[0 792 612 0]"), {page(612, 792, 0)}},
      {"a box stored as a reference", one_page(letter, "/MediaBox 5 0 R", "5 0 obj[0 0 100 200]endobj\n"),
       {page(100, 200, 0)}},
      {"elements stored as references",
       one_page(letter, "/MediaBox[5 0 R 6 0 R 7 0 R 8 0 R]",
                "5 0 obj 0 endobj\n6 0 obj 0 endobj\n7 0 obj 300.5 endobj\n8 0 obj 400 endobj\n"),
       {page(300.5, 400, 0)}},
      {"one element a reference", one_page(letter, "/MediaBox[0 0 100 5 0 R]", "5 0 obj 200 endobj\n"),
       {page(100, 200, 0)}},
      {"a node's box stored as a reference", one_page("/MediaBox 5 0 R", "", "5 0 obj[0 0 100 200]endobj\n"),
       {page(100, 200, 0)}},
      {"a degenerate box falls back to the parent", one_page("/MediaBox[0 0 300 400]", "/MediaBox[0 0 612 0]"),
       {page(300, 400, 0)}},
      {"an empty box falls back to the parent", one_page("/MediaBox[0 0 300 400]", "/MediaBox[0 0 0 0]"),
       {page(300, 400, 0)}},
      // With no usable box anywhere readers show US Letter.
      {"no box anywhere", one_page("", ""), {page(612, 792, 0)}},
      {"no usable box anywhere", one_page("", "/MediaBox[10 10 10 500]"), {page(612, 792, 0)}},
      {"a box referring to nothing", one_page("", "/MediaBox 5 0 R"), {page(612, 792, 0)}},
      {"fewer than four elements", one_page(letter, "/MediaBox[0 0 100]"), {page(612, 792, 0)}},
      {"a box not at the origin", one_page("", "/MediaBox[-10 20 90 220]"), {page(100, 200, 0)}},
      {"reals are 32-bit", one_page("", "/MediaBox[0 0 595.276 841.89]"),
       {page(595.2760009765625, 841.8900146484375, 0)}},
      {"a real beyond 32 bits is no size", one_page(letter, "/MediaBox[0 0 1" + std::string(40, '0') + ".0 10]"),
       {page(612, 792, 0)}},
      {"rotation 45 stays", one_page(letter, "/Rotate 45"), {page(612, 792, 45)}},
      {"rotation -90", one_page(letter, "/Rotate -90"), {page(612, 792, 270)}},
      {"rotation 450", one_page(letter, "/Rotate 450"), {page(612, 792, 90)}},
      {"a real rotation is truncated", one_page(letter, "/Rotate 90.7"), {page(612, 792, 90)}},
      {"a negative real rotation", one_page(letter, "/Rotate -90.7"), {page(612, 792, 270)}},
      {"a real rotation beyond 64 bits saturates",
       one_page(letter, "/Rotate 100000000000000000000.0"), {page(612, 792, 7)}},
      {"rotation inherited", one_page(letter + "/Rotate 180", ""), {page(612, 792, 180)}},
      {"a name rotation ends the walk", one_page(letter + "/Rotate 180", "/Rotate/Ninety"), {page(612, 792, 0)}},
      {"a referenced rotation is followed", one_page(letter + "/Rotate 180", "/Rotate 5 0 R", "5 0 obj 90 endobj\n"),
       {page(612, 792, 90)}},
      {"a node's rotation stored as a reference", one_page(letter + "/Rotate 5 0 R", "", "5 0 obj -90 endobj\n"),
       {page(612, 792, 270)}},
      {"a rotation referring to a name ends the walk",
       one_page(letter + "/Rotate 180", "/Rotate 5 0 R", "5 0 obj/Ninety endobj\n"), {page(612, 792, 0)}},
      {"a null rotation ends the walk", one_page(letter + "/Rotate 180", "/Rotate null"), {page(612, 792, 0)}},
      // Forms a page's own entries are read from without the library's parser, and forms left to it.
      {"strings and nested values beside the entries",
       one_page("", "/A(x>>\\)y(z))/B<</C[1 (]) <41>]/D<<>>>>/MediaBox[0 0 300 400]/E<4142>/Rotate 90"),
       {page(300, 400, 90)}},
      {"signed numbers and bare points", one_page("", "/MediaBox[+0 -0 +612. .5]/Rotate +90"), {page(612, 0.5, 90)}},
      {"a key given twice keeps the last", one_page(letter, "/Rotate 90/Rotate 180"), {page(612, 792, 180)}},
      {"an escaped name is its plain name", one_page("", "/Media#42ox[0 0 100 100]"), {page(100, 100, 0)}},
      {"a comment inside the dictionary", one_page(letter, "/Rotate 90%)>>\n"), {page(612, 792, 90)}},
      {"a box on the 15th ancestor", deep_tree(16, 15, "/MediaBox[0 0 100 200]"), {page(100, 200, 0)}},
      {"a box on the 16th ancestor", deep_tree(16, 16, "/MediaBox[0 0 100 200]"), {page(612, 792, 0)}},
      {"a rotation on the 15th ancestor", deep_tree(16, 15, "/Rotate 90"), {page(612, 792, 90)}},
      {"a rotation on the 16th ancestor", deep_tree(16, 16, "/Rotate 90"), {page(612, 792, 0)}},
      {"a Parent that is itself", one_page("/MediaBox[0 0 100 200]", "/Parent 3 0 R"), {page(612, 792, 0)}},
      {"a Parent loop of two nodes",
       pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1/Parent 4 0 R>>endobj\n"
                                        "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n"
                                        "4 0 obj<</Type/Pages/Kids[2 0 R]/Count 1/Parent 2 0 R>>endobj\n"),
       {page(612, 792, 0)}},
      // A kid that names the root again is passed over.
      {"a loop in the kids", pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R 2 0 R]/Count 1>>endobj\n"
                                                                "3 0 obj<</Type/Page/Parent 2 0 R" + letter + ">>endobj\n"),
       {page(612, 792, 0)}},
      // A page holding an integer too large for 64 bits is unreadable to the
      // library, and so to the export: passed over, the others still counted.
      {"a page with a rotation beyond 64 bits",
       pdf_with(two_pages + "4 0 obj<</Type/Page/Parent 2 0 R/Rotate 99999999999999999999>>endobj\n"),
       {page(612, 792, 0)}},
      // Nothing there is a page the export could write.
      {"a kid that does not exist",
       pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R 7 0 R]/Count 2" + letter + ">>endobj\n"
                                        "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n"),
       {page(612, 792, 0)}},
      {"a kid that is a stream is no page",
       pdf_with(two_pages + "4 0 obj<</Type/Page/Parent 2 0 R/Rotate 90/Length 0>>stream\n\nendstream endobj\n"),
       {page(612, 792, 0)}},
      {"a page listed twice is two pages",
       pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2" + letter + ">>endobj\n"
                                        "3 0 obj<</Type/Page/Parent 2 0 R/Rotate 90>>endobj\n"),
       {page(612, 792, 90), page(612, 792, 90)}},
      {"Title and Author from Info", one_page(letter, "", "9 0 obj<</Title(Quarterly)/Author<416461>>>endobj\n"),
       {page(612, 792, 0)}, false, "Quarterly", "Ada"},
      {"Info stored directly", one_page(letter, "", "", "/Info<</Title(Inline)>>"), {page(612, 792, 0)}},
      {"a Title of another kind", one_page(letter, "", "9 0 obj<</Title/Name/Author 5 0 R>>endobj\n5 0 obj(Ada)endobj\n"),
       {page(612, 792, 0)}},
      {"UTF-16 is not decoded", one_page(letter, "", "9 0 obj<</Title<FEFF0041>>>endobj\n"), {page(612, 792, 0)}, false,
       std::string("\xEF\xBF\xBD\xEF\xBF\xBD\0A", 8)},
  };

  // Each case again as a file whose table the reader follows as it stands.
  const std::size_t rebuilt = cases.size();
  // The bound is the count taken before the loop, since `cases` grows inside it. Each case is
  // copied out: a reference into the vector could dangle once push_back reallocates.
  for (std::size_t i = 0; i < rebuilt; ++i) {
    PdfCase c = cases[i];
    c.body = with_xref(c.body);
    cases.push_back(std::move(c));
  }

  std::vector<fs::path> paths;
  // Files are named by index so that paths, ids, records and cases line up by position.
  for (std::size_t i = 0; i < cases.size(); ++i) paths.push_back(write("case-" + std::to_string(i) + ".pdf", cases[i].body));
  HostSession host;
  const auto ids = host.register_paths(paths);
  ASSERT_EQ(ids.size(), cases.size());
  const Json answer = host.metadata(ids);
  // One PDF that cannot be measured turns the whole answer into an error, so nothing below could
  // be checked without "ok".
  ASSERT_TRUE(answer.contains("ok")) << answer;
  ASSERT_EQ(answer["ok"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + (i < rebuilt ? "" : ", with a cross-reference table"));
    const Json& record = answer["ok"][i];
    EXPECT_EQ(record["source_id"], ids[i]);
    EXPECT_EQ(record["source_kind"], "pdf");
    EXPECT_EQ(record["file_name"], paths[i].filename().string());
    EXPECT_EQ(record["page_count"], c.page_sizes.size());
    EXPECT_EQ(record["page_sizes"], c.page_sizes);
    // The record's own width and height repeat the first page's stored size: a 612 by 792 page
    // rotated by 90 still reports 612 as its width.
    const bool sized = !c.page_sizes.empty() && c.page_sizes[0]["width"] > 0;
    EXPECT_EQ(record["width"], sized ? c.page_sizes[0]["width"] : Json(nullptr));
    EXPECT_EQ(record["height"], sized ? c.page_sizes[0]["height"] : Json(nullptr));
    EXPECT_EQ(record["is_encrypted"], c.encrypted);
    // Bytes that are not valid UTF-8 come back as replacement characters. The title <FEFF0041> is
    // FE, FF, NUL and A, so the expected text is two three-byte U+FFFD, a NUL and an A: eight
    // bytes, with the length spelled out because of the NUL.
    EXPECT_EQ(record["title"], c.title);
    // An Author given by reference counts as absent, as does all of an Info dictionary that stands
    // directly in the trailer.
    EXPECT_EQ(record["author"], c.author);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    // The lists are compared in order, so this fixes the sequence of the keys as well as their
    // names.
    EXPECT_EQ(keys, (std::vector<std::string>{"source_id", "source_kind", "file_name", "page_count", "width", "height",
                                              "page_sizes", "is_encrypted", "title", "author"}));
  }
}

TEST_F(SourcesMetadata, PdfsThatNeedAPasswordAreNamedAndOthersMeasuredAsStored) {
  const std::string node = "/MediaBox[0 0 612 792]/Rotate 90";
  const std::string info = "9 0 obj<</Title(Quarterly)>>endobj\n";
  // Box and rotation sit on the root node, so measuring an encrypted copy still has to go through
  // inheritance.
  const std::string plain = one_page(node, "", info);
  // /O and /U have the 32 bytes that revision 3 calls for, but filled with one letter each, so
  // they match no password's hash.
  const std::string bogus_key = "/Filter/Standard/V 2/R 3/Length 128/O(" + std::string(32, 'o') + ")/U(" +
                                std::string(32, 'u') + ")/P -4";
  // The standard security handler mixes the first of these two strings into the key, so the
  // handwritten files carry an ID too.
  const std::string id = "/ID[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]";
  struct Case {
    const char* name;
    std::string body;
    bool locked;  // needs a password to open
    bool encrypted;
    Json title;  // a string: that text; true: some text other than the plain title
  };
  // Locked cases leave out the last two fields, because their answer is an error and there is no
  // record to compare.
  const std::vector<Case> cases = {
      {"no user password, RC4", encrypted(plain, "", Cipher::rc4_128), false, true, true},
      {"no user password, AES-128", encrypted(plain, "", Cipher::aes_128), false, true, true},
      // Inside an object stream the Title is stored as plain text.
      {"no user password, object streams", encrypted(plain, "", Cipher::aes_256, true), false, true, "Quarterly"},
      // The page tree readable as stored, or inside encrypted object streams:
      // either way nothing can be drawn or written without the password.
      {"a user password, RC4", encrypted(plain, "secret", Cipher::rc4_128), true},
      {"a user password, AES-256", encrypted(plain, "secret", Cipher::aes_256), true},
      {"a user password, object streams", encrypted(plain, "secret", Cipher::aes_256, true), true},
      // Written by hand with plain strings: no password opens them.
      {"a key no password opens",
       one_page(node, "", info + "8 0 obj<<" + bogus_key + ">>endobj\n", "/Info 9 0 R/Encrypt 8 0 R" + id), true},
      {"a direct Encrypt dictionary", one_page(node, "", info, "/Info 9 0 R/Encrypt<<" + bogus_key + ">>" + id), true},
  };
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < cases.size(); ++i) paths.push_back(write("Locked " + std::to_string(i) + ".pdf", cases[i].body));
  HostSession host;
  const auto ids = host.register_paths(paths);
  ASSERT_EQ(ids.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Asked one at a time, since a locked file would replace the records of the others with its
    // error.
    const Json answer = host.metadata({ids[i]});
    if (c.locked) {
      EXPECT_EQ(answer, Json({{"error", "PDF source \"Locked " + std::to_string(i) + ".pdf\" is password-protected."}}));
      continue;
    }
    ASSERT_TRUE(answer.contains("ok")) << answer;
    const Json& record = answer["ok"][0];
    EXPECT_EQ(record["is_encrypted"], c.encrypted);
    // Numbers are not encrypted in a PDF, only strings and streams, so size and rotation match
    // those of the plain file. The braces make an array holding the one page.
    EXPECT_EQ(record["page_sizes"], Json{page(612, 792, 90)});
    // Holds for the boolean alone; a string does not compare equal to true. In those files the
    // Title is stored as ciphertext and answered without decryption, so its exact text is not
    // pinned, just that it is text and differs from the plain one.
    if (c.title == true) {
      ASSERT_TRUE(record["title"].is_string()) << record;
      EXPECT_NE(record["title"], "Quarterly");
    } else {
      EXPECT_EQ(record["title"], c.title);
    }
  }
}

TEST_F(SourcesMetadata, ImageSizesComeFromTheHeaderAlone) {
  using namespace testing_support;
  const fs::path folder = home_.root() / "home/Pictures";
  fs::create_directories(folder);
  // Twelve by eight pixels of three bytes each, 288 bytes in all. The sides differ so that swapped
  // width and height would show.
  const ByteVector rgb(12 * 8 * 3, 0x80);
  write_png(folder / "a.png", 12, 8, rgb);
  write_jpeg(folder / "b.JPG", 12, 8, rgb);
  // A quarter-turn EXIF orientation is not applied here.
  write_jpeg(folder / "turned.jpeg", 12, 8, rgb, {.app1 = exif_with_orientation(6)});
  write_gif(folder / "c.gif", 12, 8, ByteVector(12 * 8, 0), {{0, 0, 0}, {255, 255, 255}});
  write_webp_lossless(folder / "d.webp", 12, 8, rgb);
  write_tiff(folder / "e.tif", 12, 8, 3, 8, rgb.data());
  write_bytes(folder / "f.bmp", bmp_24(12, 8, rgb));
  write_heif(folder / "g.heic", 64, 48, ByteVector(64 * 48 * 3, 0x80));
  // The first bytes choose the decoder, whatever the name says.
  fs::copy_file(folder / "a.png", folder / "png-inside.jpg");
  // Here and below a file's name contradicts its content, and the size still has to be found.
  fs::copy_file(folder / "b.JPG", folder / "jpeg-inside.png");
  fs::copy_file(folder / "f.bmp", folder / "bmp-inside.tif");
  // Starts like a BMP but ends after four bytes, before any size. The expected result is a record
  // with null sizes, not an error.
  write_bytes(folder / "h.bmp", ByteVector{'B', 'M', 0, 0});
  write_png(folder / "gone.png", 12, 8, rgb);

  struct Case {
    const char* file;
    Json size;  // [width, height] or null
  };
  const std::vector<Case> cases = {
      {"a.png", {12, 8}}, {"b.JPG", {12, 8}}, {"turned.jpeg", {12, 8}}, {"c.gif", {12, 8}}, {"d.webp", {12, 8}},
      {"e.tif", {12, 8}}, {"f.bmp", {12, 8}}, {"g.heic", {64, 48}}, {"png-inside.jpg", {12, 8}},
      {"jpeg-inside.png", {12, 8}}, {"bmp-inside.tif", {12, 8}}, {"h.bmp", nullptr}, {"gone.png", nullptr},
  };
  std::vector<fs::path> paths;
  // Resolved while gone.png still exists; it is deleted after registration, so that its id is
  // known but its file is missing.
  for (const auto& c : cases) paths.push_back(fs::canonical(folder / c.file));
  HostSession host;
  const auto ids = host.register_paths(paths);
  ASSERT_EQ(ids.size(), cases.size());
  fs::remove(folder / "gone.png");
  const Json answer = host.metadata(ids);
  ASSERT_TRUE(answer.contains("ok")) << answer;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.file);
    const Json& record = answer["ok"][i];
    EXPECT_EQ(record["source_kind"], "image");
    // An image counts as one page even when its size could not be read.
    EXPECT_EQ(record["page_count"], 1);
    EXPECT_EQ(record["is_encrypted"], false);
    EXPECT_EQ(record["title"], nullptr);
    EXPECT_EQ(record["author"], nullptr);
    // Unlike a PDF, an unreadable or missing image does not fail the request: its record stays in
    // place, with null sizes and an empty page list.
    if (c.size.is_null()) {
      EXPECT_EQ(record["width"], nullptr);
      EXPECT_EQ(record["height"], nullptr);
      EXPECT_EQ(record["page_sizes"], Json::array());
    } else {
      EXPECT_EQ(record["width"], c.size[0]);
      EXPECT_EQ(record["height"], c.size[1]);
      EXPECT_EQ(record["page_sizes"], Json{page(c.size[0], c.size[1], 0)});
    }
  }
}

// The four files are registered together, and `deleted` is removed afterwards, so its id stays
// valid while opening the file fails.
TEST_F(SourcesMetadata, LimitsOrderAndTheFirstFailure) {
  const auto good = write("good.pdf", one_page("/MediaBox[0 0 612 792]", ""));
  const auto broken = write("broken.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pa");
  const auto later = write("later.pdf", "%PDF-1.4\nthis is not a document\n");
  const auto deleted = write("deleted.pdf", one_page("/MediaBox[0 0 612 792]", ""));
  HostSession host;
  const auto ids = host.register_paths({good, broken, later, deleted});
  ASSERT_EQ(ids.size(), 4u);
  fs::remove(deleted);

  // Unknown ids are otherwise skipped, so an error for 257 of them shows that the number asked for
  // is what counts, not the number found. Exactly 256 pass, and a repeated id is answered once for
  // each time it is named.
  EXPECT_EQ(host.metadata(std::vector<std::string>(257, "x")), Json({{"error", "Too many sources requested (max 256)"}}));
  const Json all = host.metadata(std::vector<std::string>(256, ids[0]));
  ASSERT_TRUE(all.contains("ok")) << all;
  EXPECT_EQ(all["ok"].size(), 256u);
  EXPECT_EQ(all["ok"][0], all["ok"][255]);
  EXPECT_EQ(host.metadata({}), Json({{"ok", Json::array()}}));
  // The second id has a space in front and is not found either: ids are matched exactly, without
  // trimming. Nothing found is an empty list, not an error.
  EXPECT_EQ(host.metadata({"unknown", " " + ids[0]}), Json({{"ok", Json::array()}}));
  // A missing key and a value of the wrong type give different messages.
  EXPECT_EQ(host.call("get_sources_metadata"), Json({{"error", "command get_sources_metadata missing required key sourceIds"}}));
  EXPECT_TRUE(host.call("get_sources_metadata", {{"sourceIds", "x"}})["error"].get<std::string>().starts_with(
      "invalid args `sourceIds`"));

  // The first failing PDF decides; nothing measured before it is answered.
  EXPECT_EQ(host.metadata({ids[0], ids[1], ids[2]}),
            Json({{"error", "\u201Cbroken.pdf\u201D can't be opened: it is damaged or not a PDF."}}));
  // The order of the request decides, not that of registration: `deleted` was registered last but
  // is named ahead of `broken`, so its message is the answer.
  EXPECT_EQ(host.metadata({ids[0], ids[3], ids[1]}),
            Json({{"error", "\u201Cdeleted.pdf\u201D can't be opened: No such file or directory (os error 2)"}}));
  // The unknown id in the middle leaves no gap, so three ids give two records and positions in the
  // answer can shift against the request.
  const Json pair = host.metadata({ids[0], "unknown", ids[0]});
  ASSERT_TRUE(pair.contains("ok")) << pair;
  ASSERT_EQ(pair["ok"].size(), 2u);
  EXPECT_EQ(pair["ok"][0], pair["ok"][1]);
}

TEST_F(SourcesMetadata, UnusablePdfsAreNamedInTheUsersWords) {
  // Cut to 40 bytes this is the 9-byte header and 31 bytes of the catalog, ending inside its
  // /Pages reference: no object is complete and there is no trailer.
  const std::string whole = one_page("/MediaBox[0 0 612 792]", "");
  // Object 3 is left for each case to supply, as the document's one page.
  const std::string lone_page = std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n";
  // The file name appears in the expected message, so it is listed beside the content. Counted.pdf
  // has to stay last, because the log check below takes the last path. Its trailer holds 2 to the
  // power of 64, one more than an unsigned 64-bit integer can store.
  const struct {
    const char* file;
    std::string body;
  } damaged[] = {
      {"Damaged.pdf", whole.substr(0, 40)},
      {"notes.pdf", "Shopping: milk, eggs, bread.\n"},
      {"empty.pdf", ""},
      {"No pages.pdf", pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n")},
      {"Loop.pdf", pdf_with(std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[2 0 R]/Count 1>>endobj\n")},
      {"No tree.pdf", pdf_with("1 0 obj<</Type/Catalog>>endobj\n")},
      // The library cannot read the only page, so neither can the export.
      {"Rotated.pdf", pdf_with(lone_page + "3 0 obj<</Type/Page/Parent 2 0 R/Rotate 99999999999999999999>>endobj\n")},
      {"Counted.pdf", pdf_with(lone_page + "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n", "/Info 18446744073709551616")},
  };
  std::vector<fs::path> paths;
  for (const auto& c : damaged) paths.push_back(write(c.file, c.body));
  HostSession host;
  const auto ids = host.register_paths(paths);
  ASSERT_EQ(ids.size(), paths.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(damaged[i].file);
    EXPECT_EQ(host.metadata({ids[i]}),
              Json({{"error", "\u201C" + std::string(damaged[i].file) + "\u201D can't be opened: it is damaged or not a PDF."}}));
  }

  // The library's own words go to the log, not to the user.
  const auto measured = pdf_metadata::measure_pdf_file(paths.back());
  ASSERT_FALSE(measured);
  EXPECT_EQ(measured.error(), "\u201CCounted.pdf\u201D can't be opened: it is damaged or not a PDF.");
  const std::string log = testing_support::read_text(home_.log_file());
  // The log has to hold both the library's reason and the file name, or an entry could not be
  // traced to its document.
  EXPECT_NE(log.find("overflow/underflow converting 18446744073709551616 to 64-bit integer"), std::string::npos) << log;
  EXPECT_NE(log.find("Counted.pdf"), std::string::npos) << log;
}

// Damaged trees that the object library reads differently depending on what
// it has read before: the pages measured are still the pages the export writes.
TEST_F(SourcesMetadata, MeasuredPagesAreThePagesTheExportWrites) {
  using testing_support::raw_pdf;
  // Object numbers follow the order of the list given to raw_pdf: the catalog is 1, the root node
  // 2 and the first page 3.
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string letter_page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  // Page 3 is listed twice around node 4, whose table entry is a byte off:
  // reading the node rebuilds the table, which then finds a later object 3
  // that is no page. The export resolved page 3 before that and keeps it.
  std::string relisted = raw_pdf({catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>", letter_page,
                                  "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 200] >>"});
  // "xref\n0 6\n" is 9 characters long, and the 20-byte entries of objects 0 to 3 come before that
  // of object 4. The ten digits found there are its offset.
  const std::size_t entry_4 = relisted.find("xref\n0 6\n") + 9 + 20 * 4;
  const auto offset_4 = std::stoul(relisted.substr(entry_4, 10));
  char entry[11];
  // One byte further on, the reader lands behind the "4" of "4 0 obj" and does not find the
  // object's header. Ten digits replace ten, so nothing else in the file moves.
  std::snprintf(entry, sizeof entry, "%010lu", offset_4 + 1);
  relisted.replace(entry_4, 10, entry);
  // Appended at the very end and not listed in the table, so it comes to light only when the file
  // is scanned for objects again.
  relisted += "3 0 obj\n42\nendobj\n";
  // The middle page cannot be read and is dropped, so the third one moves up to index 1. Measuring
  // and exporting have to agree on that numbering.
  const std::string unreadable_page =
      raw_pdf({catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", letter_page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 99999999999999999999 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>"});
  const struct {
    const char* file;
    std::string body;
    std::vector<PageSize> pages;
  } cases[] = {
      {"relisted.pdf", relisted, {{612, 792, 0}, {100, 200, 0}, {612, 792, 0}}},
      {"unreadable page.pdf", unreadable_page, {{612, 792, 0}, {100, 200, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = write(c.file, c.body);
    const auto measured = pdf_metadata::measure_pdf_file(path);
    ASSERT_TRUE(measured) << measured.error();
    ASSERT_EQ(measured->pages.size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(measured->pages[i].width, c.pages[i].width) << i;
      EXPECT_EQ(measured->pages[i].height, c.pages[i].height) << i;
    }
    EXPECT_EQ(export_service::count_pdf_pages(path), c.pages.size());
    // Every page measured can be written, and the one after the last cannot.
    std::vector<export_service::ExportPageSpec> all;
    // Page indexes count the pages that were measured, from zero, and not the entries in /Kids.
    for (std::size_t i = 0; i < c.pages.size(); ++i) all.push_back({.source_index = 0, .page_index = i});
    const auto written = export_service::build_export_pdf({path.string()}, all, home_.root() / "out.pdf");
    ASSERT_TRUE(written) << written.error();
    QPDF out;
    out.processFile(written->c_str());
    EXPECT_EQ(out.getAllPages().size(), c.pages.size());
    // The next call is given the same output path, so the finished file is cleared away first.
    fs::remove(*written);
    // The page count used as an index is one past the end: 3 for the first file and 2 for the
    // second.
    const auto past = export_service::build_export_pdf({path.string()}, {{.source_index = 0, .page_index = c.pages.size()}},
                                                       home_.root() / "out.pdf");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "page index " + std::to_string(c.pages.size()) + " out of range");
  }
}

// The limit is 500 times 1024 times 1024, which is 524288000 bytes. A file of exactly that size is
// measured, and one byte more is refused.
TEST_F(SourcesMetadata, PdfsUpTo500MegabytesAreMeasured) {
  // A sparse file: the header, a hole of NUL bytes (white space to a PDF
  // reader) and the objects with their cross-reference table at the end.
  const std::uint64_t limit = 524'288'000;
  const std::string objects = std::string(kCatalog) + "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
                              "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\n";
  // Builds the text that ends a file of `size` bytes, with offsets that count from the start of
  // the file. The first round starts from an empty tail and gets wrong offsets but the right
  // length: table entries are padded to ten digits, and the startxref number has nine digits in
  // both rounds.
  auto tail_for = [&](std::uint64_t size) {
    // Two rounds: the offsets depend on the tail's length, which the
    // second round no longer changes.
    std::string tail;
    for (int round = 0; round < 2; ++round) {
      const std::uint64_t start = size - tail.size();
      std::vector<std::uint64_t> offsets;
      std::string body;
      for (std::size_t at = 0; (at = objects.find(" 0 obj", at)) != std::string::npos; ++at) {
        std::size_t begin = objects.rfind('\n', at);
        // This text has no header line, so the first object has no newline before it and begins at
        // 0.
        begin = begin == std::string::npos ? 0 : begin + 1;
        offsets.push_back(start + begin);
      }
      char line[32];
      // The entries below follow in the order in which the objects are found, so objects 1 to 3
      // must stand in ascending order to match "0 4".
      std::string xref = "xref\n0 4\n0000000000 65535 f \n";
      for (const auto offset : offsets) {
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        xref += line;
      }
      const std::uint64_t xref_at = start + objects.size();
      tail = objects + xref + "trailer<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    }
    return tail;
  };
  auto write_sparse = [&](const fs::path& path, std::uint64_t size) {
    const std::string head = "%PDF-1.4\n";
    const std::string tail = tail_for(size);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    // Seeking past the end leaves a hole that reads as NUL bytes and needs next to no disk space.
    // Starting the tail at size minus its own length makes the file end exactly at `size`.
    out.seekp(static_cast<std::streamoff>(size - tail.size()));
    out << tail;
  };
  const fs::path folder = home_.root() / "home/Documents";
  fs::create_directories(folder);
  write_sparse(folder / "big.pdf", limit);
  // Checks the fixture itself, since a file a byte short would pass without touching the limit.
  ASSERT_EQ(fs::file_size(folder / "big.pdf"), limit);
  HostSession host;
  const auto ids = host.register_paths({fs::canonical(folder / "big.pdf")});
  ASSERT_EQ(ids.size(), 1u);
  const Json measured = host.metadata(ids);
  ASSERT_TRUE(measured.contains("ok")) << measured;
  EXPECT_EQ(measured["ok"][0]["page_sizes"], Json{page(612, 792, 0)});
  // Grown by a byte after it was registered.
  write_sparse(folder / "big.pdf", limit + 1);
  // The id is the one measured a moment ago, so the size is checked again on each request and is
  // not remembered from registration or from the earlier answer.
  EXPECT_EQ(host.metadata(ids), Json({{"error", "\u201Cbig.pdf\u201D can't be opened: PDF exceeds maximum size of 500 MB"}}));
}

}  // namespace
}  // namespace vorlane
