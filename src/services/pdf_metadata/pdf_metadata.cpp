#include "services/pdf_metadata/pdf_metadata.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>

#include "base/text.h"
#include "services/export_service/pdf_assembly.h"
#include "services/export_service/source_file.h"
#include "services/export_service/stored_object_scan.h"

namespace vorlane::pdf_metadata {
namespace {

using export_service::normal_rotation;
using export_service::real_text_value;
using export_service::scan_stored_page;
using export_service::ScanAnswer;
using export_service::ScanEnd;
using export_service::ScannedPage;
using export_service::truncate_to_int64;
using export_service::usable_size;

double real_value(QPDFObjectHandle object) { return real_text_value(object.getRealValue()); }

// References are followed, as readers follow them.
double number_value(QPDFObjectHandle object) {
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

// The size a dictionary's own /MediaBox gives, when it is usable: the box and
// its elements may be references, and its corners come in either order.
std::optional<std::pair<double, double>> box_size(QPDFObjectHandle dictionary) {
  QPDFObjectHandle box = dictionary.getKey("/MediaBox");
  if (!box.isArray() || box.getArrayNItems() < 4) return std::nullopt;
  return usable_size(number_value(box.getArrayItem(0)), number_value(box.getArrayItem(1)),
                     number_value(box.getArrayItem(2)), number_value(box.getArrayItem(3)));
}

// A reference is followed, as the export follows it when it turns the page.
std::int64_t rotation_value(QPDFObjectHandle rotate) {
  std::int64_t r = 0;
  if (rotate.isInteger()) r = rotate.getIntValue();
  else if (rotate.isReal()) r = truncate_to_int64(real_value(rotate));
  return normal_rotation(r);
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

// The first answer `find` gives up the /Parent chain from `parent`, the page
// itself being level 0; ancestors are looked up by id.
template <typename Find>
auto first_among_ancestors(QPDF& pdf, std::optional<QPDFObjGen> parent, Find find)
    -> decltype(find(QPDFObjectHandle())) {
  for (int level = 1; level < kMaxTreeLevels && parent; ++level) {
    const auto dictionary = dictionary_at(pdf, *parent);
    if (!dictionary) return std::nullopt;
    if (auto found = find(*dictionary)) return found;
    parent = parent_of(*dictionary);
  }
  return std::nullopt;
}

// The same over a road the tree walk already holds, when that road is the
// page's /Parent chain: no object is looked up again.
template <typename Find>
auto first_on_road(std::span<const QPDFObjectHandle> nodes, Find find) -> decltype(find(QPDFObjectHandle())) {
  const std::size_t levels = std::min<std::size_t>(kMaxTreeLevels, nodes.size() + 1);
  for (std::size_t level = 1; level < levels; ++level)
    if (auto found = find(nodes[nodes.size() - level])) return found;
  return std::nullopt;
}

struct OwnEntries {
  std::optional<std::pair<double, double>> size;
  std::optional<std::int64_t> rotation;
};

// A page's size and rotation: its own, else the first an ancestor has, else
// US Letter, as readers size a page with no usable box. `parent` gives the
// page's /Parent id, asked for only off the road.
template <typename Parent>
PageSize measure_page(QPDF& pdf, const OwnEntries& own, const export_service::PageRoad& road, Parent parent) {
  const auto up = [&](auto find) -> decltype(find(QPDFObjectHandle())) {
    return road.is_parent_chain ? first_on_road(road.nodes, find) : first_among_ancestors(pdf, parent(), find);
  };
  PageSize entry;
  if (const auto size = own.size ? own.size : up(box_size)) std::tie(entry.width, entry.height) = *size;
  entry.rotation = own.rotation ? *own.rotation : up(own_rotation).value_or(0);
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
    const auto offset = export_service::offset_after(entry->second.getOffset(), static_cast<std::uint64_t>(base));
    if (!offset || !object_starts_at(input, tokenizer, *offset, id)) continue;
    bool empty = false;
    return QPDFObjectHandle::parse(input, "stored object", tokenizer, empty, nullptr, &pdf);
  }
  return std::nullopt;
}

// Reads page dictionaries for the walk from the file's bytes, as the library
// would resolve them, but outside its object cache: a cached page keeps a few
// kilobytes of objects until the document is closed, and a long document's
// pages would fill memory that is fresh to the process, each page of it a
// fault. A leaf page in the plain form is scanned for its three entries
// alone; any other goes through the library's own parser. Anything the
// library would treat in its own way is left to it: an object stream's
// object, a header that is not the expected one, a stream, an unreadable
// object, and everything once the library has had to warn (it may have
// rebuilt its cross-reference table, and then resolves objects afresh).
//
// The export resolves every page through the library, which keeps what it
// resolved first: a page listed again is the page as first read, even when a
// rebuilt table would now give another object. So a kid read here once is
// read here again, from the table as it was, and never left to the library.
class StoredPageReader {
 public:
  StoredPageReader(QPDF& pdf, const std::shared_ptr<InputSource>& input)
      : pdf_(pdf), input_(input), warnings_(pdf.numWarnings()) {
    // Offsets count from the header, which is almost always at the start.
    usable_ = warnings_ == 0 && header_offset(*input) == 0;
    if (usable_) table_ = pdf.getXRefTable();
  }

  export_service::KidRead read(QPDFObjectHandle kid) {
    const QPDFObjGen id = kid.getObjGen();
    const bool read_before = read_here_.contains(id);
    if (!read_before && (!usable_ || pdf_.numWarnings() != warnings_)) {
      usable_ = false;
      return {};
    }
    export_service::KidRead answer = read_stored(id);
    if (!read_before && answer.index() != 0) read_here_.insert(id);
    return answer;
  }

  // The entries of the leaf that `read` last answered as scanned.
  const ScannedPage& scanned() const { return scanned_; }

 private:
  QPDF& pdf_;
  std::shared_ptr<InputSource> input_;
  std::size_t warnings_ = 0;
  bool usable_ = false;
  std::map<QPDFObjGen, QPDFXRefEntry> table_;
  std::unordered_set<QPDFObjGen, export_service::ObjGenHash> read_here_;
  std::string bytes_;
  ScannedPage scanned_;

  export_service::KidRead read_stored(QPDFObjGen id) {
    const auto entry = table_.find(id);
    if (entry == table_.end() || entry->second.getType() != 1) return {};
    try {
      if (scan(entry->second.getOffset(), id)) return export_service::ReadLeaf{scanned_.parent};
      QPDFTokenizer tokenizer;
      if (!object_starts_at(input_, tokenizer, entry->second.getOffset(), id)) return {};
      const std::size_t before = pdf_.numWarnings();
      bool empty = false;
      QPDFObjectHandle object = QPDFObjectHandle::parse(input_, "page", tokenizer, empty, nullptr, &pdf_);
      if (empty || !object.isDictionary() || pdf_.numWarnings() != before) return {};
      // A dictionary followed by stream data is a stream to the library.
      if (next_token_is(input_, tokenizer, QPDFTokenizer::tt_word, "stream")) return {};
      return object;
    } catch (const std::exception&) {
      return {};
    }
  }

  // Most page dictionaries fit the first read; a longer one gets one more.
  static constexpr std::size_t kFirstRead = 1024;
  static constexpr std::size_t kLongestPage = 65536;

  bool scan(qpdf_offset_t offset, QPDFObjGen id) {
    for (const std::size_t size : {kFirstRead, kLongestPage}) {
      bytes_.resize(size);
      input_->seek(offset, SEEK_SET);
      bytes_.resize(input_->read(bytes_.data(), size));
      const ScanAnswer answer = scan_stored_page(bytes_, id);
      if (answer.end == ScanEnd::kDone) {
        scanned_ = answer.page;
        return true;
      }
      if (answer.end == ScanEnd::kGiveUp || bytes_.size() < size) return false;
    }
    return false;
  }
};

Result<PdfMetadata> measure(QPDF& pdf, const std::shared_ptr<InputSource>& input, std::string_view name) {
  PdfMetadata out;
  try {
    StoredPageReader reader(pdf, input);
    const auto read = [&](QPDFObjectHandle kid) { return reader.read(kid); };
    export_service::visit_page_tree(pdf, read, [&](QPDFObjectHandle page, const export_service::PageRoad& road) {
      PageSize entry;
      try {
        if (page.isInitialized()) {
          entry = measure_page(pdf, {box_size(page), own_rotation(page)}, road, [&] { return parent_of(page); });
        } else {
          const ScannedPage& scanned = reader.scanned();
          entry = measure_page(pdf, {scanned.size, scanned.rotation}, road, [&] { return scanned.parent; });
        }
      } catch (const std::exception&) {
        entry = {};
      }
      out.pages.push_back(entry);
    });
  } catch (const std::exception& e) {
    // The export could not walk it either.
    return fail(export_service::damaged_pdf_failure(name, e.what()));
  }
  if (out.pages.empty()) return fail(export_service::damaged_pdf_failure(name, "its page tree gives no page"));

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

Result<PdfMetadata> measure_parsed(QPDF& pdf, const std::shared_ptr<InputSource>& input, std::string_view name) {
  try {
    return measure(pdf, input, name);
  } catch (const std::exception& e) {
    return fail(export_service::damaged_pdf_failure(name, e.what()));
  }
}

}  // namespace

// Both are opened as the export opens a source: a file that needs a password
// to open is told so here, not counted as pages nothing can draw or write.
Result<PdfMetadata> measure_pdf_bytes(const std::string& bytes, std::string_view name) {
  const auto input = std::make_shared<BufferInputSource>(std::string(name), bytes);
  QPDF pdf;
  VORLANE_TRY(export_service::parse_source_pdf(pdf, input, name));
  return measure_parsed(pdf, input, name);
}

Result<PdfMetadata> measure_pdf_file(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
  QPDF pdf;
  const auto input = VORLANE_TRY(export_service::open_source_pdf(pdf, path, max_bytes));
  return measure_parsed(pdf, input, export_service::source_file_name(path));
}

}  // namespace vorlane::pdf_metadata
