#include "services/pdf_metadata/pdf_metadata.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>

#include "base/text.h"
#include "services/export_service/pdf_assembly.h"
#include "services/export_service/source_file.h"

namespace vorlane::pdf_metadata {
namespace {

// qpdf keeps reals as their text; the stored value is a 32-bit float, which
// overflows to an infinity and underflows to 0.
double real_value(QPDFObjectHandle object) {
  std::string text = object.getRealValue();
  std::string_view view = text;
  if (view.starts_with('+')) view.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    std::from_chars(view.data(), view.data() + view.size(), wide);
    if (std::fabs(wide) < 1) return 0;
    return wide < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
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

// The size a dictionary's own /MediaBox gives, when it is usable.
std::optional<std::pair<double, double>> box_size(QPDFObjectHandle dictionary) {
  QPDFObjectHandle box = dictionary.getKey("/MediaBox");
  if (box.isIndirect() || !box.isArray() || box.getArrayNItems() < 4) return std::nullopt;
  const double width = number_value(box.getArrayItem(2)) - number_value(box.getArrayItem(0));
  const double height = number_value(box.getArrayItem(3)) - number_value(box.getArrayItem(1));
  // An infinite side is no size: it has no JSON number.
  if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) return std::pair{width, height};
  return std::nullopt;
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

// qpdf's hasKey hides a key whose value is null, but a stored null Rotate
// still ends the walk.
bool has_entry(QPDFObjectHandle dictionary, const char* key, QPDFObjectHandle& value) {
  value = dictionary.getKey(key);
  if (value.isIndirect() || !value.isNull()) return true;
  return dictionary.getDictAsMap().contains(key);
}

// A dictionary's own /Rotate, when it has one (a stored null counts).
std::optional<std::int64_t> own_rotation(QPDFObjectHandle dictionary) {
  QPDFObjectHandle rotate;
  if (has_entry(dictionary, "/Rotate", rotate)) return rotation_value(rotate);
  return std::nullopt;
}

// The first answer `find` gives up the page's /Parent chain. The walk starts
// at the page's own dictionary, which is what looking up the page's id gives;
// its ancestors are looked up by id.
template <typename Find>
auto first_up_the_tree(QPDF& pdf, QPDFObjectHandle page, Find find) -> decltype(find(page)) {
  std::optional<QPDFObjectHandle> dictionary = page;
  for (int level = 0; level < kMaxTreeLevels; ++level) {
    if (level > 0) {
      const auto parent = parent_of(*dictionary);
      if (!parent) return std::nullopt;
      dictionary = dictionary_at(pdf, *parent);
      if (!dictionary) return std::nullopt;
    }
    if (auto found = find(*dictionary)) return found;
  }
  return std::nullopt;
}

// The same two walks over a road the tree walk already holds, when that road
// is the page's /Parent chain: no object is looked up again.
PageSize measure_on_road(QPDFObjectHandle page, std::span<const QPDFObjectHandle> nodes) {
  PageSize entry;
  const std::size_t levels = std::min<std::size_t>(kMaxTreeLevels, nodes.size() + 1);
  const auto at_level = [&](std::size_t level) { return level == 0 ? page : nodes[nodes.size() - level]; };
  for (std::size_t level = 0; level < levels; ++level) {
    if (const auto size = box_size(at_level(level))) {
      std::tie(entry.width, entry.height) = *size;
      break;
    }
  }
  for (std::size_t level = 0; level < levels; ++level) {
    if (const auto rotation = own_rotation(at_level(level))) {
      entry.rotation = *rotation;
      break;
    }
  }
  return entry;
}

// A direct string value as UTF-8, invalid sequences replaced.
std::optional<std::string> text_entry(QPDFObjectHandle dictionary, const char* key) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (value.isIndirect() || !value.isString()) return std::nullopt;
  return text::to_valid_utf8(value.getStringValue());
}

// The offset of the file's header: qpdf counts cross-reference offsets from it.
qpdf_offset_t header_offset(InputSource& input) {
  std::string head(1024, '\0');
  input.seek(0, SEEK_SET);
  head.resize(input.read(head.data(), head.size()));
  const auto at = head.find("%PDF-");
  return at == std::string::npos ? 0 : static_cast<qpdf_offset_t>(at);
}

bool next_token_is(const std::shared_ptr<InputSource>& input, QPDFTokenizer& tokenizer, QPDFTokenizer::token_type_e type,
                   const std::string& value) {
  const auto token = tokenizer.readToken(input, "", true);
  return token.getType() == type && token.getValue() == value;
}

// Whether the object `id` begins at `offset` ("N G obj"); the tokenizer is
// left after its header.
bool object_starts_at(const std::shared_ptr<InputSource>& input, QPDFTokenizer& tokenizer, qpdf_offset_t offset,
                      QPDFObjGen id) {
  input->seek(offset, SEEK_SET);
  return next_token_is(input, tokenizer, QPDFTokenizer::tt_integer, std::to_string(id.getObj())) &&
         next_token_is(input, tokenizer, QPDFTokenizer::tt_integer, std::to_string(id.getGen())) &&
         next_token_is(input, tokenizer, QPDFTokenizer::tt_word, "obj");
}

// An encrypted file's strings come back decrypted (or scrambled, under a
// made-up key), so the object is parsed again from the file's own bytes with
// no decryption. An object inside an object stream is kept: its strings are
// not encrypted one by one, the whole stream is.
std::optional<QPDFObjectHandle> stored_object(QPDF& pdf, const std::shared_ptr<InputSource>& input,
                                              QPDFObjGen id, QPDFObjectHandle resolved) {
  const auto table = pdf.getXRefTable();
  const auto entry = table.find(id);
  if (entry == table.end()) return std::nullopt;
  if (entry->second.getType() == 2) return resolved;
  if (entry->second.getType() != 1) return std::nullopt;
  for (const qpdf_offset_t base : {qpdf_offset_t{0}, header_offset(*input)}) {
    QPDFTokenizer tokenizer;
    if (!object_starts_at(input, tokenizer, base + entry->second.getOffset(), id)) continue;
    bool empty = false;
    return QPDFObjectHandle::parse(input, "stored object", tokenizer, empty, nullptr, &pdf);
  }
  return std::nullopt;
}

// Reads page dictionaries for the walk from the file's bytes with the
// library's own parser, as it would resolve them, but outside its object
// cache: a cached page keeps a few kilobytes of objects until the document
// is closed, and a long document's pages would fill memory that is fresh to
// the process, each page of it a fault. Anything the library would treat in
// its own way is left to it: an object stream's object, a header that is not
// the expected one, a stream, an unreadable object, and everything once the
// library has had to warn (it may have rebuilt its cross-reference table).
class StoredPageReader {
 public:
  StoredPageReader(QPDF& pdf, const std::shared_ptr<InputSource>& input)
      : pdf_(pdf), input_(input), warnings_(pdf.numWarnings()) {
    // Offsets count from the header, which is almost always at the start.
    usable_ = warnings_ == 0 && header_offset(*input) == 0;
    if (usable_) table_ = pdf.getXRefTable();
  }

