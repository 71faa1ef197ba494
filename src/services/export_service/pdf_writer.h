#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "services/export_service/file_system.h"
#include "services/export_service/output_file.h"

namespace vorlane::export_service {

struct ObjGenHash {
  std::size_t operator()(const QPDFObjGen& id) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getObj())) << 32) |
                                      static_cast<std::uint32_t>(id.getGen()));
  }
};

// The output number of each source object that goes into the output; every
// output object has generation 0.
using ObjectNumberMap = std::unordered_map<QPDFObjGen, int, ObjGenHash>;

// A name as read by the library (its leading "/" included) in PDF syntax:
// every byte but the regular characters, "#" among them, as "#" and two hex
// digits, so that readers decode the very name that was read. The library's
// own writing leaves "#" as it is.
void append_pdf_name(std::string& out, std::string_view name);

// `object` in PDF syntax as a value inside another object (an indirect object
// is a reference), its references renumbered through `map`. A reference the
// map does not hold becomes null: its object is not in the output, and its old
// number may belong to another object there.
Result<std::string> serialize_remapped(QPDFObjectHandle object, const ObjectNumberMap& map);

// What the cross-reference stream carries of the trailer.
struct PdfTrailer {
  int root = 0;                     // the catalog's output number
  std::optional<std::string> info;  // the /Info value in PDF syntax, when there is one
};

// Where a stream's data sits, still encoded, in a source file that holds it
// as the library would read it: those bytes can be copied as they are.
struct StoredStreamData {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
// Answers a stream's stored data, or nothing to have the library read it.
using StoredDataLocator = std::function<std::optional<StoredStreamData>(QPDFObjectHandle stream)>;

// Writes a PDF file object by object, beside its target under a temporary
// name, through one buffer of kBufferSize bytes: the version line, the comment bytes, each
// object at a recorded offset, an uncompressed cross-reference stream and the
// tail. Stream data is piped from its source still encoded, never held whole.
// After any failure the writer only answers that failure; a writer that is not
// claimed leaves no file behind.
class PdfWriter {
 public:
  // Large enough that a file of many small objects or of streams piped in the
  // library's 10 KB pieces costs few system calls.
  static constexpr std::size_t kBufferSize = 1 << 17;

  static Result<PdfWriter> create(const std::filesystem::path& target, const FileSystem& fs = system_file_system());

  // Writes `object`, copied by the renumbering rules, as output object `number`
  // (rising from call to call). Dictionaries and streams whose /Type is XRef,
  // ObjStm or Linearized are left out and answer false. A stream gets a direct
  // /Length of the bytes actually written; its data is copied from where
  // `stored` says, when it says, else piped from the library.
  Result<bool> write_object(int number, QPDFObjectHandle object, const ObjectNumberMap& map,
                            const StoredDataLocator& stored = {});
  // Writes an object the caller composed, `body` being its PDF syntax.
  Status write_raw_object(int number, std::string_view body);
  // Ends the file with the cross-reference stream (numbered after the highest
  // number so far) and the tail, and closes it.
  Status finish(const PdfTrailer& trailer);
  // Claims the first free candidate of the target from `first_candidate` on.
  Result<std::filesystem::path> claim(unsigned first_candidate = 0);

  const std::filesystem::path& temporary_path() const { return file_.path(); }

 private:
  class BufferPipeline;

  PdfWriter(std::filesystem::path target, TemporaryFile file) : target_(std::move(target)), file_(std::move(file)) {}

  std::uint64_t offset() const { return flushed_ + used_; }
  void put(std::string_view bytes);
  void flush();
  void patch(std::uint64_t at, std::string_view bytes);
  Status begin_object(int number);
  void write_stream(int number, QPDFObjectHandle stream, const ObjectNumberMap& map, const StoredDataLocator& stored);
  void copy_stored(int number, const StoredStreamData& data);
  Status failure() const;

  std::filesystem::path target_;
  TemporaryFile file_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  std::vector<std::pair<int, std::uint64_t>> offsets_;  // (number, offset), rising
  int highest_number_ = 0;
  bool finished_ = false;
  std::optional<std::string> error_;
};

}  // namespace vorlane::export_service
