// Source metadata over generated PDFs, driven by native_speed_bench.sh.
//   pdf_metadata_bench make PAGES TARGET SEED [IMAGE_SIDE]
//     writes a PDF of PAGES pages of a line of text each, Letter and A4 by
//     turns, every fifth turned; odd seeds put the objects in object streams;
//     with IMAGE_SIDE each page also shows an unfiltered RGB picture of that
//     many pixels square, of bytes that do not compress;
//   pdf_metadata_bench measure SOURCE...
//     registers the sources and asks for their metadata as the interface
//     does, at most 256 ids per call, and prints the pages counted;
//   pdf_metadata_bench dump FILE...
//     prints each file's record, or its failure, one line a page, to compare
//     what two builds answer over a corpus.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands/source_records.h"
#include "commands/sources.h"
#include "services/pdf_metadata/pdf_metadata.h"

namespace {

using namespace vorlane;

int make(int pages, const char* target, int seed, int image_side) {
  std::uint64_t noise = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(seed);
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFPageDocumentHelper helper(pdf);
  for (int p = 0; p < pages; ++p) {
    const bool letter = p % 2 == 0;
    const std::string text = "BT /F1 12 Tf 72 720 Td (Document " + std::to_string(seed) + " page " +
                             std::to_string(p + 1) + ") Tj ET";
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        std::string("<< /Type /Page /MediaBox ") + (letter ? "[0 0 612 792]" : "[0 0 595.276 841.89]") +
        (p % 5 == 4 ? " /Rotate 90" : "") + " >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Resources", resources);
    std::string content = text;
    if (image_side > 0) {
      std::string data(static_cast<std::size_t>(image_side) * static_cast<std::size_t>(image_side) * 3, '\0');
      for (std::size_t i = 0; i < data.size(); ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        data[i] = static_cast<char>(noise);
      }
      QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, data);
      image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(image_side));
      image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(image_side));
      image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
      resources.getKey("/XObject").replaceKey("/Im0", image);
      content += " q 300 0 0 300 72 300 cm /Im0 Do Q";
    }
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    helper.addPage(QPDFPageObjectHelper(page), false);
  }
  pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                           "<< /Title (Benchmark " + std::to_string(seed) + ") /Author (Vorlane) >>")));
  QPDFWriter writer(pdf, target);
  writer.setStaticID(true);
  writer.setCompressStreams(image_side == 0);
  if (seed % 2) writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  return 0;
}

int measure(const std::vector<std::string>& sources) {
  AppState state(nullptr);
  std::vector<std::string> ids;
  for (const auto& source : sources) {
    auto record = commands::register_source(state, source);
    if (!record) {
      std::cerr << record.error() << "\n";
      return 1;
    }
    ids.push_back(record->source_id);
  }
  std::size_t pages = 0;
  for (std::size_t at = 0; at < ids.size(); at += commands::kMaxMetadataSources) {
    const auto end = std::min(ids.size(), at + commands::kMaxMetadataSources);
    auto answer = commands::get_sources_metadata(state, {ids.begin() + static_cast<std::ptrdiff_t>(at),
                                                         ids.begin() + static_cast<std::ptrdiff_t>(end)});
    if (!answer) {
      std::cerr << answer.error() << "\n";
      return 1;
    }
    for (const auto& record : *answer) pages += record["page_count"].get<std::size_t>();
  }
  std::cout << sources.size() << " sources, " << pages << " pages\n";
  return 0;
}

int dump(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    std::cout << "== " << file << "\n";
    const auto pdf = pdf_metadata::measure_pdf_file(file);
    if (!pdf) {
      std::cout << "error " << pdf.error() << "\n";
      continue;
    }
    std::cout << "encrypted " << pdf->is_encrypted << " title " << pdf->title.value_or("-") << " author "
              << pdf->author.value_or("-") << "\n";
    std::cout.precision(17);
    for (const auto& page : pdf->pages) std::cout << page.width << " " << page.height << " " << page.rotation << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && (argc == 5 || argc == 6))
      return make(std::stoi(argv[2]), argv[3], std::stoi(argv[4]), argc == 6 ? std::stoi(argv[5]) : 0);
    if (mode == "measure" && argc >= 3) return measure(std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "dump" && argc >= 3) return dump(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: pdf_metadata_bench make PAGES TARGET SEED [IMAGE_SIDE]\n"
               "       pdf_metadata_bench measure SOURCE...\n"
               "       pdf_metadata_bench dump FILE...\n";
  return 2;
}
