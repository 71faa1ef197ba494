/*
 * Walks the bytes of one stored PDF object with a cursor, either to pick out a page's parent,
 * rotation and size or to find where a stream's data starts. Scanner checks the object header,
 * then reads the dictionary value by value, going into nested ones by recursion. A step that
 * succeeds leaves the cursor after what it took; one that answers false stops the whole scan, and
 * needs_more_ then tells bytes that ended too early from syntax that was refused. Nothing is kept
 * between scans, so a caller with more bytes starts again from the object's first byte.
 */
#include "services/export_service/stored_object_scan.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorlane::export_service {

double real_text_value(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports too large and too small alike and leaves `value` unset. The wider parse
  // tells them apart: "1e39" becomes infinity and "1e-50" becomes 0.
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    if (std::fabs(wide) < 1) return 0;
    return wide < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc()) return 0;
  return static_cast<double>(value);
}

std::int64_t truncate_to_int64(double value) {
  if (std::isnan(value)) return 0;
  // As a double this constant is 2^63, the first value that does not fit, so the test has to
  // include equality; converting it would be undefined behaviour.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t normal_rotation(std::int64_t rotation) {
  // The remainder keeps the sign: -90 stays -90 and is then brought to 270, while 450 gives 90 at
  // once.
  rotation %= 360;
  return rotation < 0 ? rotation + 360 : rotation;
}

std::optional<std::pair<double, double>> usable_size(double x0, double y0, double x1, double y1) {
  // Readers take the corners in either order.
  const double width = std::fabs(x1 - x0);
  const double height = std::fabs(y1 - y0);
  // Corners 0 792 612 0 give 612 by 792. Two equal infinite corners differ by NaN, which fails the
  // test for being positive.
  if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) return std::pair{width, height};
  return std::nullopt;
}

