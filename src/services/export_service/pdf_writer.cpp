/*
 * Serializes PDF objects one after another into a temporary file and ends with a cross-reference
 * stream built from the offsets noted on the way. Output passes through put() into a buffer, and
 * flushed_ plus used_ gives the file position of the next byte, which each object records before
 * its bytes go in. Source references are renumbered through the caller's map as the text is
 * composed. The first write or read error is kept in error_, after which put, flush and patch do
 * nothing and the public calls report it. Objects must come with rising numbers, then finish, then
 * claim.
 */
#include "services/export_service/pdf_writer.h"

#include <qpdf/Pipeline.hh>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

#include "base/os_error.h"

namespace vorlane::export_service {

// The first byte is copied unescaped, as it is the leading slash. "/A B" becomes "/A#20B", since a
// space (0x20) lies below 0x21.
void append_pdf_name(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kDelimiters = "#()<>[]{}/%";
  if (name.empty()) return;
  out += name[0];
  for (const char c : name.substr(1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      // The library's mark for a "#" that began no escape: the "#" itself.
      out += "#23";
    } else if (byte < 0x21 || byte > 0x7E || kDelimiters.find(c) != std::string_view::npos) {
      out += '#';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

namespace {

constexpr std::string_view kHeader = "%PDF-1.4\n%\xBB\xAD\xC0\xDE\n";
// Room for any stream length; the digits go in once the data is written.
constexpr std::size_t kLengthDigits = std::numeric_limits<std::uint64_t>::digits10 + 1;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// These types describe the layout of the source file, which does not hold for the output. An
// object without a /Type yields a null here, matches none of the names and is kept.
bool is_left_out(QPDFObjectHandle object) {
  QPDFObjectHandle dictionary;
  if (object.isStream()) {
    dictionary = object.getDict();
  } else if (object.isDictionary()) {
    dictionary = object;
  } else {
    return false;
  }
  QPDFObjectHandle type = dictionary.getKey("/Type");
  return type.isNameAndEquals("/XRef") || type.isNameAndEquals("/ObjStm") || type.isNameAndEquals("/Linearized");
}

void append_value(std::string& out, QPDFObjectHandle object, const ObjectNumberMap& map);

void append_reference(std::string& out, QPDFObjectHandle object, const ObjectNumberMap& map) {
  // The lookup uses both number and generation. A source object 12 of generation 3 that maps to 5
  // is written "5 0 R".
  const auto found = map.find(object.getObjGen());
  if (found == map.end()) {
    out += "null";
    return;
  }
  out += std::to_string(found->second);
  out += " 0 R";
}

// A key of letters and digits is written as it is; any other is escaped.
void append_key(std::string& out, const std::string& key) {
  // This shortcut gives the same text as append_pdf_name would, without testing each byte against
  // the delimiters. A key of "/" alone fails the size test and takes the general route.
  const bool plain = key.size() > 1 && key[0] == '/' && std::all_of(key.begin() + 1, key.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  if (plain) {
    out += key;
  } else {
    append_pdf_name(out, key);
  }
}

// One dictionary entry, or nothing for a direct null (the same as no entry).
void append_entry(std::string& out, const std::string& key, QPDFObjectHandle value, const ObjectNumberMap& map) {
  // The indirect test comes first, so a reference to a null object still gets an entry. A
  // reference missing from the map is written as null, which readers treat like an absent key.
  if (!value.isIndirect() && value.isNull()) return;
  out += ' ';
  append_key(out, key);
  out += ' ';
  if (value.isIndirect()) {
    append_reference(out, value, map);
  } else {
    append_value(out, value, map);
  }
}

// A direct object or the content of an indirect one.
void append_value(std::string& out, QPDFObjectHandle object, const ObjectNumberMap& map) {
  // Recursion enters direct values only and stops at each reference, so cycles between source
  // objects cannot make it endless. A dictionary of /A 1 and /B holding an array of 2 comes out as
  // "<< /A 1 /B [ 2 ] >>".
  switch (object.getTypeCode()) {
    case ::ot_array:
      out += '[';
      for (QPDFObjectHandle item : object.getArrayAsVector()) {
        out += ' ';
        if (item.isIndirect()) {
          append_reference(out, item, map);
        } else {
          append_value(out, item, map);
        }
      }
      out += " ]";
      return;
    case ::ot_dictionary:
      out += "<<";
      for (const auto& [key, value] : object.getDictAsMap()) append_entry(out, key, value, map);
      out += " >>";
      return;
    case ::ot_stream:
      throw std::logic_error("a stream is written with its data");
    case ::ot_name:
      append_pdf_name(out, object.getName());
      return;
    default:
      // Numbers, strings, booleans and nulls contain no references, so the library's own text
      // needs no renumbering. The resolved form gives the value even when the object itself is
      // indirect.
      out += object.unparseResolved();
      return;
  }
}

std::string unreadable_data(int number) { return "Could not read the data of object " + std::to_string(number) + "."; }

// The highest byte goes first: 0x1234 in 4 bytes gives 00 00 12 34. Bits above the requested width
// are dropped, so the caller must choose a wide enough field.
void append_big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

// Unlike write_object, which writes the content of an indirect object, this gives only a reference
// to it. Library exceptions become a failed result and the partial text is discarded.
Result<std::string> serialize_remapped(QPDFObjectHandle object, const ObjectNumberMap& map) {
  try {
    std::string out;
    if (object.isIndirect()) {
      append_reference(out, object, map);
    } else {
      append_value(out, object, map);
    }
    return out;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Hands stream data to the writer's buffer as the library reads it.
class PdfWriter::BufferPipeline final : public Pipeline {
 public:
  explicit BufferPipeline(PdfWriter& writer) : Pipeline("output stream", nullptr), writer_(writer) {}
  void write(unsigned char const* data, size_t length) override {
    writer_.put(std::string_view(reinterpret_cast<const char*>(data), length));
    // Counts what the library delivered, even if put() has failed; the count then goes unused,
    // because patch() does nothing once error_ is set.
    written_ += length;
  }
  void finish() override {}
  std::uint64_t written() const { return written_; }

 private:
  PdfWriter& writer_;
  std::uint64_t written_ = 0;
};

Result<PdfWriter> PdfWriter::create(const std::filesystem::path& target, const FileSystem& fs) {
  auto file = VORLANE_TRY(TemporaryFile::create_beside(target, "part", fs));
  PdfWriter writer(target, std::move(file));
  // The header counts towards the offsets: it is 15 bytes long, so the first object starts at
  // offset 15.
  writer.put(kHeader);
  VORLANE_TRY(writer.failure());
  return writer;
}

Status PdfWriter::failure() const {
  if (error_) return fail(*error_);
  return {};
}

void PdfWriter::put(std::string_view bytes) {
  // A piece as large as the buffer gains nothing from a copy into it.
  if (bytes.size() >= kBufferSize) {
    // What is buffered must reach the file before the large piece does, or the bytes would land
    // out of order.
    flush();
    if (error_) return;
    if (auto written = file_.write(bytes); !written) {
      error_ = written.error();
      return;
    }
    flushed_ += bytes.size();
    return;
  }
  while (!bytes.empty() && !error_) {
    const std::size_t take = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == kBufferSize) flush();
  }
}

void PdfWriter::flush() {
  if (error_ || used_ == 0) return;
  if (auto written = file_.write(std::string_view(buffer_.get(), used_)); !written) {
    error_ = written.error();
    return;
  }
  flushed_ += used_;
  used_ = 0;
}

// Rewrites bytes written before, whether they are still in the buffer or already in the file.
void PdfWriter::patch(std::uint64_t at, std::string_view bytes) {
  if (error_) return;
  // The range may straddle the boundary between file and buffer. With flushed_ at 1000, three
  // bytes at 998 put two into the file and the last at buffer position 0. Neither flushed_ nor
  // used_ changes, as no bytes are added.
  if (at < flushed_) {
    const auto in_file = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), flushed_ - at));
    if (auto written = file_.write_at(at, bytes.substr(0, in_file)); !written) {
      error_ = written.error();
      return;
    }
    bytes.remove_prefix(in_file);
    at += in_file;
  }
  std::memcpy(buffer_.get() + (at - flushed_), bytes.data(), bytes.size());
}

Status PdfWriter::begin_object(int number) {
  VORLANE_TRY(failure());
  // This refusal is not stored in error_, so a finished writer can still be claimed after a stray
  // call.
  if (finished_) return fail("The PDF file is already finished.");
  // Rising numbers keep offsets_ sorted, which finish() relies on to group them into runs.
  // Numbering starts at 0, so 1 is the lowest number accepted.
  if (number <= highest_number_) {
    error_ = "Object " + std::to_string(number) + " is out of order.";
    return failure();
  }
  highest_number_ = number;
  return {};
}

Result<bool> PdfWriter::write_object(int number, QPDFObjectHandle object, const ObjectNumberMap& map,
                                     const StoredDataLocator& stored) {
  VORLANE_TRY(begin_object(number));
  try {
    // The number is already used up at this point, but no offset is recorded, so the
    // cross-reference index has a gap there.
    if (is_left_out(object)) return false;
    if (object.isStream()) {
      write_stream(number, object, map, stored);
    } else {
      // The whole text is composed before the offset is recorded, so an exception while composing
      // leaves no half-written object in the buffer.
      std::string text = std::to_string(number) + " 0 obj\n";
      append_value(text, object, map);
      text += "\nendobj\n";
      offsets_.emplace_back(number, offset());
      put(text);
    }
  } catch (const std::exception& e) {
    // An error that is already stored came first and is kept.
    if (!error_) error_ = e.what();
  }
  VORLANE_TRY(failure());
  return true;
}

void PdfWriter::write_stream(int number, QPDFObjectHandle stream, const ObjectNumberMap& map,
                             const StoredDataLocator& stored) {
  const std::optional<StoredStreamData> data = stored ? stored(stream) : std::nullopt;
  // The source's /Length may be wrong (repaired, or changed by decryption), so
  // the bytes actually piped decide it.
  std::string head = std::to_string(number) + " 0 obj\n<<";
  // The entries are a copy, so erasing /Length leaves the source dictionary as it was. Splitting
  // at upper_bound puts the new /Length in its sorted place, after /Filter and before /Type for
  // instance.
  auto entries = stream.getDict().getDictAsMap();
  entries.erase("/Length");
  auto after_length = entries.upper_bound("/Length");
  for (auto it = entries.begin(); it != after_length; ++it) append_entry(head, it->first, it->second, map);
  head += " /Length ";
  const std::size_t length_at = head.size();
  // Twenty spaces hold any 64-bit length. Those the digits leave over are plain white space inside
  // the dictionary.
  head.append(kLengthDigits, ' ');
  for (auto it = after_length; it != entries.end(); ++it) append_entry(head, it->first, it->second, map);
  head += " >>\nstream\n";

  const std::uint64_t start = offset();
  offsets_.emplace_back(number, start);
  if (data) {
    // The length is known before the data: its digits go where the patch would put them.
    const std::string digits = std::to_string(data->length);
    head.replace(length_at, digits.size(), digits);
    put(head);
    copy_stored(number, *data);
    put("\nendstream\nendobj\n");
    return;
  }
  put(head);
  BufferPipeline pipeline(*this);
  bool filtering_attempted = false;
  // Zero encode flags and no decoding pass the data on as stored, so the /Filter entry copied
  // above still describes it.
  const bool piped = stream.pipeStreamData(&pipeline, &filtering_attempted, 0, qpdf_dl_none);
  if (!piped && !error_) error_ = unreadable_data(number);
  patch(start + length_at, std::to_string(pipeline.written()));
  put("\nendstream\nendobj\n");
}

// A piece that fits goes through the buffer, read straight into it; a larger
// one is copied file to file after what the buffer holds.
void PdfWriter::copy_stored(int number, const StoredStreamData& data) {
  if (error_) return;
  if (data.length < kBufferSize) {
    const auto length = static_cast<std::size_t>(data.length);
    // Flushing first makes room for the whole piece, which is shorter than the buffer. The read
    // may leave the buffer exactly full; the next put() then takes zero bytes, flushes and carries
    // on.
    if (kBufferSize - used_ < length) flush();
    for (std::size_t done = 0; done < length && !error_;) {
      // pread takes its own offset and leaves the descriptor's file position alone. Short reads
      // are continued from done, and used_ grows only once all bytes have arrived.
      const ssize_t got = ::pread(data.fd, buffer_.get() + used_ + done, length - done,
                                  static_cast<off_t>(data.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = os_error_text(errno);
      else if (got == 0) error_ = unreadable_data(number);
      else done += static_cast<std::size_t>(got);
    }
    if (!error_) used_ += length;
    return;
  }
  flush();
  if (error_) return;
  if (auto copied = file_.copy_from(data.fd, data.offset, data.length); !copied) {
    // The file ended before the data did: it changed since it was read.
    error_ = copied.error() == os_error_text(ENODATA) ? unreadable_data(number) : copied.error();
    return;
  }
  flushed_ += data.length;
}

// The body is written unchanged, so references in it must already use output numbers.
Status PdfWriter::write_raw_object(int number, std::string_view body) {
  VORLANE_TRY(begin_object(number));
  offsets_.emplace_back(number, offset());
  put(std::to_string(number) + " 0 obj\n");
  put(body);
  put("\nendobj\n");
  return failure();
}

Status PdfWriter::finish(const PdfTrailer& trailer) {
  // The cross-reference stream takes the next free number and lists itself, so its own offset is
  // entered before the table is built.
  VORLANE_TRY(begin_object(highest_number_ + 1));
  const int xref_number = highest_number_;
  const std::uint64_t xref_offset = offset();
  offsets_.emplace_back(xref_number, xref_offset);
  finished_ = true;

  // Offsets past 4 GiB need a fifth byte; smaller files keep four.
  const int offset_bytes = xref_offset >= kFourGiB ? 5 : 4;
  std::string data;
  data.reserve(offsets_.size() * static_cast<std::size_t>(3 + offset_bytes));
  std::string index;
  // Consecutive numbers form one run. Objects 1, 2, 3 and 5 with the stream as 6 give the index "
  // 1 3 5 2": three entries from 1, two from 5. At four offset bytes each entry takes 1 + 4 + 2 =
  // 7 bytes, 35 in total.
  for (std::size_t i = 0; i < offsets_.size();) {
    std::size_t run_end = i + 1;
    while (run_end < offsets_.size() && offsets_[run_end].first == offsets_[run_end - 1].first + 1) ++run_end;
    index += ' ' + std::to_string(offsets_[i].first) + ' ' + std::to_string(run_end - i);
    for (; i < run_end; ++i) {
      data += '\x01';
      append_big_endian(data, offsets_[i].second, offset_bytes);
      append_big_endian(data, 0, 2);
    }
  }

  std::string text = std::to_string(xref_number) + " 0 obj\n<<";
  if (trailer.info) text += " /Info " + *trailer.info;
  text += " /Root " + std::to_string(trailer.root) + " 0 R";
  // /Size is one more than the highest number in use, gaps included.
  text += " /Type /XRef /Size " + std::to_string(xref_number + 1);
  text += " /W [ 1 " + std::to_string(offset_bytes) + " 2 ] /Index [" + index + " ]";
  text += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  put(text);
  put(data);
  put("\nendstream\nendobj\n\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF");
  // claim() does not flush, so the buffered tail has to reach the file here.
  flush();
  return failure();
}

Result<std::filesystem::path> PdfWriter::claim(unsigned first_candidate) {
  VORLANE_TRY(failure());
  if (!finished_) return fail("The PDF file is not finished.");
  return file_.claim(target_, first_candidate);
}

}  // namespace vorlane::export_service
