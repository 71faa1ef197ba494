#pragma once

#include <qpdf/QPDFObjGen.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Reading a few things straight from a stored object's bytes, for the common
// plain form of PDF syntax: a leaf page's own /MediaBox, /Rotate and /Parent,
// and where a stream's data begins. Anything the scanner is not sure the
// object library reads the same way, and without a warning, is given up on,
// so the caller can leave that object to the library.
namespace vorlane::export_service {

// A stored real's value: the library keeps a real as its text, and the value
// is that text as a 32-bit float, overflowing to an infinity and underflowing to 0.
double real_text_value(std::string_view text);

std::int64_t truncate_to_int64(double value);

// A rotation brought to 0 to 359.
std::int64_t normal_rotation(std::int64_t rotation);

// A box's size when its sides are positive and finite (an infinite side has
// no JSON number), its corners in either order.
std::optional<std::pair<double, double>> usable_size(double x0, double y0, double x1, double y1);

struct ScannedPage {
  std::optional<QPDFObjGen> parent;                 // a /Parent reference
  std::optional<std::pair<double, double>> size;    // an own /MediaBox that gives a size
  std::optional<std::int64_t> rotation;             // an own /Rotate, 0 to 359
};

enum class ScanEnd { kDone, kNeedsMore, kGiveUp };

struct ScanAnswer {
  ScanEnd end = ScanEnd::kGiveUp;
  ScannedPage page;
};

// Scans "N G obj << ... >>" for the object `id` at the start of `bytes`: a
// dictionary with no /Kids that is not a stream's. kNeedsMore when `bytes`
// ends inside it.
ScanAnswer scan_stored_page(std::string_view bytes, QPDFObjGen id);

struct StreamStart {
  ScanEnd end = ScanEnd::kGiveUp;
  std::size_t data_at = 0;  // in `bytes`
};

// Scans "N G obj << ... >> stream" and its end of line (CR LF or LF) for the
// object `id` at the start of `bytes`, and answers where its data begins.
StreamStart scan_stream_start(std::string_view bytes, QPDFObjGen id);

// Whether `bytes` (what follows a stream's data) begin with the endstream
// keyword, after spaces.
bool is_stream_end(std::string_view bytes);

}  // namespace vorlane::export_service
