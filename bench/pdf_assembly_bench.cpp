// The PDF assembly over a generated corpus, driven by native_speed_bench.sh.
//   pdf_assembly_bench all TARGET SOURCE...
//     exports every page of every source, in order, turning 3 pages in 20;
//   pdf_assembly_bench page TARGET SOURCE INDEX
//     exports the one zero-based page INDEX of SOURCE;
//   pdf_assembly_bench inherit SOURCE TARGET
//     rewrites SOURCE with /MediaBox, /Resources and /Rotate moved from its
//     first page onto the page-tree node, so its pages inherit them.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "services/export_service/pdf_assembly.h"

namespace {

using vorlane::export_service::build_export_pdf;
using vorlane::export_service::count_pdf_pages;
using vorlane::export_service::ExportPageSpec;

int report(const vorlane::Result<std::filesystem::path>& claimed) {
  if (!claimed) {
    std::cerr << claimed.error() << "\n";
    return 1;
  }
  std::cout << claimed->native() << "\n";
  return 0;
}

int all(const char* target, std::vector<std::string> sources) {
  std::vector<ExportPageSpec> pages;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    auto count = count_pdf_pages(sources[s]);
    if (!count) {
      std::cerr << count.error() << "\n";
      return 1;
    }
    for (std::size_t p = 0; p < *count; ++p) {
      const std::int32_t rotation = pages.size() % 20 < 3 ? 90 : 0;
      pages.push_back({s, p, rotation});
    }
  }
  return report(build_export_pdf(sources, pages, target));
}

int inherit(const char* source, const char* target) {
  QPDF pdf;
  pdf.processFile(source);
  QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (const char* key : {"/MediaBox", "/Resources", "/Rotate"}) {
    QPDFObjectHandle value = pages.front().getObjectHandle().getKey(key);
    if (std::string(key) == "/Rotate") value = QPDFObjectHandle::newInteger(90);
    node.replaceKey(key, value);
    for (auto& page : pages) page.getObjectHandle().removeKey(key);
  }
  QPDFWriter writer(pdf, target);
  writer.write();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "all" && argc >= 4) return all(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "page" && argc == 5) {
      return report(build_export_pdf({argv[3]}, {{0, std::stoull(argv[4]), 0}}, argv[2]));
    }
    if (mode == "inherit" && argc == 4) return inherit(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: pdf_assembly_bench all TARGET SOURCE...\n"
               "       pdf_assembly_bench page TARGET SOURCE INDEX\n"
               "       pdf_assembly_bench inherit SOURCE TARGET\n";
  return 2;
}