  std::optional<QPDFObjectHandle> read(QPDFObjectHandle kid) {
    if (!usable_ || pdf_.numWarnings() != warnings_) {
      usable_ = false;
      return std::nullopt;
    }
    const auto entry = table_.find(kid.getObjGen());
    if (entry == table_.end() || entry->second.getType() != 1) return std::nullopt;
    try {
      QPDFTokenizer tokenizer;
      if (!object_starts_at(input_, tokenizer, entry->second.getOffset(), kid.getObjGen())) return std::nullopt;
      bool empty = false;
      QPDFObjectHandle object = QPDFObjectHandle::parse(input_, "page", tokenizer, empty, nullptr, &pdf_);
      if (empty || !object.isDictionary() || pdf_.numWarnings() != warnings_) return std::nullopt;
      // A dictionary followed by stream data is a stream to the library.
      if (next_token_is(input_, tokenizer, QPDFTokenizer::tt_word, "stream")) return std::nullopt;
      return object;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

 private:
  QPDF& pdf_;
  std::shared_ptr<InputSource> input_;
  std::size_t warnings_ = 0;
  bool usable_ = false;
  std::map<QPDFObjGen, QPDFXRefEntry> table_;
};

PdfMetadata measure(QPDF& pdf, const std::shared_ptr<InputSource>& input) {
  PdfMetadata out;
  try {
    StoredPageReader reader(pdf, input);
    const auto read = [&](QPDFObjectHandle kid) { return reader.read(kid); };
    export_service::visit_page_tree(pdf, read, [&](QPDFObjectHandle page, const export_service::PageRoad& road) {
      PageSize entry;
      try {
        if (road.is_parent_chain) {
          entry = measure_on_road(page, road.nodes);
        } else {
          std::tie(entry.width, entry.height) = first_up_the_tree(pdf, page, box_size).value_or(std::pair{0.0, 0.0});
          entry.rotation = first_up_the_tree(pdf, page, own_rotation).value_or(0);
        }
      } catch (const std::exception&) {
        entry = {};
      }
      out.pages.push_back(entry);
    });
  } catch (const std::exception&) {
    // A page tree that cannot be walked has no pages.
    out.pages.clear();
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
      // Last: parsing moves the input under qpdf.
      auto stored = pdf.isEncrypted() ? stored_object(pdf, input, info.getObjGen(), info) : info;
      if (stored && stored->isDictionary()) {
        out.title = text_entry(*stored, "/Title");
        out.author = text_entry(*stored, "/Author");
      }
    }
  } catch (const std::exception&) {
    out.title.reset();
    out.author.reset();
  }
  return out;
}

using InputOpener = std::function<Result<std::shared_ptr<InputSource>>()>;

// Any key will do: only strings and streams are encrypted, and the page tree
// of a file without object streams is neither. 32 bytes suit every handler.
constexpr const char* kMadeUpKey = "0000000000000000000000000000000000000000000000000000000000000000";

Result<PdfMetadata> load_and_measure(const InputOpener& open_input) {
  try {
    {
      auto input = VORLANE_TRY(open_input());
      QPDF pdf;
      pdf.setSuppressWarnings(true);
      bool opened = false;
      try {
        pdf.processInputSource(input);
        opened = true;
      } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) throw;
      }
      if (opened) return measure(pdf, input);
    }
    // A user password: nothing is asked for or tried, the file is read as
    // stored by opening it with a key of our own instead.
    auto input = VORLANE_TRY(open_input());
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setPasswordIsHexKey(true);
    pdf.processInputSource(input, kMadeUpKey);
    return measure(pdf, input);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<PdfMetadata> measure_pdf_bytes(const std::string& bytes) {
  return load_and_measure([&]() -> Result<std::shared_ptr<InputSource>> {
    return std::make_shared<BufferInputSource>("memory", bytes);
  });
}

Result<PdfMetadata> measure_pdf_file(const std::filesystem::path& path) {
  return load_and_measure([&]() -> Result<std::shared_ptr<InputSource>> {
    return VORLANE_TRY(export_service::SourceFileInput::open(path));
  });
}

}  // namespace vorlane::pdf_metadata
