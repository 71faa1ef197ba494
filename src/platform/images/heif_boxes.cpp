// Just enough of the HEIF box structure (ISO/IEC 14496-12 and 23008-12) to
// find the HEVC configuration of the primary image: the top-level meta box
// with its primary item (pitm), the items it is derived from (iref dimg), and
// the properties associated with each item (iprp: ipco, ipma). Every read is
// bounds-checked; anything unexpected gives "not 4:2:0", which only keeps the
// rendition's full chroma.
#include "platform/images/heif_boxes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace vorlane::images {
namespace {

// A phone's grid of a few dozen tiles takes a few kilobytes of meta box.
constexpr std::uint64_t kMaxMetaBytes = std::uint64_t{1} << 20;
constexpr int kMaxTopLevelBoxes = 32;

constexpr std::uint32_t fourcc(const char (&type)[5]) {
  return std::uint32_t(std::uint8_t(type[0])) << 24 | std::uint32_t(std::uint8_t(type[1])) << 16 |
         std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]);
}

// Big-endian numbers read one after another; nothing once past the end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> number(int width) {
    if (bytes_.size() - at_ < static_cast<std::size_t>(width)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes_[at_++];
    return value;
  }
  bool skip(std::size_t count) {
    if (bytes_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(at_); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> body;
};

std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const auto b : bytes) value = value << 8 | b;
  return value;
}

// The boxes that fill `bytes`, in order; nothing when one does not fit.
std::optional<std::vector<Box>> boxes_in(std::span<const std::uint8_t> bytes) {
  std::vector<Box> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    if (left < 8) return std::nullopt;
    std::uint64_t size = big_endian(bytes.subspan(at, 4));
    std::size_t header = 8;
    if (size == 1) {
      if (left < 16) return std::nullopt;
      size = big_endian(bytes.subspan(at + 8, 8));
      header = 16;
    } else if (size == 0) {
      size = left;  // to the end
    }
    if (size < header || size > left) return std::nullopt;
    out.push_back({static_cast<std::uint32_t>(big_endian(bytes.subspan(at + 4, 4))),
                   bytes.subspan(at + header, static_cast<std::size_t>(size) - header)});
    at += static_cast<std::size_t>(size);
  }
  return out;
}

// The body of the top-level meta box, read from the file.
std::optional<std::vector<std::uint8_t>> meta_body(const ByteSource& file) {
  std::uint64_t at = 0;
  for (int i = 0; i < kMaxTopLevelBoxes && file.size() - at >= 8; ++i) {
    std::array<std::uint8_t, 16> head{};
    if (!file.read_at(at, std::span(head).first(8))) return std::nullopt;
    std::uint64_t size = big_endian(std::span(head).first(4));
    std::uint64_t header = 8;
    if (size == 1) {
      if (file.size() - at < 16 || !file.read_at(at + 8, std::span(head).subspan(8, 8))) return std::nullopt;
      size = big_endian(std::span(head).subspan(8, 8));
      header = 16;
    } else if (size == 0) {
      size = file.size() - at;
    }
    if (size < header || size > file.size() - at) return std::nullopt;
    if (big_endian(std::span(head).subspan(4, 4)) == fourcc("meta")) {
      if (size - header > kMaxMetaBytes) return std::nullopt;
      std::vector<std::uint8_t> body(static_cast<std::size_t>(size - header));
      if (!file.read_at(at + header, body)) return std::nullopt;
      return body;
    }
    at += size;
  }
  return std::nullopt;
}

struct Association {
  std::uint32_t item = 0;
  std::uint32_t property = 0;  // from 1, into the ipco box's properties
};

struct Items {
  std::optional<std::uint32_t> primary;
  std::vector<std::uint32_t> primary_derived_from;  // its dimg references
  std::vector<Box> properties;
  std::vector<Association> associations;
};

bool read_pitm(std::span<const std::uint8_t> body, Items& items) {
  Cursor in(body);
  const auto version = in.number(1);
  if (!version || !in.skip(3)) return false;
  items.primary = in.number(*version == 0 ? 2 : 4);
  return items.primary.has_value();
}