namespace {

// Deeper values than this are left to the library.
constexpr int kMaxDepth = 16;
// Longer integers than this might not fit the library's 64 bits.
constexpr std::size_t kMaxIntegerDigits = 18;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
// NUL and form feed are spaces to some readers and not to others: given up on.
bool is_regular(char c) { return c > ' ' && c < 0x7F && !is_delimiter(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What value() has read. `integer`, `text` and `reference` mean something only for their own kind,
// and `text` points into the scanned bytes, so it lives no longer than they do.
struct Value {
  enum Kind { kInteger, kReal, kReference, kNull, kArray, kOther } kind = kOther;
  std::int64_t integer = 0;
  std::string_view text;
  QPDFObjGen reference;

  // Anything but a number counts as 0, so a null or a name among a box's corners is a 0 there.
  double number() const {
    if (kind == kInteger) return static_cast<double>(integer);
    if (kind == kReal) return real_text_value(text);
    return 0;
  }
};

// Serves a single scan: the cursor and needs_more_ are not reset, and header() expects to begin at
// the first byte.
class Scanner {
 public:
  explicit Scanner(std::string_view bytes) : s_(bytes) {}

  StreamStart stream_start(QPDFObjGen id) {
    StreamStart answer;
    Value ignored;
    // The dictionary is checked but its entries are dropped. For "5 0 obj <</Length
    // 3>>\nstream\nabc" the cursor ends at 29, on the 'a', and that is data_at.
    if (header(id) && skip_spaces() && s_.substr(at_).starts_with("<<") && dictionary(ignored, 1) &&
        stream_keyword()) {
      answer.end = ScanEnd::kDone;
      answer.data_at = at_;
    } else {
      answer.end = needs_more_ ? ScanEnd::kNeedsMore : ScanEnd::kGiveUp;
    }
    return answer;
  }

  ScanAnswer page(QPDFObjGen id) {
    ScanAnswer answer;
    // The page is filled in as the scan goes, so it can hold some entries after a failure too;
    // they count only with kDone.
    if (header(id) && open_dictionary() && page_entries(answer.page) && after_dictionary()) answer.end = ScanEnd::kDone;
    else answer.end = needs_more_ ? ScanEnd::kNeedsMore : ScanEnd::kGiveUp;
    return answer;
  }

 private:
  bool give_up() { return false; }
  // The flag is never cleared, so once a step has run out of bytes the scan ends as kNeedsMore,
  // whichever caller passes the false on.
  bool more() {
    needs_more_ = true;
    return false;
  }
  bool at_end() const { return at_ >= s_.size(); }

  // Spaces before a token; a comment is given up on.
  bool skip_spaces() {
    while (!at_end() && is_space(s_[at_])) ++at_;
    if (at_end()) return more();
    return s_[at_] != '%';
  }

  // A token's end must be a space or a delimiter, and there must be a next character.
  bool token_ends_well() {
    // "61" at the end of the bytes may be the start of "612", so a token is not taken until the
    // character after it is seen.
    if (at_end()) return more();
    return is_space(s_[at_]) || is_delimiter(s_[at_]);
  }

  // May be empty, when the cursor is on a space or a delimiter; callers check for that themselves.
  std::string_view regular_run() {
    const std::size_t from = at_;
    while (!at_end() && is_regular(s_[at_])) ++at_;
    return s_.substr(from, at_ - from);
  }

  bool word(std::string_view expected) {
    if (!skip_spaces()) return false;
    if (regular_run() != expected) return give_up();
    return token_ends_well();
  }

  bool header(QPDFObjGen id) {
    // The bytes must begin with the object number itself, without spaces before it. The numbers
    // are compared as text, so "07 0 obj" is not taken for object 7.
    if (at_end() || !is_digit(s_[0])) return give_up();
    return word(std::to_string(id.getObj())) && word(std::to_string(id.getGen())) && word("obj");
  }

  bool open_dictionary() {
    if (!skip_spaces()) return false;
    if (s_.substr(at_).starts_with("<<")) {
      at_ += 2;
      return true;
    }
    // A single remaining byte cannot show whether "<<" stands here.
    if (s_.size() - at_ < 2) return more();
    return give_up();
  }

  // Whether the dictionary is over at `at_` (">>" taken) or goes on with a key.
  bool dictionary_ends(bool& ends) {
    if (!skip_spaces()) return false;
    if (s_[at_] == '>') {
      if (at_ + 1 >= s_.size()) return more();
      if (s_[at_ + 1] != '>') return give_up();
      at_ += 2;
      ends = true;
      return true;
    }
    ends = false;
    return s_[at_] == '/';
  }

  // A name without '#' escapes, so its bytes are the name.
  bool name(std::string_view& out) {
    ++at_;
    out = regular_run();
    if (at_end()) return more();
    // "/Media#42ox" is another spelling of /MediaBox, which comparing the raw bytes would miss.
    if (out.empty() || out.find('#') != std::string_view::npos) return give_up();
    return token_ends_well();
  }

  // A key the dictionary already has is a warning to the library.
  static bool is_new_key(std::vector<std::string_view>& keys, std::string_view key) {
    for (const auto k : keys)
      if (k == key) return false;
    keys.push_back(key);
    return true;
  }

  bool page_entries(ScannedPage& page) {
    std::vector<std::string_view> keys;
    for (;;) {
      bool ends = false;
      if (!dictionary_ends(ends)) return false;
      if (ends) return true;
      std::string_view key;
      if (!name(key) || !is_new_key(keys, key)) return false;
      // An inner node of the page tree has /Kids, and this scan is for leaf pages.
      if (key == "Kids") return give_up();
      if (!skip_spaces()) return false;
      // value() checks an array's syntax but keeps none of its items, so the box has a method of
      // its own.
      if (key == "MediaBox" && s_[at_] == '[') {
        if (!media_box(page)) return false;
        continue;
      }
      Value v;
      if (!value(v, 1)) return false;
      if (key == "Parent") {
        if (v.kind != Value::kReference) return give_up();
        page.parent = v.reference;
      } else if (key == "Rotate") {
        // A stored null is kept apart from no entry by the library's lookups
        // alone; a reference is the library's to follow.
        if (v.kind == Value::kNull || v.kind == Value::kReference) return give_up();
        // A value that is no number, such as a name, counts as 0. A real loses its fraction: 90.9
        // becomes 90.
        std::int64_t r = 0;
        if (v.kind == Value::kInteger) r = v.integer;
        else if (v.kind == Value::kReal) r = truncate_to_int64(v.number());
        page.rotation = normal_rotation(r);
      } else if (key == "MediaBox" && v.kind == Value::kReference) {
        return give_up();
      }
      // Any other /MediaBox (a number, a name) gives this page no size of its own.
    }
  }

  bool media_box(ScannedPage& page) {
    ++at_;
    double n[4] = {};
    std::size_t items = 0;
    for (;;) {
      if (!skip_spaces()) return false;
      if (s_[at_] == ']') {
        ++at_;
        break;
      }
      Value v;
      if (!value(v, 2)) return false;
      // A corner stored elsewhere cannot be followed from these bytes. Items after the fourth are
      // checked for syntax but otherwise ignored.
      if (items < 4 && v.kind == Value::kReference) return give_up();
      if (items < 4) n[items] = v.number();
      ++items;
    }
    // With fewer than four items, or a side of no length, the page is left without a size and the
    // scan still succeeds.
    if (items >= 4) page.size = usable_size(n[0], n[1], n[2], n[3]);
    return true;
  }

  // One value at `at_`, after spaces.
  bool value(Value& out, int depth) {
    // Arrays and dictionaries come back here one level deeper for each item, so this bounds the
    // recursion.
    if (depth > kMaxDepth) return give_up();
    const char c = s_[at_];
    if (c == '/') {
      std::string_view ignored;
      out.kind = Value::kOther;
      return name(ignored);
    }
    if (c == '(') return literal_string(out);
    if (c == '[') return array(out, depth);
    if (c == '<') {
      if (at_ + 1 >= s_.size()) return more();
      if (s_[at_ + 1] == '<') return dictionary(out, depth);
      return hex_string(out);
    }
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return number(out);
    const std::string_view w = regular_run();
    if (!token_ends_well()) return false;
    if (w == "null") out.kind = Value::kNull;
    else if (w == "true" || w == "false") out.kind = Value::kOther;
    else return give_up();
    return true;
  }

  // Digits only, without a sign: an object or generation number.
  static bool unsigned_digits(std::string_view text) {
    // The largest int, 2147483647, has ten digits. A longer number is no object number, and ten
    // digits always fit the 64-bit parse in maybe_reference().
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text)
      if (!is_digit(c)) return false;
    return true;
  }

  bool number(Value& out) {
    const std::string_view text = regular_run();
    if (!token_ends_well()) return false;
    // value() comes here on a digit, a sign or a dot, all of them regular characters, so `text` is
    // not empty.
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    std::size_t digits = 0, dots = 0;
    for (; i < text.size(); ++i) {
      if (is_digit(text[i])) ++digits;
      else if (text[i] == '.') ++dots;
      else return give_up();
    }
    // Refuses "+", "." and "1.2.3".
    if (digits == 0 || dots > 1) return give_up();
    // A real keeps its text and is converted only if number() is asked for it.
    if (dots == 1) {
      out.kind = Value::kReal;
      out.text = text;
      return true;
    }
    // Leading zeros count as digits too. Eighteen nines are below 2^63, so the conversion that
    // follows cannot overflow.
    if (digits > kMaxIntegerDigits) return give_up();
    const std::string_view magnitude = text[0] == '+' ? text.substr(1) : text;
    std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), out.integer);
    out.kind = Value::kInteger;
    // A signed integer cannot begin a reference, so the look ahead is skipped for it.
    if (unsigned_digits(text)) return maybe_reference(out, text);
    return true;
  }

