#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Telling an image's format from its first bytes. Registration, measuring,
// the preview scheme and decoding all ask this one test, so a file's name
// never makes one of them see another format than the others.
namespace vorlane::images {

enum class ImageFormat { png, jpeg, gif, webp, tiff, bmp, avif, heic };

// The bytes a format is told from; past the end of a shorter file they count as zero.
inline constexpr std::size_t kFormatHeaderSize = 12;
using FormatHeader = std::array<std::uint8_t, kFormatHeaderSize>;

std::optional<ImageFormat> format_of_header(const FormatHeader& header);
// The same for the first bytes of any length.
std::optional<ImageFormat> format_of_bytes(std::span<const std::uint8_t> head);

// The format as records name it for the interface: "png", "jpeg", "gif",
// "webp", "tiff", "bmp", "avif" or "heic".
std::string_view format_key(ImageFormat format);
// "image/png" and so on.
std::string_view format_mime_type(ImageFormat format);
// Whether the web view decodes the format itself.
bool web_view_decodes(ImageFormat format);

}  // namespace vorlane::images
