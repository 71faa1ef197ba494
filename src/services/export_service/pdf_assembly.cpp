#include "services/export_service/pdf_assembly.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "services/export_service/carried_catalog.h"
#include "services/export_service/source_file.h"
#include "services/export_service/stored_object_scan.h"

namespace vorlane::export_service {
namespace {

// Far deeper than any real page tree, and it keeps a damaged one from running away.
constexpr std::size_t kMaxTreeDepth = 512;
// Sources parsed at once ahead of the page list (eight measured no faster).
constexpr std::size_t kParseAhead = 4;

constexpr std::array<const char*, 4> kInherited = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

bool has_type(QPDFObjectHandle dictionary, const char* type) {
  return dictionary.isDictionary() && dictionary.getKey("/Type").isNameAndEquals(type);
}

// The object kinds a copy never carries: the source's own file structure.
bool is_file_structure(QPDFObjectHandle object) {
  QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
  return has_type(dictionary, "/XRef") || has_type(dictionary, "/ObjStm") || has_type(dictionary, "/Linearized");
}

}  // namespace

struct LoadedSource {
  std::unique_ptr<QPDF> pdf;
  std::shared_ptr<SourceFileInput> input;
  PageTree tree;
  ObjectSet page_ids;
  QPDFObjectHandle parent;  // the stand-in every exported page's /Parent names
  // Taken when a stream's stored data is first looked for.
  std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> table;
  bool header_at_start = false;
  // The root fields the source's form lists, read when a first output looks for fields.
  std::optional<ObjectSet> form_fields;
};

namespace {

// What one output takes of one loaded source.
struct Selection {
  LoadedSource* source = nullptr;
  ObjectSet exported;
  std::vector<QPDFObjectHandle> exported_pages;  // first listing order
  QPDFObjectHandle info;                          // set on the source that gives /Info
  ObjectSet kept;
  CarriedFields fields;   // the form fields above the exported widgets, all kept
  bool gathered = false;  // kept holds what the pages (and info, when set) reach
};

Result<LoadedSource> load_source(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail("Source file not found: " + path);
  LoadedSource source;
  source.pdf = std::make_unique<QPDF>();
  // Opening decrypts with the empty user password; a file that needs another
  // one, or cannot be read or parsed, fails naming the file.
  source.input = VORLANE_TRY(open_source_pdf(*source.pdf, path));
  source.tree = VORLANE_TRY(walk_source_pages(*source.pdf, source_file_name(path)));
  for (auto& page : source.tree.pages) source.page_ids.insert(page.getObjGen());
  return source;
}


// The library's hasKey hides a stored null, but a null /Rotate is the page's
// own, no turn, as the metadata and the page's reader take it: it becomes 0.
bool keeps_null_rotation(QPDFObjectHandle page, const char* key) {
  if (std::string_view(key) != "/Rotate" || !page.getDictAsMap().contains(key)) return false;
  page.replaceKey(key, QPDFObjectHandle::newInteger(0));
  return true;
}

// Gives the page each inherited attribute it lacks from its nearest ancestor.
void carry_down(QPDFObjectHandle page) {
  for (const char* key : kInherited) {
    if (page.hasKey(key) || keeps_null_rotation(page, key)) continue;
    ObjectSet seen;
    QPDFObjectHandle node = page.getKey("/Parent");
    for (std::size_t depth = 0; depth < kMaxTreeDepth && node.isIndirect() && node.isDictionary() &&
                                seen.insert(node.getObjGen()).second;
         ++depth) {
      if (node.hasKey(key)) {
        page.replaceKey(key, node.getKey(key));
        break;
      }
      node = node.getKey("/Parent");
    }
  }
}

std::int32_t rotation_value(QPDFObjectHandle rotate) {
  if (rotate.isInteger()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(rotate.getIntValue()));
  if (rotate.isReal()) {
    const double value = std::trunc(rotate.getNumericValue());
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }
  return 0;
}

bool is_page_or_node(const LoadedSource& source, QPDFObjectHandle object) {
  const QPDFObjGen id = object.getObjGen();
  return source.page_ids.contains(id) || source.tree.nodes.contains(id) || has_type(object, "/Page") ||
         has_type(object, "/Pages");
}

// The root fields that the source's form lists; none without a form.
const ObjectSet& listed_fields(LoadedSource& source) {
  if (source.form_fields) return *source.form_fields;
  source.form_fields.emplace();
  QPDFObjectHandle form = source.pdf->getRoot().getKey("/AcroForm");
  QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
  if (fields.isArray()) {
    for (auto& field : fields.getArrayAsVector()) {
      if (field.isIndirect()) source.form_fields->insert(field.getObjGen());
    }
  }
  return *source.form_fields;
}

// The fields above the exported pages' widgets, where the chain of /Parent
// ends at a field the source's form lists: a reader draws such a widget from
// its field and the form's defaults. Signature fields are left out, as a
// signature does not hold in another file. Each field found goes to `keep`.
void find_fields(Selection& selection, const std::function<void(QPDFObjectHandle)>& keep) {
  LoadedSource& source = *selection.source;
  const ObjectSet& listed = listed_fields(source);
  if (listed.empty()) return;
  CarriedFields& fields = selection.fields;
  ObjectSet roots;
  for (auto& page : selection.exported_pages) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (auto& widget : annots.getArrayAsVector()) {
      if (!widget.isIndirect() || !widget.isDictionary() || !widget.getKey("/Subtype").isNameAndEquals("/Widget") ||
          !selection.kept.contains(widget.getObjGen())) {
        continue;
      }
      std::vector<QPDFObjectHandle> chain{widget};
      ObjectSet seen{widget.getObjGen()};
      for (QPDFObjectHandle up = widget.getKey("/Parent"); chain.size() < kMaxTreeDepth && up.isIndirect() &&
                                                          up.isDictionary() && !is_page_or_node(source, up) &&
                                                          seen.insert(up.getObjGen()).second;
           up = up.getKey("/Parent")) {
        chain.push_back(up);
      }
      if (!listed.contains(chain.back().getObjGen())) continue;
      const auto typed = std::find_if(chain.begin(), chain.end(), [](auto& field) { return field.hasKey("/FT"); });
      if (typed != chain.end() && typed->getKey("/FT").isNameAndEquals("/Sig")) continue;
      for (auto& field : chain) {
        if (fields.members.insert(field.getObjGen()).second) keep(field);
      }
      if (roots.insert(chain.back().getObjGen()).second) fields.roots.push_back(chain.back());
    }
  }
}

// What one source keeps: everything its exported pages and /Info reach,
// except through /Parent, into the page tree, to pages not exported, to
// objects the file lacks, or to its own file structure; and the form fields
// above the exported widgets (but not their other kids) with the form's
// default resources. Without `from_pages` it adds what /Info reaches to what
// the pages were found to reach; the set is the same either way, as nothing
// in it depends on the order of the walk.
void gather_kept(Selection& source, bool from_pages = true) {
  std::vector<QPDFObjectHandle> pending;
  const PageTree& tree = source.source->tree;
  const auto reach = [&](QPDFObjectHandle object) {
    const QPDFObjGen id = object.getObjGen();
    if (source.kept.contains(id) || tree.nodes.contains(id)) return;
    if (!source.exported.contains(id)) {
      if (source.source->page_ids.contains(id) || object.isNull() || has_type(object, "/Page") || has_type(object, "/Pages") ||
          is_file_structure(object)) {
        return;
      }
    }
    source.kept.insert(id);
    pending.push_back(object);
  };
  const auto visit = [&](auto& self, QPDFObjectHandle value) -> void {
    if (value.isIndirect()) {
      reach(value);
    } else if (value.isArray()) {
      for (auto& item : value.getArrayAsVector()) self(self, item);
    } else if (value.isDictionary()) {
      for (auto& [key, item] : value.getDictAsMap()) {
        if (key != "/Parent") self(self, item);
      }
    }
  };
  const auto drain = [&] {
    while (!pending.empty()) {
      QPDFObjectHandle object = pending.back();
      pending.pop_back();
      if (object.isStream()) {
        for (auto& [key, item] : object.getDict().getDictAsMap()) {
          // The writer gives every stream its own /Length.
          if (key != "/Parent" && key != "/Length") visit(visit, item);
        }
      } else if (object.isArray()) {
        for (auto& item : object.getArrayAsVector()) visit(visit, item);
      } else if (object.isDictionary()) {
        for (auto& [key, item] : object.getDictAsMap()) {
          // A carried field's other kids sit on pages not exported.
          if (key == "/Parent" || (key == "/Kids" && source.fields.members.contains(object.getObjGen()))) continue;
          visit(visit, item);
        }
      }
    }
  };
  if (from_pages) {
    source.fields = {};
    for (auto& page : source.exported_pages) reach(page);
  }
  if (source.info.isInitialized()) visit(visit, source.info);
  drain();
  if (!from_pages) return;
  find_fields(source, [&](QPDFObjectHandle field) {
    if (source.kept.insert(field.getObjGen()).second) pending.push_back(field);
  });
  if (source.fields.roots.empty()) return;
  visit(visit, source.source->pdf->getRoot().getKey("/AcroForm").getKey("/DR"));
  drain();
}

// Where a stream's data sits in its source file, when the library reads the
// file as stored: not encrypted (it would decrypt), nothing repaired (no
// warning), the header at the start (offsets count from it), the object where
// the table says, and its data followed by endstream where its /Length says.
std::optional<StoredStreamData> stored_data(LoadedSource& source, QPDFObjectHandle stream) {
  QPDF& pdf = *source.pdf;
  if (!source.input || stream.getOwningQPDF() != &pdf || pdf.isEncrypted() || pdf.numWarnings() != 0) {
    return std::nullopt;
  }
  try {
    if (!source.table) {
      source.table = pdf.getXRefTable();
      char head[5];
      source.header_at_start = source.input->read_at(0, head, sizeof head) == sizeof head &&
                               std::string_view(head, sizeof head) == "%PDF-";
    }
    const auto entry = source.table->find(stream.getObjGen());
    if (!source.header_at_start || entry == source.table->end() || entry->second.getType() != 1) return std::nullopt;
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    if (!length.isInteger() || length.getIntValue() < 0) return std::nullopt;
    const auto data_length = static_cast<std::uint64_t>(length.getIntValue());
    const qpdf_offset_t offset = entry->second.getOffset();
    std::string bytes;
    // A stream's dictionary almost always fits the first read.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{65536}}) {
      bytes.resize(size);
      bytes.resize(source.input->read_at(offset, bytes.data(), size));
      const StreamStart start = scan_stream_start(bytes, stream.getObjGen());
      if (start.end == ScanEnd::kDone) {
        // The /Length is the file's word and may be anything.
        const auto data_at = offset_after(offset, start.data_at);
        const auto data_end = data_at ? offset_after(*data_at, data_length) : std::nullopt;
        if (!data_end) return std::nullopt;
        char after[16];
        const std::size_t got = source.input->read_at(*data_end, after, sizeof after);
        if (!is_stream_end(std::string_view(after, got))) return std::nullopt;
        return StoredStreamData{source.input->fd(), static_cast<std::uint64_t>(*data_at), data_length};
      }
      if (start.end == ScanEnd::kGiveUp || bytes.size() < size) return std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Runs `work(at)` for every `at` below `count`, a few at once.
template <typename Work>
void run_a_few_at_once(std::size_t count, const Work& work) {
  std::atomic<std::size_t> next = 0;
  const auto take = [&] {
    for (std::size_t at = next++; at < count; at = next++) work(at);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < std::min(count, kParseAhead); ++i) helpers.emplace_back(take);
  take();
}

// Gathers every selection's objects, a few selections at once: each touches
// only its own source. A failure is told for the first selection that failed.
void gather_all_kept(std::vector<Selection>& selections) {
  std::vector<std::exception_ptr> failures(selections.size());
  run_a_few_at_once(selections.size(), [&](std::size_t at) {
    if (selections[at].gathered) return;
    try {
      gather_kept(selections[at]);
    } catch (...) {
      failures[at] = std::current_exception();
    }
  });
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

Result<std::size_t> count_pdf_pages(const std::filesystem::path& path) {
  auto source = VORLANE_TRY(load_source(path.native()));
  return source.tree.pages.size();
}

std::int32_t add_rotation(QPDFObjectHandle current, std::int32_t added) {
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(rotation_value(current)) +
                                             static_cast<std::uint32_t>(added));
  const std::int32_t remainder = sum % 360;
  return remainder < 0 ? remainder + 360 : remainder;
}

namespace {

// What a page's /Rotate was before a listing turned it: absent, or its value.
using RotateBefore = std::optional<QPDFObjectHandle>;

// Adds one listed page to its source's selection: inherited attributes carried
// down and the rotation added, on the source's own page object.
Result<RotateBefore> select_page(Selection& selection, const ExportPageSpec& spec) {
  LoadedSource& source = *selection.source;
  if (spec.page_index >= source.tree.pages.size()) {
    return fail("page index " + std::to_string(spec.page_index) + " out of range");
  }
  QPDFObjectHandle page = source.tree.pages[static_cast<std::size_t>(spec.page_index)];
  // The walk takes any dictionary without /Kids for a page; readers want it typed.
  if (!has_type(page, "/Page")) page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  carry_down(page);
  RotateBefore before = page.hasKey("/Rotate") ? RotateBefore(page.getKey("/Rotate")) : std::nullopt;
  if (spec.rotation != 0) {
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(add_rotation(page.getKey("/Rotate"), spec.rotation)));
  }
  if (selection.exported.insert(page.getObjGen()).second) selection.exported_pages.push_back(page);
  return before;
}

// The first selection whose source has an /Info dictionary gives it.
void choose_info(std::vector<Selection>& selections) {
  for (auto& selection : selections) {
    QPDFObjectHandle info = selection.source->pdf->getTrailer().getKey("/Info");
    if (info.isDictionary()) {
      selection.info = info;
      return;
    }
  }
}


// A source as the single-PDF road takes it from its loader: parsed, its
// listed pages selected in page-list order, and what they reach gathered.
struct PreparedSource {
  std::unique_ptr<LoadedSource> source;
  Selection selection;
  std::size_t failed_at = std::numeric_limits<std::size_t>::max();  // page-list position of the first failure
  std::string failure;
  std::exception_ptr gather_failure;
};

// Loads and prepares the sources the page list names, in the order it first
// names them, on a few threads ahead of the caller; each answer waits until
// asked for, so errors still surface in page-list order. Each source is
// touched by one thread at a time: its loader, then the caller.
class SourceLoader {
 public:
  SourceLoader(const std::vector<std::string>& paths, const std::vector<ExportPageSpec>& pages)
      : paths_(paths), pages_(pages), listed_(paths.size()) {
    for (std::size_t at = 0; at < pages.size(); ++at) {
      const auto index = pages[at].source_index;
      if (index >= paths.size()) continue;
      if (listed_[index].empty()) order_.push_back(index);
      listed_[index].push_back(at);
    }
    slots_.resize(paths.size());
    const std::size_t threads = std::min(order_.size(), kParseAhead);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }

  ~SourceLoader() {
    stopped_ = true;
    workers_.clear();
  }

  Result<PreparedSource> take(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[index].has_value(); });
    return std::move(*slots_[index]);
  }

 private:
  Result<PreparedSource> prepare(std::size_t index) {
    PreparedSource prepared;
    prepared.source = std::make_unique<LoadedSource>(VORLANE_TRY(load_source(paths_[index])));
    prepared.selection.source = prepared.source.get();
    for (const std::size_t at : listed_[index]) {
      if (stopped_) return prepared;
      std::optional<std::string> failure;
      try {
        if (auto selected = select_page(prepared.selection, pages_[at]); !selected) failure = selected.error();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (failure) {
        prepared.failed_at = at;
        prepared.failure = std::move(*failure);
        return prepared;
      }
    }
    if (stopped_) return prepared;
    try {
      gather_kept(prepared.selection);
    } catch (...) {
      prepared.gather_failure = std::current_exception();
    }
    prepared.selection.gathered = true;
    return prepared;
  }

  void work() {
    for (std::size_t at = next_++; at < order_.size() && !stopped_; at = next_++) {
      const std::size_t index = order_[at];
      auto prepared = prepare(index);
      {
        std::lock_guard lock(mutex_);
        slots_[index] = std::move(prepared);
      }
      ready_.notify_all();
    }
  }

  const std::vector<std::string>& paths_;
  const std::vector<ExportPageSpec>& pages_;
  std::vector<std::vector<std::size_t>> listed_;  // each source's page-list positions
  std::vector<std::size_t> order_;
  std::vector<std::optional<Result<PreparedSource>>> slots_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<std::size_t> next_ = 0;
  std::atomic<bool> stopped_ = false;
  std::vector<std::jthread> workers_;
};

// Frees parsed sources on a thread of its own while the writing goes on:
// each frees every object it read, which takes about as long as writing a
// few of them.
class Releaser {
 public:
  Releaser() : worker_([this] { work(); }) {}
  ~Releaser() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    more_.notify_one();
  }

  void release(std::unique_ptr<QPDF> pdf) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(pdf));
    }
    more_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto pdf = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      pdf.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::unique_ptr<QPDF>> queue_;
  bool done_ = false;
  std::jthread worker_;  // last, so it is joined before the rest goes
};

