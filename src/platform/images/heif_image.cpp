#include "platform/images/heif_image.h"

#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace vorlane::images {
namespace {

struct NamedCode {
  int code;
  std::string_view name;
};

// libheif 1.15 has no names for its codes; these follow its enumerations.
constexpr NamedCode kErrorNames[] = {
    {0, "Ok"},
    {1, "InputDoesNotExist"},
    {2, "InvalidInput"},
    {3, "UnsupportedFiletype"},
    {4, "UnsupportedFeature"},
    {5, "UsageError"},
    {6, "MemoryAllocationError"},
    {7, "DecoderPluginError"},
    {8, "EncoderPluginError"},
    {9, "EncodingError"},
    {10, "ColorProfileDoesNotExist"},
    {11, "PluginLoadingError"},
};

constexpr NamedCode kSubErrorNames[] = {
    {0, "Unspecified"},
    {100, "EndOfData"},
    {101, "InvalidBoxSize"},
    {102, "NoFtypBox"},
    {103, "NoIdatBox"},
    {104, "NoMetaBox"},
    {105, "NoHdlrBox"},
    {106, "NoHvcCBox"},
    {107, "NoPitmBox"},
    {108, "NoIpcoBox"},
    {109, "NoIpmaBox"},
    {110, "NoIlocBox"},
    {111, "NoIinfBox"},
    {112, "NoIprpBox"},
    {113, "NoIrefBox"},
    {114, "NoPictHandler"},
    {115, "IpmaBoxReferencesNonexistingProperty"},
    {116, "NoPropertiesAssignedToItem"},
    {117, "NoItemData"},
    {118, "InvalidGridData"},
    {119, "MissingGridImages"},
    {120, "InvalidCleanAperture"},
    {121, "InvalidOverlayData"},
    {122, "OverlayImageOutsideOfCanvas"},
    {123, "AuxiliaryImageTypeUnspecified"},
    {124, "NoOrInvalidPrimaryItem"},
    {125, "NoInfeBox"},
    {126, "UnknownColorProfileType"},
    {127, "WrongTileImageChromaFormat"},
    {128, "InvalidFractionalNumber"},
    {129, "InvalidImageSize"},
    {130, "InvalidPixiBox"},
    {131, "NoAv1CBox"},
    {132, "WrongTileImagePixelDepth"},
    {133, "UnknownNCLXColorPrimaries"},
    {134, "UnknownNCLXTransferCharacteristics"},
    {135, "UnknownNCLXMatrixCoefficients"},
    {1000, "SecurityLimitExceeded"},
    {2000, "NonexistingItemReferenced"},
    {2001, "NullPointerArgument"},
    {2002, "NonexistingImageChannelReferenced"},
    {2003, "UnsupportedPluginVersion"},
    {2004, "UnsupportedWriterVersion"},
    {2005, "UnsupportedParameter"},
    {2006, "InvalidParameterValue"},
    {3000, "UnsupportedCodec"},
    {3001, "UnsupportedImageType"},
    {3002, "UnsupportedDataVersion"},
    {3003, "UnsupportedColorConversion"},
    {3004, "UnsupportedItemConstructionMethod"},
    {3005, "UnsupportedHeaderCompressionMethod"},
    {4000, "UnsupportedBitDepth"},
    {5000, "CannotWriteOutputData"},
    {6000, "PluginLoadingError"},
    {6001, "PluginIsNotLoaded"},
    {6002, "CannotReadPluginDirectory"},
};

std::string name_of(std::span<const NamedCode> table, int code) {
  const auto it = std::ranges::find(table, code, &NamedCode::code);
  return it != table.end() ? std::string(it->name) : std::to_string(code);
}

// "{code} ({sub-code}) {message}"
std::string describe(const heif_error& e) {
  return name_of(kErrorNames, e.code) + " (" + name_of(kSubErrorNames, e.subcode) + ") " + (e.message ? e.message : "");
}

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

// Initialises the library for one decoding and releases it at the end; the
// library counts these calls.
struct LibraryUse {
  LibraryUse() {
    heif_init_params params{};
    params.version = 0;
    heif_init(&params);
  }
  ~LibraryUse() { heif_deinit(); }
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;
};

// The source as libheif reads it: opened once without following links, as
// every registered source is, checked to be a regular file, and read through
// that descriptor alone. Naming it again would follow whatever was swapped in
// since, and a FIFO would stall the open.
class SourceFile {
 public:
  static Result<std::unique_ptr<SourceFile>> open(const std::filesystem::path& path) {
    UniqueFd fd(open_registered_source(path.native()));
    if (!fd.valid())
      return fail("Could not read HEIC: " + (errno == ENOENT ? std::string("InputDoesNotExist (Unspecified) Input file does not exist")
                                                             : os_error_text(errno)));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail("Could not read HEIC: " + os_error_text(errno));
    if (!S_ISREG(status.st_mode)) return fail("Registered source is not a file.");
    return std::unique_ptr<SourceFile>(new SourceFile(std::move(fd), static_cast<std::uint64_t>(status.st_size)));
  }

  // The context keeps reading through this object until it is freed.
  heif_error read_into(heif_context* context) { return heif_context_read_from_reader(context, &kReader, this, nullptr); }

