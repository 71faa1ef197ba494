/*
 * Copies small PDFs through the writer and checks what lands on disk, byte by byte and with the
 * qpdf and pdfinfo tools. The usual path is a source QPDF, then copy_all, which numbers the
 * objects and writes them in rising order, then finish with the root, then claim, which yields the
 * path of the completed file. Object numbers of the source and of the output differ, so references
 * go through an ObjectNumberMap on the way. Other tests drive the serialiser and the buffered
 * source input directly, or make a write fail through a limited disk or a short data file, and
 * then look for leftovers in the folder.
 */
#include "services/export_service/pdf_writer.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/export_service/source_file.h"
#include "disk_faults.h"
#include "temp_home.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;

// The status is what pclose returns, a wait status and not a plain exit code; 0 still means that
// the command ended normally with code 0. It stays -1 when the pipe could not be opened.
struct ToolRun {
  int status;
  std::string output;
};

// The command goes through the shell, so a path put into it is subject to word splitting. Standard
// error is merged into the output, which lets the callers search warnings and normal text in one
// string.
ToolRun run_tool(const std::string& command) {
  ToolRun run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, got);
  run.status = ::pclose(pipe);
  return run;
}

// The source of a copy: a one-page document saved with object streams and a
// cross-reference stream, so it holds objects of the kinds that are left out.
void write_source(const fs::path& file) {
  QPDF pdf;
  pdf.emptyPDF();
  // These 18 bytes are what the layout test expects back after decoding the copied content stream.
  auto contents = pdf.newStream("0 0 m 100 100 l S\n");
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>"));
  // The reference is added after parsing because text parsed without an owning QPDF cannot contain
  // indirect references.
  page.replaceKey("/Contents", contents);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Writer test) >>")));
  QPDFWriter writer(pdf, file.c_str());
  writer.setObjectStreamMode(qpdf_o_generate);
  // Gives the content stream a /FlateDecode filter, which the layout test needs to tell a raw copy
  // from a decoded one.
  writer.setCompressStreams(true);
  writer.write();
}

// The map leads from source object ids to output numbers, and highest is the last number given
// out. A number in left_out was assigned but has no object in the output, so it stays a gap and is
// not used again.
struct Copy {
  ObjectNumberMap map;
  std::set<int> left_out;
  int highest = 0;
};