struct Kid {
  std::size_t selection;
  QPDFObjGen id;
};

// Writes the selections (in the order the page list first named their
// sources) and a flat page tree of `kids`, and ends the file unclaimed. A
// composed /Info goes in as an object of its own after the catalog.
Result<PdfWriter> write_selections_unclaimed(std::vector<Selection>& selections, const std::vector<Kid>& kids,
                                             const std::filesystem::path& output, const FileSystem& fs,
                                             const std::string* composed_info,
                                             const std::function<void(Selection&)>& written = {}) {
  // Numbers run within what is kept: by source number in each source,
  // sources in the order the page list first names them.
  gather_all_kept(selections);
  std::vector<ObjectNumberMap> maps(selections.size());
  int highest = 0;
  for (std::size_t at = 0; at < selections.size(); ++at) {
    Selection& selection = selections[at];
    std::vector<QPDFObjGen> ids(selection.kept.begin(), selection.kept.end());
    std::sort(ids.begin(), ids.end());
    maps[at].reserve(ids.size() + 1);
    for (const auto& id : ids) maps[at].emplace(id, ++highest);
  }
  const int pages_number = highest + 1;
  const int catalog_number = highest + 2;
  std::vector<CatalogShare> shares;
  shares.reserve(selections.size());
  for (std::size_t at = 0; at < selections.size(); ++at) {
    Selection& selection = selections[at];
    shares.push_back({.catalog = selection.source->pdf->getRoot(),
                      .kept = &selection.kept,
                      .map = &maps[at],
                      .fields = &selection.fields});
  }
  const CarriedCatalog carried = VORLANE_TRY(carry_catalog(shares));

  auto writer = VORLANE_TRY(PdfWriter::create(output, fs));
  PdfTrailer trailer{.root = catalog_number};
  for (std::size_t at = 0; at < selections.size(); ++at) {
    Selection& selection = selections[at];
    LoadedSource& source = *selection.source;
    auto& map = maps[at];
    // Every exported page's /Parent becomes the new pages node, through a
    // stand-in object the map sends there.
    if (!source.parent.isInitialized()) {
      source.parent = source.pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    }
    map.emplace(source.parent.getObjGen(), pages_number);
    for (auto& page : selection.exported_pages) page.replaceKey("/Parent", source.parent);
    std::vector<std::pair<int, QPDFObjGen>> numbered;
    numbered.reserve(selection.kept.size());
    for (const auto& id : selection.kept) numbered.emplace_back(map.at(id), id);
    std::sort(numbered.begin(), numbered.end());
    const StoredDataLocator stored = [&source](QPDFObjectHandle stream) { return stored_data(source, stream); };
    const ReplacedObjects& replaced = carried.replaced[at];
    for (const auto& [number, id] : numbered) {
      const auto instead = replaced.find(id);
      VORLANE_TRY(writer.write_object(number, instead == replaced.end() ? source.pdf->getObject(id) : instead->second,
                                      map, stored));
    }
    if (selection.info.isInitialized()) trailer.info = VORLANE_TRY(serialize_remapped(selection.info, map));
    if (written) written(selection);
  }

  std::string kids_text;
  for (const auto& kid : kids) kids_text += ' ' + std::to_string(maps[kid.selection].at(kid.id)) + " 0 R";
  VORLANE_TRY(writer.write_raw_object(pages_number, "<< /Type /Pages /Kids [" + kids_text + " ] /Count " +
                                                        std::to_string(kids.size()) + " >>"));
  VORLANE_TRY(writer.write_raw_object(catalog_number, "<< /Type /Catalog /Pages " + std::to_string(pages_number) +
                                                          " 0 R" + carried.entries + " >>"));
  if (composed_info) {
    const int info_number = catalog_number + 1;
    VORLANE_TRY(writer.write_raw_object(info_number, *composed_info));
    trailer.info = std::to_string(info_number) + " 0 R";
  }
  VORLANE_TRY(writer.finish(trailer));
  return writer;
}