  // "N G R" after the integer N: a reference; anything else leaves N a number.
  bool maybe_reference(Value& out, std::string_view object) {
    // The way back when no reference follows. In "[0 0 612 792]" the first 0 looks ahead over the
    // second, meets '6' instead of 'R' and returns here, so the second 0 is read again as an item
    // of its own.
    const std::size_t after_object = at_;
    const auto plain = [&] {
      at_ = after_object;
      return true;
    };
    while (!at_end() && is_space(s_[at_])) ++at_;
    // The rest of a reference may lie in bytes not given yet, so N cannot be settled as a plain
    // number.
    if (at_end()) return more();
    const std::string_view generation = regular_run();
    if (!unsigned_digits(generation)) return plain();
    if (at_end()) return more();
    if (!is_space(s_[at_])) return plain();
    while (!at_end() && is_space(s_[at_])) ++at_;
    if (at_end()) return more();
    if (s_[at_] != 'R') return plain();
    ++at_;
    // Bytes ending right after the 'R' ask for more, while an 'R' that begins a longer word makes
    // N a plain number again.
    if (!token_ends_well()) {
      if (needs_more_) return false;
      return plain();
    }
    std::int64_t number = 0, gen = 0;
    std::from_chars(object.data(), object.data() + object.size(), number);
    std::from_chars(generation.data(), generation.data() + generation.size(), gen);
    // Object 0 is a warning to the library; larger numbers than it keeps are left to it.
    if (number < 1 || number > std::numeric_limits<int>::max() || gen > 65535) return give_up();
    out.kind = Value::kReference;
    out.reference = QPDFObjGen(static_cast<int>(number), static_cast<int>(gen));
    return true;
  }

