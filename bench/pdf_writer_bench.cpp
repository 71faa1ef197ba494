// The PDF writer over a large corpus, driven by native_speed_bench.sh.
//   pdf_writer_bench generate FILE LARGE_COUNT LARGE_BYTES SMALL_COUNT SMALL_BYTES
//     writes a one-page source PDF whose streams hold that much random data;
//   pdf_writer_bench copy SOURCE TARGET
//     copies every object of SOURCE into TARGET through the writer, as the
//     assembly does, and prints the claimed path.
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "services/export_service/pdf_writer.h"
#include "services/export_service/source_file.h"

namespace {

using vorlane::export_service::ObjectNumberMap;
using vorlane::export_service::PdfWriter;
using vorlane::export_service::SourceFileInput;

// Cheap bytes that do not compress, so no file system can make them cost nothing.
class Noise {
 public:
  // Writes eight bytes per step from one 64-bit word, lowest byte first. The inner bound cuts the
  // last word short: for a size of 10 the first word gives 8 bytes and the second gives 2. The
  // state carries on between calls, so one stream does not repeat the one before it.
  void fill(std::string& out, std::size_t size) {
    out.resize(size);
    for (std::size_t i = 0; i < size; i += 8) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(state_ >> (8 * k));
    }
  }

 private:
  // Must not be zero: shifts and xors of zero stay zero, and the output would be nothing but zero
  // bytes. The fixed start makes equal arguments give equal files.
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

int generate(const char* file, std::size_t large_count, std::size_t large_bytes, std::size_t small_count,
             std::size_t small_bytes) {
  std::ofstream out(file, std::ios::binary);
  // Counts the bytes sent through put. Text written to the stream any other way would shift the
  // offsets recorded for the xref table.
  std::uint64_t at = 0;
  std::vector<std::uint64_t> offsets;
  const auto put = [&](const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    at += text.size();
  };
  // Takes the offset before the header is written, so it points at the object number. The count
  // after the push is that number, starting at 1. Objects 1 to 4 refer to each other by literal
  // numbers, so their order is fixed.
  const auto begin = [&] {
    offsets.push_back(at);
    put(std::to_string(offsets.size()) + " 0 obj\n");
  };
  put("%PDF-1.4\n");
  begin();
  put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin();
  put("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  begin();
  put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>\nendobj\n");
  begin();
  // The length is the 17 characters of the drawing line plus its newline.
  put("<< /Length 18 >>\nstream\n0 0 m 100 100 l S\nendstream\nendobj\n");
  Noise noise;
  std::string data;
  // No page or other object refers to these streams, so a copy that followed references from the
  // root would miss them.
  for (std::size_t i = 0; i < large_count + small_count; ++i) {
    noise.fill(data, i < large_count ? large_bytes : small_bytes);
    begin();
    put("<< /Length " + std::to_string(data.size()) + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
  }
  const std::uint64_t xref_at = at;
  // One more than the objects written, because entry 0 heads the free list: 4 fixed objects and 2
  // streams give 7.
  put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (std::uint64_t offset : offsets) {
    // An xref entry has a fixed 20 bytes, since readers find it by multiplying: 10 digits, a
    // space, 5 digits, a space, the letter, a space and the newline. The 21st byte holds the
    // terminator.
    char line[21];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    put(line);
  }
  put("trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
      std::to_string(xref_at) + "\n%%EOF\n");
  // Closing flushes what is still buffered, so the test below also sees a write that fails this
  // late, as well as a failed open.
  out.close();
  return out ? 0 : 1;
}

int copy(const char* source_file, const char* target) {
  const auto started = std::chrono::steady_clock::now();
  auto input = SourceFileInput::open(source_file);
  if (!input) {
    std::cerr << input.error() << "\n";
    return 1;
  }
  QPDF source;
  source.processInputSource(*input);
  auto objects = source.getAllObjects();
  std::sort(objects.begin(), objects.end(),
            [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
  ObjectNumberMap map;
  int number = 0;
  // Numbers run from 1 without gaps: objects 3, 7 and 9 become 1, 2 and 3. The map is filled
  // before the first write because an object may refer to one that is written later.
  for (auto& object : objects) map.emplace(object.getObjGen(), ++number);
  const auto parsed = std::chrono::steady_clock::now();
  auto writer = PdfWriter::create(target);
  if (!writer) {
    std::cerr << writer.error() << "\n";
    return 1;
  }
  for (auto& object : objects) {
    if (auto written = writer->write_object(map.at(object.getObjGen()), object, map); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
  }
  // The root is passed by its new number. If it were not among the listed objects, at() would
  // throw and main would report it.
  if (auto finished = writer->finish({.root = map.at(source.getRoot().getObjGen())}); !finished) {
    std::cerr << finished.error() << "\n";
    return 1;
  }
  auto claimed = writer->claim();
  if (!claimed) {
    std::cerr << claimed.error() << "\n";
    return 1;
  }
  const auto written = std::chrono::steady_clock::now();
  const auto ms = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
  // Reading the object table is the assembly's cost; the rest is the writer's.
  std::cerr << "parse " << ms(parsed - started) << " ms, write " << ms(written - parsed) << " ms\n";
  // In this mode standard output carries just the path, so a script can capture it; timings and
  // errors go to standard error.
  std::cout << claimed->native() << "\n";
  return 0;
}

}  // namespace

// Returns 1 for a failed run, including a count that stoull cannot read, and 2 for a wrong mode or
// number of arguments.
int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 7) {
      return generate(argv[2], std::stoull(argv[3]), std::stoull(argv[4]), std::stoull(argv[5]), std::stoull(argv[6]));
    }
    if (mode == "copy" && argc == 4) return copy(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: pdf_writer_bench generate FILE LARGE_COUNT LARGE_BYTES SMALL_COUNT SMALL_BYTES\n"
               "       pdf_writer_bench copy SOURCE TARGET\n";
  return 2;
}