Result<std::filesystem::path> write_selections(std::vector<Selection>& selections, const std::vector<Kid>& kids,
                                               const std::filesystem::path& output, const FileSystem& fs,
                                               unsigned first_candidate,
                                               const std::function<void(Selection&)>& written = {}) {
  auto writer = VORLANE_TRY(write_selections_unclaimed(selections, kids, output, fs, nullptr, written));
  return writer.claim(first_candidate);
}

}  // namespace

Result<std::filesystem::path> build_export_pdf(const std::vector<std::string>& source_paths,
                                               const std::vector<ExportPageSpec>& pages,
                                               const std::filesystem::path& output, const FileSystem& fs,
                                               unsigned first_candidate) {
  if (pages.empty()) return fail("No pages selected");
  try {
    SourceLoader loader(source_paths, pages);
    std::vector<std::unique_ptr<LoadedSource>> loaded;
    std::unordered_map<std::size_t, std::size_t> selection_of;
    std::vector<Selection> selections;
    std::vector<std::pair<std::size_t, std::string>> page_failures;
    std::vector<std::exception_ptr> gather_failures;
    std::vector<Kid> kids;
    kids.reserve(pages.size());

    for (std::size_t at = 0; at < pages.size(); ++at) {
      const auto& spec = pages[at];
      if (spec.source_index >= source_paths.size()) {
        return fail("source_index " + std::to_string(spec.source_index) + " out of range");
      }
      const auto index = static_cast<std::size_t>(spec.source_index);
      auto found = selection_of.find(index);
      if (found == selection_of.end()) {
        auto prepared = VORLANE_TRY(loader.take(index));
        loaded.push_back(std::move(prepared.source));
        found = selection_of.emplace(index, selections.size()).first;
        selections.push_back(std::move(prepared.selection));
        page_failures.emplace_back(prepared.failed_at, std::move(prepared.failure));
        gather_failures.push_back(prepared.gather_failure);
      }
      // A source's first failing page fails the export when the page list gets there.
      if (const auto& [failed_at, failure] = page_failures[found->second]; failed_at == at) return fail(failure);
      kids.push_back({found->second, selections[found->second].source->tree.pages[static_cast<std::size_t>(spec.page_index)].getObjGen()});
    }
    choose_info(selections);
    for (std::size_t at = 0; at < selections.size(); ++at) {
      Selection& selection = selections[at];
      if (!selection.info.isInitialized()) continue;
      if (!gather_failures[at]) {
        try {
          gather_kept(selection, false);
          continue;
        } catch (...) {
        }
      }
      // A failure is told as one walk from the pages and /Info meets it.
      {
        selection.kept.clear();
        gather_failures[at] = nullptr;
        try {
          gather_kept(selection);
        } catch (...) {
          gather_failures[at] = std::current_exception();
        }
      }
    }
    for (const auto& failure : gather_failures)
      if (failure) std::rethrow_exception(failure);
    Releaser releaser;
    auto written = write_selections(selections, kids, output, fs, first_candidate,
                                    [&](Selection& selection) { releaser.release(std::move(selection.source->pdf)); });
    return written;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

PageByPageExport::PageByPageExport(std::vector<std::string> source_paths) : paths_(std::move(source_paths)) {}
PageByPageExport::~PageByPageExport() = default;

Result<std::filesystem::path> PageByPageExport::write_page(const ExportPageSpec& spec,
                                                           const std::filesystem::path& output, const FileSystem& fs,
                                                           unsigned first_candidate) {
  if (spec.source_index >= paths_.size()) {
    return fail("source_index " + std::to_string(spec.source_index) + " out of range");
  }
  try {
    const auto index = static_cast<std::size_t>(spec.source_index);
    auto found = loaded_.find(index);
    if (found == loaded_.end()) {
      found = loaded_.emplace(index, std::make_unique<LoadedSource>(VORLANE_TRY(load_source(paths_[index])))).first;
    }
    std::vector<Selection> selections{{.source = found->second.get()}};
    const RotateBefore before = VORLANE_TRY(select_page(selections[0], spec));
    QPDFObjectHandle page = selections[0].exported_pages[0];
    choose_info(selections);
    auto written = write_selections(selections, {{0, page.getObjGen()}}, output, fs, first_candidate);
    // The source stays parsed for the pages after this one: a page listed
    // again must not start from this listing's turn.
    if (spec.rotation != 0) {
      if (before) {
        page.replaceKey("/Rotate", *before);
      } else {
        page.removeKey("/Rotate");
      }
    }
    return written;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}


Result<PdfWriter> PageByPageExport::build(const std::vector<ExportPageSpec>& pages, const std::filesystem::path& output,
                                          const InfoComposer& compose_info, const FileSystem& fs) {
  if (pages.empty()) return fail("No pages selected");
  try {
    std::unordered_map<std::size_t, std::size_t> selection_of;
    std::vector<Selection> selections;
    std::vector<Kid> kids;
    // Each listing's turn, undone after the write in reverse, so the source
    // stays as parsed for the outputs after this one.
    std::vector<std::pair<QPDFObjectHandle, RotateBefore>> turned;
    const auto undo_turns = [&] {
      for (auto at = turned.rbegin(); at != turned.rend(); ++at) {
        if (at->second) {
          at->first.replaceKey("/Rotate", *at->second);
        } else {
          at->first.removeKey("/Rotate");
        }
      }
    };
    for (const auto& spec : pages) {
      if (spec.source_index >= paths_.size()) {
        undo_turns();
        return fail("source_index " + std::to_string(spec.source_index) + " out of range");
      }
      const auto index = static_cast<std::size_t>(spec.source_index);
      auto loaded = loaded_.find(index);
      if (loaded == loaded_.end()) {
        auto source = load_source(paths_[index]);
        if (!source) {
          undo_turns();
          return fail(source.error());
        }
        loaded = loaded_.emplace(index, std::make_unique<LoadedSource>(std::move(*source))).first;
      }
      auto found = selection_of.find(index);
      if (found == selection_of.end()) {
        found = selection_of.emplace(index, selections.size()).first;
        selections.push_back({.source = loaded->second.get()});
      }
      Selection& selection = selections[found->second];
      auto before = select_page(selection, spec);
      if (!before) {
        undo_turns();
        return fail(before.error());
      }
      QPDFObjectHandle page = selection.source->tree.pages[static_cast<std::size_t>(spec.page_index)];
      if (spec.rotation != 0) turned.emplace_back(page, *before);
      kids.push_back({found->second, page.getObjGen()});
    }
    const std::string info = compose_info(selections[0].source->pdf->getTrailer().getKey("/Info"));
    auto written = write_selections_unclaimed(selections, kids, output, fs, &info);
    undo_turns();
    return written;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void PageByPageExport::release(std::size_t source_index) { loaded_.erase(source_index); }

}  // namespace vorlane::export_service