 private:
  SourceFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  static SourceFile& of(void* userdata) { return *static_cast<SourceFile*>(userdata); }
  static std::int64_t position(void* userdata) { return static_cast<std::int64_t>(of(userdata).position_); }
  static int read(void* data, std::size_t size, void* userdata) {
    auto& file = of(userdata);
    auto* out = static_cast<std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
      const ssize_t got = ::pread(file.fd_.get(), out + done, size - done, static_cast<off_t>(file.position_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return 1;
      done += static_cast<std::size_t>(got);
    }
    file.position_ += size;
    return 0;
  }
  static int seek(std::int64_t position, void* userdata) {
    if (position < 0) return 1;
    of(userdata).position_ = static_cast<std::uint64_t>(position);
    return 0;
  }
  static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* userdata) {
    return target >= 0 && static_cast<std::uint64_t>(target) <= of(userdata).size_ ? heif_reader_grow_status_size_reached
                                                                                   : heif_reader_grow_status_size_beyond_eof;
  }
  static constexpr heif_reader kReader{1, position, read, seek, wait_for_file_size};

  UniqueFd fd_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace

namespace {

using ContextPtr = std::unique_ptr<heif_context, ContextFree>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleRelease>;
using ImagePtr = std::unique_ptr<heif_image, ImageRelease>;

// The file's context and primary image, its size within the pixel limit.
struct Primary {
  std::unique_ptr<SourceFile> file;  // declared first: closed after the context that reads it
  ContextPtr context;                // released after the handle
  HandlePtr handle;
};

Result<Primary> open_primary(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (text::to_valid_utf8(native) != native) return fail("Invalid path encoding");
  Primary primary;
  primary.file = VORLANE_TRY(SourceFile::open(path));
  primary.context.reset(heif_context_alloc());
  if (!primary.context) return fail("Could not read HEIC: MemoryAllocationError (Unspecified) out of memory");
  // Grid images decode their tiles on this many threads.
  heif_context_set_max_decoding_threads(primary.context.get(),
                                        static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  if (const auto e = primary.file->read_into(primary.context.get()); e.code != heif_error_Ok)
    return fail("Could not read HEIC: " + describe(e));

  heif_image_handle* raw_handle = nullptr;
  const auto got = heif_context_get_primary_image_handle(primary.context.get(), &raw_handle);
  primary.handle.reset(raw_handle);
  if (got.code != heif_error_Ok) return fail("Could not get HEIC image handle: " + describe(got));

  const int width = heif_image_handle_get_width(primary.handle.get());
  const int height = heif_image_handle_get_height(primary.handle.get());
  VORLANE_TRY(check_pixel_limit(static_cast<std::uint64_t>(std::max(width, 0)),
                                static_cast<std::uint64_t>(std::max(height, 0))));
  return primary;
}

// An interleaved 8-bit RGB plane of the decoded image, as upright pixels.
struct RgbPlane {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<RgbPlane> rgb_plane_of(heif_image* image) {
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  if (!plane) return fail("No interleaved RGB plane in HEIC");
  const auto width = static_cast<std::uint32_t>(std::max(0, heif_image_get_width(image, heif_channel_interleaved)));
  const auto height = static_cast<std::uint32_t>(std::max(0, heif_image_get_height(image, heif_channel_interleaved)));
  if (stride < 0 || static_cast<std::size_t>(stride) < std::size_t{width} * 3)
    return fail("Could not construct RGB image from HEIC pixels");
  return RgbPlane{plane, static_cast<std::size_t>(stride), width, height};
}

Result<ImagePtr> decode_rgb(const Primary& primary) {
  heif_image* raw_image = nullptr;
  const auto decoded =
      heif_decode_image(primary.handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
  ImagePtr image(raw_image);
  if (decoded.code != heif_error_Ok) return fail("Could not decode HEIC: " + describe(decoded));
  return image;
}

}  // namespace

Result<RgbImage> decode_heif_file(const std::filesystem::path& path) {
  const LibraryUse library;
  const auto primary = VORLANE_TRY(open_primary(path));
  const auto image = VORLANE_TRY(decode_rgb(primary));
  const auto plane = VORLANE_TRY(rgb_plane_of(image.get()));
  const std::size_t row = std::size_t{plane.width} * 3;
  RgbImage out{plane.width, plane.height, std::vector<std::uint8_t>(row * plane.height)};
  if (plane.stride == row) {
    if (!out.pixels.empty()) std::memcpy(out.pixels.data(), plane.data, out.pixels.size());
  } else {
    for (std::uint32_t y = 0; y < plane.height; ++y)
      std::memcpy(out.pixels.data() + y * row, plane.data + std::size_t{y} * plane.stride, row);
  }
  return out;
}

Result<std::vector<std::uint8_t>> heif_file_to_jpeg(const std::filesystem::path& path) {
  const LibraryUse library;
  const auto primary = VORLANE_TRY(open_primary(path));
  const auto image = VORLANE_TRY(decode_rgb(primary));
  const auto plane = VORLANE_TRY(rgb_plane_of(image.get()));
  return encode_jpeg_rows(plane.width, plane.height, plane.data, plane.stride);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_heif_size(const std::filesystem::path& path) {
  const LibraryUse library;
  const std::string& native = path.native();
  if (text::to_valid_utf8(native) != native) return std::nullopt;
  const auto file = SourceFile::open(path);
  if (!file) return std::nullopt;
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context || (*file)->read_into(context.get()).code != heif_error_Ok) return std::nullopt;
  heif_image_handle* raw_handle = nullptr;
  const auto got = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
  if (got.code != heif_error_Ok) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_width(handle.get()))),
                   static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_height(handle.get())))};
}

}  // namespace vorlane::images