  bool literal_string(Value& out) {
    // The opening parenthesis is still ahead and brings this to 1. In "(a(b)\))" the depth goes 1,
    // 2, 1, the escaped parenthesis is skipped, and the last one ends the string.
    int depth = 0;
    while (!at_end()) {
      const char c = s_[at_++];
      if (c == '\\') {
        // Skips the escaped byte. This can carry the cursor past the end, which at_end() allows
        // for, and the string then asks for more bytes.
        ++at_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        out.kind = Value::kOther;
        return true;
      }
    }
    return more();
  }

  bool hex_string(Value& out) {
    ++at_;
    std::size_t digits = 0;
    while (!at_end()) {
      const char c = s_[at_++];
      if (c == '>') {
        out.kind = Value::kOther;
        // An odd count is padded by some readers with a warning.
        return digits % 2 == 0;
      }
      // Spaces may stand between hex digits and are not counted.
      if (is_space(c)) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return give_up();
      ++digits;
    }
    return more();
  }

  bool array(Value& out, int depth) {
    ++at_;
    for (;;) {
      if (!skip_spaces()) return false;
      if (s_[at_] == ']') {
        ++at_;
        out.kind = Value::kArray;
        return true;
      }
      Value item;
      // An item that fails ends the whole scan, so no array is passed over with a part unread.
      if (!value(item, depth + 1)) return false;
    }
  }

  bool dictionary(Value& out, int depth) {
    at_ += 2;
    std::vector<std::string_view> keys;
    for (;;) {
      bool ends = false;
      if (!dictionary_ends(ends)) return false;
      if (ends) {
        out.kind = Value::kOther;
        return true;
      }
      std::string_view key;
      if (!name(key) || !is_new_key(keys, key) || !skip_spaces()) return false;
      if (s_[at_] == '>') return give_up();  // a key without a value
      Value item;
      if (!value(item, depth + 1)) return false;
    }
  }

  // "stream" and the end of line the library takes without a warning.
  bool stream_keyword() {
    while (!at_end() && is_space(s_[at_])) ++at_;
    // Eight bytes are "stream" with CR LF, so the two characters looked at after the keyword are
    // there.
    if (s_.size() - at_ < 8) return more();
    if (!s_.substr(at_).starts_with("stream")) return give_up();
    at_ += 6;
    if (s_[at_] == '\n') {
      ++at_;
      return true;
    }
    if (s_[at_] == '\r' && s_[at_ + 1] == '\n') {
      at_ += 2;
      return true;
    }
    // A CR alone, or anything else after the keyword, leaves the start of the data in doubt.
    return give_up();
  }

  // A dictionary followed by stream data is a stream.
  bool after_dictionary() {
    while (!at_end() && is_space(s_[at_])) ++at_;
    // Six bytes are enough to tell "stream" from what follows a plain dictionary, such as
    // "endobj". Until they are there, the object may still be a stream.
    if (s_.size() - at_ < 6) return more();
    return s_[at_] != '%' && !s_.substr(at_).starts_with("stream");
  }

  std::string_view s_;
  std::size_t at_ = 0;
  bool needs_more_ = false;
};

}  // namespace

// The answer holds numbers and a reference, no views, so it may outlive `bytes`.
ScanAnswer scan_stored_page(std::string_view bytes, QPDFObjGen id) { return Scanner(bytes).page(id); }

StreamStart scan_stream_start(std::string_view bytes, QPDFObjGen id) { return Scanner(bytes).stream_start(id); }

bool is_stream_end(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && is_space(bytes[at])) ++at;
  bytes.remove_prefix(at);
  constexpr std::string_view kKeyword = "endstream";
  if (!bytes.starts_with(kKeyword)) return false;
  // The keyword has to end here: "endstreams" is refused, while bytes that stop right after the
  // keyword are accepted.
  return bytes.size() == kKeyword.size() || is_space(bytes[kKeyword.size()]) || is_delimiter(bytes[kKeyword.size()]);
}

}  // namespace vorlane::export_service