// Run after pitm: only the primary item's references are kept.
bool read_iref(std::span<const std::uint8_t> body, Items& items) {
  Cursor in(body);
  const auto version = in.number(1);
  if (!version || !in.skip(3)) return false;
  const int width = *version == 0 ? 2 : 4;
  const auto references = boxes_in(in.rest());
  if (!references) return false;
  for (const auto& reference : *references) {
    Cursor entry(reference.body);
    const auto from = entry.number(width);
    const auto count = entry.number(2);
    if (!from || !count) return false;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto to = entry.number(width);
      if (!to) return false;
      if (reference.type == fourcc("dimg") && from == items.primary) items.primary_derived_from.push_back(*to);
    }
  }
  return true;
}

bool read_ipma(std::span<const std::uint8_t> body, Items& items) {
  Cursor in(body);
  const auto version = in.number(1);
  const auto flags = in.number(3);
  const auto entries = in.number(4);
  if (!version || !flags || !entries) return false;
  const bool wide = (*flags & 1) != 0;
  for (std::uint32_t e = 0; e < *entries; ++e) {
    const auto item = in.number(*version < 1 ? 2 : 4);
    const auto count = in.number(1);
    if (!item || !count) return false;
    for (std::uint32_t a = 0; a < *count; ++a) {
      const auto value = in.number(wide ? 2 : 1);
      if (!value) return false;
      items.associations.push_back({*item, *value & (wide ? 0x7FFFu : 0x7Fu)});
    }
  }
  return true;
}

std::optional<Items> read_items(std::span<const std::uint8_t> meta) {
  Cursor in(meta);
  if (!in.skip(4)) return std::nullopt;  // the full box's version and flags
  const auto children = boxes_in(in.rest());
  if (!children) return std::nullopt;
  Items items;
  for (const auto& box : *children)
    if (box.type == fourcc("pitm") && !read_pitm(box.body, items)) return std::nullopt;
  if (!items.primary) return std::nullopt;
  for (const auto& box : *children) {
    if (box.type == fourcc("iref") && !read_iref(box.body, items)) return std::nullopt;
    if (box.type != fourcc("iprp")) continue;
    const auto parts = boxes_in(box.body);
    if (!parts) return std::nullopt;
    for (const auto& part : *parts) {
      if (part.type == fourcc("ipma") && !read_ipma(part.body, items)) return std::nullopt;
      if (part.type != fourcc("ipco")) continue;
      auto properties = boxes_in(part.body);
      if (!properties) return std::nullopt;
      items.properties = std::move(*properties);
    }
  }
  return items;
}

// chroma_format_idc of each item's HEVC configuration (0 monochrome, 1 4:2:0,
// 2 4:2:2, 3 4:4:4), for the items that have one.
std::unordered_map<std::uint32_t, int> hevc_chroma_by_item(const Items& items) {
  std::unordered_map<std::uint32_t, int> out;
  for (const auto& a : items.associations) {
    if (a.property == 0 || a.property > items.properties.size()) continue;
    const Box& property = items.properties[a.property - 1];
    // configuration version, profile, compatibility and constraint flags,
    // level, segmentation, parallelism, then the chroma format's two bits
    if (property.type == fourcc("hvcC") && property.body.size() > 16) out.try_emplace(a.item, property.body[16] & 3);
  }
  return out;
}

}  // namespace

bool primary_chroma_is_420(const ByteSource& file) {
  const auto meta = meta_body(file);
  if (!meta) return false;
  const auto items = read_items(*meta);
  if (!items) return false;
  const std::vector<std::uint32_t> coded =
      items->primary_derived_from.empty() ? std::vector<std::uint32_t>{*items->primary} : items->primary_derived_from;
  const auto chroma = hevc_chroma_by_item(*items);
  return std::ranges::all_of(coded, [&](std::uint32_t item) {
    const auto found = chroma.find(item);
    return found != chroma.end() && found->second <= 1;
  });
}

}  // namespace vorlane::images