// Copies every object of `source` in the order of its numbers, as the assembly does.
Copy copy_all(QPDF& source, PdfWriter& writer) {
  Copy copy;
  auto objects = source.getAllObjects();
  std::sort(objects.begin(), objects.end(),
            [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
  // Numbers are handed out for the whole document before anything is written, because an object
  // can refer to one that comes later. Source objects 3, 5 and 9, for example, become 1, 2 and 3.
  for (auto& object : objects) copy.map.emplace(object.getObjGen(), ++copy.highest);
  for (auto& object : objects) {
    const int number = copy.map.at(object.getObjGen());
    const auto written = writer.write_object(number, object, copy.map);
    EXPECT_TRUE(written) << written.error();
    // The result has two layers: an error, or a flag that is false when the writer skipped the
    // object on purpose. EXPECT is used above since ASSERT cannot be used in a function that
    // returns a value.
    if (written && !*written) copy.left_out.insert(number);
  }
  return copy;
}

// Shifts in one byte at a time, highest first: the bytes 01 2C give (1 << 8) | 44 = 300. The cast
// to unsigned char matters where char is signed, as a byte such as C0 would otherwise extend its
// sign over the higher bits. The caller must make sure that at + count lies within the string.
std::uint64_t read_big_endian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The folder belongs to home_, a member of the fixture, so paths taken from folder() are meant for
// use within the running test.
class PdfWriterTest : public testing::Test {
 protected:
  fs::path folder() const { return home_.root(); }
  testing_support::TempHome home_;
};

// Two numbers follow the copied ones: highest + 1 for the composed object and highest + 2 for the
// cross-reference stream that finish adds. The expected dictionary is built from these and from
// left_out, so it does not depend on how many objects the source holds.
TEST_F(PdfWriterTest, LayoutReadsBackByteByByte) {
  write_source(folder() / "source.pdf");
  auto input = SourceFileInput::open(folder() / "source.pdf");
  ASSERT_TRUE(input) << input.error();
  QPDF source;
  source.processInputSource(*input);
  auto writer = PdfWriter::create(folder() / "out.pdf");
  ASSERT_TRUE(writer) << writer.error();
  Copy copy = copy_all(source, *writer);
  ASSERT_EQ(copy.left_out.size(), 2u) << "one object stream and one cross-reference stream";
  // A composed object after the copied ones, as a new page tree would be.
  ASSERT_TRUE(writer->write_raw_object(copy.highest + 1, "<< /Composed true >>"));
  const int root = copy.map.at(source.getRoot().getObjGen());
  // /Info is an indirect object in the source, so this yields reference text with the new number,
  // and finish takes it in that serialised form.
  const auto info = serialize_remapped(source.getTrailer().getKey("/Info"), copy.map);
  ASSERT_TRUE(info);
  ASSERT_TRUE(writer->finish({.root = root, .info = *info}));
  const auto claimed = writer->claim();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(*claimed, folder() / "out.pdf");

  const std::string bytes = read_text(*claimed);
  // The header is 15 bytes: 9 for the version line, then a percent sign, four bytes above 127 that
  // mark the file as binary, and a line feed.
  EXPECT_EQ(bytes.substr(0, 15), std::string("%PDF-1.4\n%\xBB\xAD\xC0\xDE\n"));

  // The tail: a line feed, startxref, the offset, %%EOF and nothing after it.
  const std::size_t tail = bytes.rfind("\nstartxref\n");
  ASSERT_NE(tail, std::string::npos);
  ASSERT_TRUE(bytes.ends_with("\n%%EOF"));
  const std::uint64_t xref_offset = std::stoull(bytes.substr(tail + 11));
  // Skipping 11 characters passes "\nstartxref\n". Turning the parsed number back into text also
  // rules out leading zeros and anything between the number and the end marker.
  EXPECT_EQ(bytes.substr(tail + 11), std::to_string(xref_offset) + "\n%%EOF");
  EXPECT_EQ(bytes.substr(tail - 7, 7), "endobj\n");

  // The cross-reference stream: its key order, and its data right after the dictionary.
  const int xref_number = copy.highest + 2;
  const std::string xref = bytes.substr(xref_offset, tail - xref_offset);
  std::ostringstream expected_index;
  // Builds the /Index pairs of first number and run length. The loop goes one past the last number
  // so that the final run is closed too. With xref_number 9 and 3 and 6 left out, the runs close
  // at n = 3, 6 and 10 and give " 1 2 4 2 7 3".
  for (int n = 1, run_start = 0; n <= xref_number + 1; ++n) {
    const bool has_entry = n <= xref_number && !copy.left_out.contains(n);
    if (has_entry && run_start == 0) run_start = n;
    if (!has_entry && run_start != 0) {
      expected_index << ' ' << run_start << ' ' << n - run_start;
      run_start = 0;
    }
  }
  // The cross-reference stream has an entry for itself, so it counts here. An entry takes 1 + 4 +
  // 2 = 7 bytes as /W says; 9 numbers with 2 left out make 7 entries and a /Length of 49.
  const int entry_count = xref_number - static_cast<int>(copy.left_out.size());
  const std::string dictionary = std::to_string(xref_number) + " 0 obj\n<< /Info " + *info + " /Root " +
                                 std::to_string(root) + " 0 R /Type /XRef /Size " + std::to_string(xref_number + 1) +
                                 " /W [ 1 4 2 ] /Index [" + expected_index.str() + " ] /Length " +
                                 std::to_string(entry_count * 7) + " >>\nstream\n";
  // This has to stop the test on a mismatch, because the entries below are located by the length
  // of this dictionary.
  ASSERT_EQ(xref.substr(0, dictionary.size()), dictionary);
  EXPECT_EQ(xref.substr(dictionary.size() + static_cast<std::size_t>(entry_count) * 7), "\nendstream\nendobj\n");

  // Every entry points at its own "N 0 obj".
  std::size_t at = dictionary.size();
  for (int n = 1; n <= xref_number; ++n) {
    // A number that was left out has no row in the table, so the position must not advance for it.
    if (copy.left_out.contains(n)) continue;
    SCOPED_TRACE(n);
    // Type 1 marks an object that lies uncompressed at a file offset; the four bytes after it are
    // that offset and the last two its generation.
    EXPECT_EQ(xref[at], '\x01');
    const auto offset = read_big_endian(xref, at + 1, 4);
    EXPECT_EQ(read_big_endian(xref, at + 5, 2), 0u);
    // The 7 extra characters are " 0 obj\n", so for object 12 nine characters are compared.
    EXPECT_EQ(bytes.substr(offset, std::to_string(n).size() + 7), std::to_string(n) + " 0 obj\n");
    at += 7;
  }

  const auto check = run_tool("qpdf --check " + claimed->native());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const auto info_run = run_tool("pdfinfo " + claimed->native());
  EXPECT_EQ(info_run.status, 0) << info_run.output;
  EXPECT_NE(info_run.output.find("Writer test"), std::string::npos) << info_run.output;
  EXPECT_TRUE(std::regex_search(info_run.output, std::regex("\nPages: +1\n"))) << info_run.output;

  // The content stream went through still encoded, byte for byte.
  QPDF output;
  output.processFile(claimed->c_str());
  auto written_contents = QPDFPageDocumentHelper(output).getAllPages().at(0).getObjectHandle().getKey("/Contents");
  auto source_contents = QPDFPageDocumentHelper(source).getAllPages().at(0).getObjectHandle().getKey("/Contents");
  EXPECT_TRUE(written_contents.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  // Equal raw sizes show that the data was not encoded anew, and decoding must give back the 18
  // bytes that write_source put in.
  EXPECT_EQ(written_contents.getRawStreamData()->getSize(), source_contents.getRawStreamData()->getSize());
  EXPECT_EQ(written_contents.getStreamData(qpdf_dl_generalized)->getSize(), 18u);
}

// A stream whose /Length is wrong in the source: the library repairs it on
// reading, and the copy carries the length of what was really written.
TEST_F(PdfWriterTest, AStreamGetsTheLengthOfItsWrittenBytes) {
  // The data is 18 bytes long, while the dictionary of object 4 below claims 5.
  const std::string data = "0 0 m 100 100 l S\n";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // The offset is stored first, so its count is also the object's number. The order of the calls
  // therefore has to match the references in the text: the second call must be the page tree, as
  // the catalog points to 2 0 R.
  const auto add = [&](const std::string& object) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>");
  add("<< /Length 5 >>\nstream\n" + data + "endstream");
  const std::size_t xref_at = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // A classic cross-reference entry is exactly 20 bytes, including the space before the line
    // feed; the last place is for the terminating zero.
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  QPDF source;
  source.setSuppressWarnings(true);
  // The string is both input and backing store here, so it must stay alive and unchanged while
  // source is in use.
  source.processMemoryFile("damaged", pdf.data(), pdf.size());
  auto writer = PdfWriter::create(folder() / "out.pdf");
  ASSERT_TRUE(writer);
  Copy copy = copy_all(source, *writer);
  ASSERT_TRUE(writer->finish({.root = copy.map.at(source.getRoot().getObjGen())}));
  const auto claimed = writer->claim();
  ASSERT_TRUE(claimed) << claimed.error();

  const std::string bytes = read_text(*claimed);
  // The objects were numbered 1 to 4 without gaps, so the content stream is still 4. The space
  // after the length keeps 18 from matching a longer number such as 180.
  EXPECT_NE(bytes.find("4 0 obj\n<< /Length " + std::to_string(data.size()) + " "), std::string::npos) << bytes;
  const auto check = run_tool("qpdf --check " + claimed->native());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
}

TEST_F(PdfWriterTest, SerialisesEachKindWithReferencesRenumberedOrNull) {
  QPDF pdf;
  pdf.emptyPDF();
  auto kept = pdf.makeIndirectObject(QPDFObjectHandle::newInteger(1));
  auto dropped = pdf.makeIndirectObject(QPDFObjectHandle::newInteger(2));
  // Of the two real objects just one is in the map. The other exists in the document but has no
  // number in the output, which must give the same result as a reference to an object that does
  // not exist.
  const ObjectNumberMap map{{kept.getObjGen(), 40}};
  const std::string kept_ref = std::to_string(kept.getObjectID()) + " 0 R";
  const std::string dropped_ref = std::to_string(dropped.getObjectID()) + " 0 R";
  const std::string missing_ref = "999 0 R";  // no such object at all

  struct Case {
    const char* label;
    std::string source;
    std::string expected;
  };
  // Nulls are treated in two ways: a key whose direct value is null disappears, but a key whose
  // reference has no target in the map stays, with null written as its value. Keys come out
  // sorted, which is why /D precedes /R in the nested case.
  const Case cases[] = {
      {"null", "null", "null"},
      {"boolean", "true", "true"},
      {"integer", "-17", "-17"},
      {"real", "3.25", "3.25"},
      {"name with escape", "/A#20B", "/A#20B"},
      {"literal string", "(a\\(b)", "(a\\(b)"},
      {"binary string", "<00ff>", "<00ff>"},
      {"array", "[1 /N (s)]", "[ 1 /N (s) ]"},
      {"empty array", "[]", "[ ]"},
      {"dictionary keys in library order, direct null dropped", "<< /B 2 /A 1 /Z null >>", "<< /A 1 /B 2 >>"},
      {"reference in the map", "[" + kept_ref + "]", "[ 40 0 R ]"},
      {"reference outside the map", "[" + dropped_ref + "]", "[ null ]"},
      {"reference to no object", "<< /X " + missing_ref + " >>", "<< /X null >>"},
      {"nested", "<< /K [ << /R " + kept_ref + " /D " + dropped_ref + " >> ] >>", "<< /K [ << /D null /R 40 0 R >> ] >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The document is passed to the parser so that the references in the text belong to it and can
    // be looked up by object id.
    const auto text = serialize_remapped(QPDFObjectHandle::parse(&pdf, c.source), map);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.expected);
  }
  // Names, as keys and as values, are written so that they read back as the
  // same name: every byte but the regular characters escaped, "#" included.
  const std::pair<const char*, const char*> names[] = {
      {"/Ab9", "/Ab9"},       {"/A#20B", "/A#20B"},   {"/a.b-c_d", "/a.b-c_d"}, {"/x#23y", "/x#23y"},
      {"/#23Accepted", "/#23Accepted"}, {"/#C3#A9", "/#c3#a9"}, {"/A#2FB", "/A#2fB"}, {"/Z", "/Z"},
      {"/#28#29#3C#3E#5B#5D#7B#7D#25", "/#28#29#3c#3e#5b#5d#7b#7d#25"}, {"/A#2a", "/A*"},
  };
  for (const auto& [source, written] : names) {
    for (const std::string& object : {"<< " + std::string(source) + " 1 >>", "[ " + std::string(source) + " ]"}) {
      const auto text = serialize_remapped(QPDFObjectHandle::parse(&pdf, object), map);
      ASSERT_TRUE(text) << text.error();
      // The spaces on both sides make this match the whole name and not just the start of a longer
      // one.
      EXPECT_NE(text->find(std::string(" ") + written + " "), std::string::npos) << source << ": " << *text;
    }
  }
  std::string every_byte = "/";
  // Byte 0 is left out because a PDF name cannot contain it. These strings are names as the
  // library holds them, already unescaped, so a "#" here is a plain character that must be escaped
  // on writing.
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  for (const std::string& name : {every_byte, std::string("/#"), std::string("/a#b")}) {
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey(name, QPDFObjectHandle::newInteger(1));
    const auto value = serialize_remapped(QPDFObjectHandle::newName(name), map);
    const auto key = serialize_remapped(dictionary, map);
    ASSERT_TRUE(value) << value.error();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(QPDFObjectHandle::parse(*value).getName(), name) << *value;
    EXPECT_EQ(QPDFObjectHandle::parse(*key).getKeys(), std::set<std::string>{name}) << *key;
  }
  // An indirect object is a value inside another one: a reference.
  EXPECT_EQ(serialize_remapped(kept, map), "40 0 R");
  // The value 2 is not written in its place: an indirect object passed in directly follows the
  // same map rule as one nested in an array.
  EXPECT_EQ(serialize_remapped(dropped, map), "null");
}

TEST_F(PdfWriterTest, AFullDiskPartWayLeavesNoFile) {
  const FileSystem seam = testing_support::disk_with_room(20'000);  // the disk fills up inside the stream's data
  {
    // The inner scope destroys the writer before the folder is listed, so the check below covers
    // what remains after its cleanup.
    auto writer = PdfWriter::create(folder() / "out.pdf", seam);
    ASSERT_TRUE(writer);
    QPDF pdf;
    pdf.emptyPDF();
    // Larger than the buffer, so the write reaches the disk inside this call.
    auto big = pdf.newStream(std::string(2 * PdfWriter::kBufferSize, 'x'));
    const auto written = writer->write_object(1, big, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No space left on device (os error 28)");
    // The failure sticks.
    EXPECT_FALSE(writer->finish({.root = 1}));
    EXPECT_FALSE(writer->claim());
  }
  for (const auto& entry : fs::directory_iterator(folder())) {
    // Searching for the name within the path also catches a leftover whose name merely contains
    // it.
    EXPECT_EQ(entry.path().native().find("out.pdf"), std::string::npos) << entry.path();
  }
}

// Stored data is copied as it lies in the file: the bytes are what the
// library pipes, through the buffer for a small stream and file to file for
// one larger than it; a file that ends first or a full disk fails the write.
TEST_F(PdfWriterTest, StoredStreamDataIsCopiedAsTheLibraryWouldPipeIt) {
  std::string big(PdfWriter::kBufferSize + 1000, '\0');
  // The second term breaks the 256-byte period of the first: i = 0 gives 0 but i = 512 gives
  // 15873, which is 1 as a byte. A block copied from the wrong offset is thus more likely to show
  // up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 509);
  // The data contains the word that ends a stream, so a copy has to go by the given length and not
  // search for the end.
  const std::string small = "0 0 m 100 100 l S\nendstream\n";
  // Four bytes of padding put the small data at offset 4 and the big data at 4 + 28 = 32, so an
  // ignored offset would change the output.
  const std::string stored = "junk" + small + big;
  std::ofstream(folder() / "stored.bin", std::ios::binary) << stored;
  const int fd = ::open((folder() / "stored.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  QPDF pdf;
  pdf.emptyPDF();
  auto small_stream = pdf.newStream(small);
  auto big_stream = pdf.newStream(big);
  // The bytes are not really deflated, so the two outputs can agree only if neither route tries to
  // decode them.
  small_stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  const StoredDataLocator at_offsets = [&](QPDFObjectHandle stream) -> std::optional<StoredStreamData> {
    if (stream.getObjGen() == small_stream.getObjGen()) return StoredStreamData{fd, 4, small.size()};
    return StoredStreamData{fd, 4 + small.size(), big.size()};
  };
  // Writes both streams to a new file and hands back the first error, which also ends the writer's
  // life. An empty locator makes the library pipe the data. Inside this function stored is the
  // locator, while outside it is the string of file contents. Root 1 is a stream and not a
  // catalog, which is enough because these files are compared as bytes and not opened as PDFs.
  const auto write = [&](const char* name, const StoredDataLocator& stored,
                         const FileSystem& disk) -> Result<fs::path> {
    auto writer = VORLANE_TRY(PdfWriter::create(folder() / name, disk));
    VORLANE_TRY(writer.write_object(1, small_stream, {}, stored));
    VORLANE_TRY(writer.write_object(2, big_stream, {}, stored));
    VORLANE_TRY(writer.finish({.root = 1}));
    return writer.claim();
  };
  const auto piped = write("piped.pdf", {}, system_file_system());
  const auto copied = write("copied.pdf", at_offsets, system_file_system());
  ASSERT_TRUE(piped) << piped.error();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_text(*copied), read_text(*piped));

  const StoredDataLocator past_the_end = [&](QPDFObjectHandle stream) -> std::optional<StoredStreamData> {
    // Just 10 bytes remain from this offset, but the small stream asks for 20, so the failure is
    // reported for object 1 before the big stream is reached.
    return StoredStreamData{fd, stored.size() - 10, stream.getObjGen() == small_stream.getObjGen() ? 20u : big.size()};
  };
  const auto short_small = write("short.pdf", past_the_end, system_file_system());
  ASSERT_FALSE(short_small);
  EXPECT_EQ(short_small.error(), "Could not read the data of object 1.");
  const StoredDataLocator big_past_the_end = [&](QPDFObjectHandle stream) -> std::optional<StoredStreamData> {
    // No location for the small stream means that it is piped by the library and succeeds, so the
    // error must name object 2. The big one starts at 10 and asks for the full file length, which
    // is 10 bytes too many.
    if (stream.getObjGen() == small_stream.getObjGen()) return std::nullopt;
    return StoredStreamData{fd, 10, stored.size()};
  };
  const auto short_big = write("short.pdf", big_past_the_end, system_file_system());
  ASSERT_FALSE(short_big);
  EXPECT_EQ(short_big.error(), "Could not read the data of object 2.");
  // Half a buffer of room cannot hold the big stream, which is longer than a whole buffer.
  const auto full = write("full.pdf", at_offsets, testing_support::disk_with_room(PdfWriter::kBufferSize / 2));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "No space left on device (os error 28)");
  ::close(fd);
  for (const auto& entry : fs::directory_iterator(folder())) {
    // This covers the two successful writes as well as the three failed ones, whose writers are
    // gone by now.
    EXPECT_EQ(entry.path().native().find(".part-"), std::string::npos) << entry.path();
  }
}

// The same object appears in two roles: as the object being written it gives its value, 7, and as
// an element of the array it gives a reference, 1 0 R.
TEST_F(PdfWriterTest, AnIndirectObjectIsWrittenAsItsContent) {
  QPDF pdf;
  pdf.emptyPDF();
  auto number = pdf.makeIndirectObject(QPDFObjectHandle::newInteger(7));
  auto holder = pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, "[" + number.unparse() + "]"));
  const ObjectNumberMap map{{number.getObjGen(), 1}, {holder.getObjGen(), 2}};
  auto writer = PdfWriter::create(folder() / "out.pdf");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_object(1, number, map));
  ASSERT_TRUE(writer->write_object(2, holder, map));
  ASSERT_TRUE(writer->finish({.root = 2}));
  const auto claimed = writer->claim();
  ASSERT_TRUE(claimed);
  EXPECT_NE(read_text(*claimed).find("\n1 0 obj\n7\nendobj\n2 0 obj\n[ 1 0 R ]\nendobj\n"), std::string::npos);
}

TEST_F(PdfWriterTest, TheSourceInputReadsAcrossItsWindow) {
  std::string bytes(SourceFileInput::kWindowSize * 2 + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  // Places a CR LF pair across the boundary, with the CR as the last byte of the first window and
  // the LF as the first byte of the second.
  bytes[SourceFileInput::kWindowSize - 1] = '\r';
  bytes[SourceFileInput::kWindowSize] = '\n';
  std::ofstream(folder() / "bytes", std::ios::binary) << bytes;
  auto input = SourceFileInput::open(folder() / "bytes");
  ASSERT_TRUE(input);
  struct Read {
    qpdf_offset_t at;
    std::size_t length;
  };
  const std::size_t window = SourceFileInput::kWindowSize;
  // In turn: a read within the first window, one across its end, one longer than a window, one
  // that asks for 10 bytes where 4 remain, and a jump back to the start.
  for (const Read r : {Read{0, 10}, Read{static_cast<qpdf_offset_t>(window) - 5, 10}, Read{3, window + 9},
                       Read{static_cast<qpdf_offset_t>(bytes.size()) - 4, 10}, Read{1, 1}}) {
    std::string got(r.length, '\0');
    (*input)->seek(r.at, SEEK_SET);
    const std::size_t n = (*input)->read(got.data(), got.size());
    // The expected substring is cut off at the end of the data, so the read near the end must
    // return exactly 4 bytes. Afterwards the last offset is where the read began and tell is where
    // it stopped.
    EXPECT_EQ(got.substr(0, n), bytes.substr(static_cast<std::size_t>(r.at), r.length)) << r.at;
    EXPECT_EQ((*input)->getLastOffset(), r.at);
    EXPECT_EQ((*input)->tell(), r.at + static_cast<qpdf_offset_t>(n));
  }
  (*input)->seek(static_cast<qpdf_offset_t>(window) - 10, SEEK_SET);
  while (true) {
    // Skip to the CR LF that straddles the window's end.
    const qpdf_offset_t eol = (*input)->findAndSkipNextEOL();
    if (eol == static_cast<qpdf_offset_t>(window) - 1) break;
    // The byte pattern contains line ends of its own, so earlier hits are passed over. Going
    // beyond the pair without reporting it fails here and ends the loop.
    ASSERT_LT(eol, static_cast<qpdf_offset_t>(window) - 1);
  }
  // At least both bytes of the pair must be skipped, though the position may be further on, since
  // directly following line-end bytes are skipped along with them.
  EXPECT_GE((*input)->tell(), static_cast<qpdf_offset_t>(window) + 1);
  // Small pieces, each going on where the last ended, as stream data is read:
  // the windows grow from a small one after a jump.
  for (const qpdf_offset_t start : {qpdf_offset_t{0}, qpdf_offset_t{4'000}}) {
    (*input)->seek(start, SEEK_SET);
    // The pieces are joined until a read returns 0 at the end, so a lost or repeated byte between
    // two windows shows in the final comparison.
    std::string all;
    std::string piece(1'000, '\0');
    while (const std::size_t n = (*input)->read(piece.data(), piece.size())) all.append(piece, 0, n);
    EXPECT_EQ(all, bytes.substr(static_cast<std::size_t>(start))) << start;
  }
  // Pieces with small gaps between them, as one stream's data after another:
  // each read past the window's end, and a gap as long as the window itself.
  for (const std::size_t gap : {std::size_t{60}, std::size_t{4'096}, window}) {
    qpdf_offset_t at = 100;
    (*input)->seek(at, SEEK_SET);
    std::string piece(3'000, '\0');
    while (static_cast<std::size_t>(at) < bytes.size()) {
      (*input)->seek(at, SEEK_SET);
      const std::size_t n = (*input)->read(piece.data(), piece.size());
      ASSERT_EQ(piece.substr(0, n), bytes.substr(static_cast<std::size_t>(at), piece.size())) << gap << " " << at;
      // With a gap of 60 the reads start at 100, 3160, 6220 and so on. A read of 0 bytes before
      // the end would already have failed the assertion, so the position moves forward in every
      // round. The last step may pass the end, which the loop condition allows for.
      at += static_cast<qpdf_offset_t>(n + gap);
    }
  }
  EXPECT_EQ(SourceFileInput::open(folder() / "missing").error(), "No such file or directory (os error 2)");
}

// The first number may be above 1, as gaps are allowed, but a number equal to the last one is
// already refused. This is why copy_all sorts the objects before it numbers and writes them.
TEST_F(PdfWriterTest, ObjectNumbersMustRise) {
  auto writer = PdfWriter::create(folder() / "out.pdf");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_raw_object(2, "1"));
  const auto again = writer->write_raw_object(2, "1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Object 2 is out of order.");
}

}  // namespace
}  // namespace vorlane::export_service
