#include "services/pdf_metadata/pdf_metadata.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "base/text.h"
#include "services/export_service/source_file.h"

namespace vorlane::pdf_metadata {
namespace {

// qpdf keeps reals as their text; the stored value is a 32-bit float.
double real_value(QPDFObjectHandle object) {
  std::string text = object.getRealValue();
  std::string_view view = text;
  if (view.starts_with('+')) view.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc()) return 0;
  return static_cast<double>(value);
}

double number_value(QPDFObjectHandle object) {
  if (object.isIndirect()) return 0;
  if (object.isInteger()) return static_cast<double>(object.getIntValue());
  if (object.isReal()) return real_value(object);
  return 0;
}

// The object with `id`, when it is a dictionary.
std::optional<QPDFObjectHandle> dictionary_at(QPDF& pdf, QPDFObjGen id) {
  QPDFObjectHandle object = pdf.getObject(id);
  if (!object.isDictionary()) return std::nullopt;
  return object;
}

// The Parent's id when Parent is a reference.
std::optional<QPDFObjGen> parent_of(QPDFObjectHandle dictionary) {
  QPDFObjectHandle parent = dictionary.getKey("/Parent");
  if (!parent.isIndirect()) return std::nullopt;
  return parent.getObjGen();
}

std::pair<double, double> page_size(QPDF& pdf, QPDFObjGen id) {
  for (int level = 0; level < kMaxTreeLevels; ++level) {
    auto dictionary = dictionary_at(pdf, id);
    if (!dictionary) return {0, 0};
    QPDFObjectHandle box = dictionary->getKey("/MediaBox");
    if (!box.isIndirect() && box.isArray() && box.getArrayNItems() >= 4) {
      const double width = number_value(box.getArrayItem(2)) - number_value(box.getArrayItem(0));
      const double height = number_value(box.getArrayItem(3)) - number_value(box.getArrayItem(1));
      if (width > 0 && height > 0) return {width, height};
    }
    const auto parent = parent_of(*dictionary);
    if (!parent) return {0, 0};
    id = *parent;
  }
  return {0, 0};
}

std::int64_t truncate_to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t rotation_value(QPDFObjectHandle rotate) {
  std::int64_t r = 0;
  if (!rotate.isIndirect() && rotate.isInteger()) r = rotate.getIntValue();
  else if (!rotate.isIndirect() && rotate.isReal()) r = truncate_to_int64(real_value(rotate));
  r %= 360;
  return r < 0 ? r + 360 : r;
}

std::int64_t page_rotation(QPDF& pdf, QPDFObjGen id) {
  for (int level = 0; level < kMaxTreeLevels; ++level) {
    auto dictionary = dictionary_at(pdf, id);
    if (!dictionary) return 0;
    if (dictionary->hasKey("/Rotate")) return rotation_value(dictionary->getKey("/Rotate"));
    const auto parent = parent_of(*dictionary);
    if (!parent) return 0;
    id = *parent;
  }
  return 0;
}

// A direct string value as UTF-8, invalid sequences replaced.
std::optional<std::string> text_entry(QPDFObjectHandle dictionary, const char* key) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (value.isIndirect() || !value.isString()) return std::nullopt;
  return text::to_valid_utf8(value.getStringValue());
}

PdfMetadata measure(QPDF& pdf) {
  PdfMetadata out;
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = pdf.getAllPages();
  } catch (const std::exception&) {
    // A page tree that cannot be walked has no pages.
    pages.clear();
  }
  out.pages.reserve(pages.size());
  for (auto page : pages) {
    PageSize entry;
    try {
      const QPDFObjGen id = page.getObjGen();
      std::tie(entry.width, entry.height) = page_size(pdf, id);
      entry.rotation = page_rotation(pdf, id);
    } catch (const std::exception&) {
      entry = {};
    }
    out.pages.push_back(entry);
  }

  QPDFObjectHandle trailer = pdf.getTrailer();
  try {
    QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
    out.is_encrypted = encrypt.isIndirect() && encrypt.isDictionary();
  } catch (const std::exception&) {
    out.is_encrypted = false;
  }
  try {
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isIndirect() && info.isDictionary()) {
      out.title = text_entry(info, "/Title");
      out.author = text_entry(info, "/Author");
    }
  } catch (const std::exception&) {
    out.title.reset();
    out.author.reset();
  }
  return out;
}

Result<PdfMetadata> load_and_measure(const std::shared_ptr<InputSource>& input) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processInputSource(input);
    return measure(pdf);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<PdfMetadata> measure_pdf_bytes(const std::string& bytes) {
  return load_and_measure(std::make_shared<BufferInputSource>("memory", bytes));
}

Result<PdfMetadata> measure_pdf_file(const std::filesystem::path& path) {
  auto input = VORLANE_TRY(export_service::SourceFileInput::open(path));
  return load_and_measure(input);
}

}  // namespace vorlane::pdf_metadata
