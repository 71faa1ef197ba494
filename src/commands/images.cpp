#include "commands/images.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <semaphore>
#include <string_view>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "commands/source_records.h"
#include "platform/images/heif_image.h"
#include "platform/images/image_codecs.h"

namespace vorlane::commands {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::images"};

// One decoding can need close to a gigabyte (a 100-megapixel picture, its
// turned copy and the JPEG), so only a few run at once. Waiting happens on
// blocking-pool threads, never on a command worker.
std::counting_semaphore<>& decode_slots() {
  static std::counting_semaphore<> slots(std::min<std::ptrdiff_t>(4, std::max(1u, std::thread::hardware_concurrency())));
  return slots;
}

struct SlotHold {
  SlotHold() { decode_slots().acquire(); }
  ~SlotHold() { decode_slots().release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
};

Result<std::vector<std::uint8_t>> decode_and_encode(const std::filesystem::path& path) {
  const bool heif = is_heif_file(path);
  try {
    if (heif) return images::heif_file_to_jpeg(path);
    const auto image = VORLANE_TRY(images::decode_image_file(path));
    return images::encode_jpeg(image.width, image.height, image.pixels);
  } catch (const std::bad_alloc&) {
    // The process stays up when memory runs short; the request fails.
    kLog.warn("decoding " + text::to_valid_utf8(path.string()) + " ran out of memory");
    return fail(heif ? "Could not decode HEIC: MemoryAllocationError (Unspecified) out of memory"
                     : "Could not decode image: Memory limit exceeded");
  } catch (const std::exception& e) {
    // A failed job answers the runtime's description of it, unprefixed.
    return fail(std::string("decoding task failed: ") + e.what());
  }
}

}  // namespace

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (text::to_valid_utf8(ext) != ext) return std::nullopt;
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return ext;
}

bool is_heif_file(const std::filesystem::path& path) {
  if (const auto header = read_file_header(path)) return images::format_of_header(*header) == images::ImageFormat::heic;
  const auto ext = lower_extension(path);
  return ext == "heic" || ext == "heif";
}

Result<std::vector<std::uint8_t>> decode_image_blocking(const std::filesystem::path& path) {
  const SlotHold slot;
  return decode_and_encode(path);
}

Result<SharedBytes> render_source_as_jpeg(AppState& state, const std::string& key, const std::filesystem::path& path) {
  // A broken cache lock is no failure: the rendition is made and not stored.
  if (auto hit = state.preview_jpeg_cache.with([&](PreviewJpegCache& cache) { return cache.find(key); });
      hit && *hit)
    return std::move(**hit);

  auto jpeg = SharedBytes::from(VORLANE_TRY(decode_image_blocking(path)));
  const auto stored = state.preview_jpeg_cache.with([&](PreviewJpegCache& cache) { return cache.store(key, jpeg); });
  if (!stored) kLog.warn("rendition of " + key + " not cached: " + stored.error());
  return jpeg;
}

Result<framework::ByteList> decode_image_to_jpeg(AppState& state, const std::string& source_id) {
  const auto path = VORLANE_TRY(lookup_registered_source(state, source_id));
  const auto jpeg = VORLANE_TRY(render_source_as_jpeg(state, source_id, path));
  return framework::ByteList{jpeg.owner(), jpeg.span()};
}

}  // namespace vorlane::commands
