/*
 * Reads HEIC files through libheif and gives their RGB pixels, a JPEG made from them, or just the
 * picture's size. An entry point first holds a LibraryUse, then opens the path once as a
 * SourceFile whose callbacks feed libheif. The two that need pixels go through open_primary, which
 * applies the pixel limit before anything is decoded, and decode_rgb, which checks the planes that
 * DecodedRows later walks without checks. Lifetimes are nested: the library use outlasts the
 * context, and the file outlasts the context that reads from it.
 */
#include "platform/images/heif_image.h"

#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/images/byte_source.h"
#include "platform/images/heif_boxes.h"
#include "platform/images/hevc_decoder.h"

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

// A code missing from the table comes out as its number, so a newer libheif's errors still say
// something: 136 becomes "136".
std::string name_of(std::span<const NamedCode> table, int code) {
  const auto it = std::ranges::find(table, code, &NamedCode::code);
  return it != table.end() ? std::string(it->name) : std::to_string(code);
}

// "{code} ({sub-code}) {message}"
std::string describe(const heif_error& e) {
  // A code 2 with sub-code 102 starts "InvalidInput (NoFtypBox) ". A null message adds nothing, as
  // building a string from it would be undefined.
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
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// Asks libheif for at most 32 HEVC decoders and looks for the threaded one by the text of its id.
// The count is clamped so that the search stays inside the array whatever number comes back.
bool is_threaded_decoder_registered() {
  std::array<const heif_decoder_descriptor*, 32> found{};
  const int count = heif_get_decoder_descriptors(heif_compression_HEVC, found.data(), static_cast<int>(found.size()));
  return std::any_of(found.begin(), found.begin() + std::clamp(count, 0, static_cast<int>(found.size())), [](auto* d) {
    const char* id = heif_decoder_descriptor_get_id_name(d);
    return id && std::string_view(id) == kThreadedHevcDecoderId;
  });
}

// Initialises the library for one decoding and releases it at the end; the
// library counts these calls. Its last release drops every decoder it holds,
// so the threaded one is registered again with the first use after it. The
// lock keeps that registration apart from another use's first decoding.
class LibraryUse {
 public:
  LibraryUse() {
    const std::lock_guard lock(mutex());
    heif_init_params params{};
    params.version = 0;
    heif_init(&params);
    // Looking first avoids registering the plugin twice while another use still holds the library.
    // After a registration the list is read again, so the id is handed out only if libheif really
    // lists it.
    threaded_ = is_threaded_decoder_registered() ||
                (heif_register_decoder_plugin(&threaded_hevc_decoder()).code == heif_error_Ok && is_threaded_decoder_registered());
  }
  ~LibraryUse() {
    const std::lock_guard lock(mutex());
    heif_deinit();
  }
  // A copy would call heif_deinit without a heif_init of its own and upset the library's count.
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;

  // The decoder a single picture is decoded with: the threaded one when it
  // could be registered, libheif's own otherwise.
  const char* decoder_id() const { return threaded_ ? kThreadedHevcDecoderId : nullptr; }

 private:
  // One mutex for the whole process, created on first use; a mutex per object would not keep two
  // uses apart.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  bool threaded_ = false;
};

// The source as libheif reads it: opened once without following links, as
// every registered source is, checked to be a regular file, and read through
// that descriptor alone. Naming it again would follow whatever was swapped in
// since, and a FIFO would stall the open.
class SourceFile final : public ByteSource {
 public:
  // The object lives on the heap because libheif keeps its raw address after read_into. Moving the
  // owning pointer, as Primary does, leaves that address unchanged.
  static Result<std::unique_ptr<SourceFile>> open(const std::filesystem::path& path) {
    UniqueFd fd(open_registered_source(path.native()));
    // A missing file is reported in the form describe gives libheif's errors; other failures carry
    // the text for errno, which must be read before another call changes it.
    if (!fd.valid())
      return fail("Could not read HEIC: " + (errno == ENOENT ? std::string("InputDoesNotExist (Unspecified) Input file does not exist")
                                                             : os_error_text(errno)));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail("Could not read HEIC: " + os_error_text(errno));
    if (!S_ISREG(status.st_mode)) return fail("Registered source is not a file.");
    // The constructor is private, so std::make_unique could not call it. The size is taken once
    // here and bounds later reads even if the file grows.
    return std::unique_ptr<SourceFile>(new SourceFile(std::move(fd), static_cast<std::uint64_t>(status.st_size)));
  }

  // The context keeps reading through this object until it is freed.
  heif_error read_into(heif_context* context) { return heif_context_read_from_reader(context, &kReader, this, nullptr); }

  std::uint64_t size() const override { return size_; }
  // Independent of libheif's reading position, so the box parser can use it while a context is
  // open on the same file. Testing the offset first keeps the subtraction from wrapping.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    return read_fully(offset, out.data(), out.size());
  }

 private:
  // Fills the whole buffer or fails. pread may return fewer bytes than asked, so the loop
  // continues from what has arrived, and an interrupted call is repeated. A result of 0 means the
  // file ended early, for instance because it was shortened after opening, and counts as failure.
  bool read_fully(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    for (std::size_t done = 0; done < size;) {
      const ssize_t got = ::pread(fd_.get(), out + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  SourceFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  // The userdata is the object that read_into passed as this.
  static SourceFile& of(void* userdata) { return *static_cast<SourceFile*>(userdata); }
  static std::int64_t position(void* userdata) { return static_cast<std::int64_t>(of(userdata).position_); }
  // libheif expects 0 for success. The position moves only after a complete read, so a failed one
  // leaves it where it was.
  static int read(void* data, std::size_t size, void* userdata) {
    auto& file = of(userdata);
    if (!file.read_fully(file.position_, static_cast<std::uint8_t*>(data), size)) return 1;
    file.position_ += size;
    return 0;
  }
  // A position past the end is accepted here; a later read of one or more bytes from there fails
  // in read_fully.
  static int seek(std::int64_t position, void* userdata) {
    if (position < 0) return 1;
    of(userdata).position_ = static_cast<std::uint64_t>(position);
    return 0;
  }
  // The file is complete from the start, so there is nothing to wait for. With 1000 bytes, target
  // 1000 is reached and 1001 is beyond the end.
  static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* userdata) {
    return target >= 0 && static_cast<std::uint64_t>(target) <= of(userdata).size_ ? heif_reader_grow_status_size_reached
                                                                                   : heif_reader_grow_status_size_beyond_eof;
  }
  // The leading 1 is the version of libheif's reader interface; the callbacks follow in the order
  // its struct declares them.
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

// Goes as far as the primary image's handle without decoding a pixel. Members of the result are
// filled in the order they depend on each other, so an early return releases whatever exists by
// then in reverse.
Result<Primary> open_primary(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // A path that the UTF-8 conversion would alter is refused before the file is touched.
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
  // Taken over before the error check, so a handle is released on the failure path too; a null one
  // is ignored.
  primary.handle.reset(raw_handle);
  if (got.code != heif_error_Ok) return fail("Could not get HEIC image handle: " + describe(got));

  const int width = heif_image_handle_get_width(primary.handle.get());
  const int height = heif_image_handle_get_height(primary.handle.get());
  // Negative sizes become 0 before the cast, since -1 would otherwise turn into the largest 64-bit
  // number. The limit has to come before decoding, which is where memory for the whole picture is
  // needed.
  VORLANE_TRY(check_pixel_limit(static_cast<std::uint64_t>(std::max(width, 0)),
                                static_cast<std::uint64_t>(std::max(height, 0))));
  return primary;
}

// libheif's RGB of the primary image, upright. For 8-bit sources the three
// planes libheif converts the picture into (asked for one interleaved plane,
// it would copy them once more into 36 MB of its own for 12 megapixels); for
// deeper ones the interleaved plane, where libheif brings samples to 8 bits.
struct DecodedRgb {
  // Owns the memory that planes points into, so those pointers are valid only as long as this
  // struct keeps the image.
  ImagePtr image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interleaved = false;
  std::array<const std::uint8_t*, 3> planes{};  // R, G and B; or the interleaved plane alone
  // Bytes from the start of one row to the next, which may include padding after the pixels.
  std::array<std::size_t, 3> strides{};
};

// Both depths must be exactly 8. A picture with 8-bit luma and 10-bit chroma, or one whose depth
// libheif cannot tell, takes the interleaved route.
bool is_eight_bit(const Primary& primary) {
  return heif_image_handle_get_luma_bits_per_pixel(primary.handle.get()) == 8 &&
         heif_image_handle_get_chroma_bits_per_pixel(primary.handle.get()) == 8;
}

// Decodes into the layout chosen by bit depth, then checks size, stride and sample depth of the
// planes it will hand out. DecodedRows does plain pointer arithmetic on the result and relies on
// these checks.
Result<DecodedRgb> decode_rgb(const Primary& primary, const LibraryUse& library) {
  const bool planar = is_eight_bit(primary);
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return fail("Could not decode HEIC: MemoryAllocationError (Unspecified) out of memory");
  // A null id leaves the choice of decoder to libheif.
  options->decoder_id = library.decoder_id();
  heif_image* raw_image = nullptr;
  const auto decoded = heif_decode_image(primary.handle.get(), &raw_image, heif_colorspace_RGB,
                                         planar ? heif_chroma_444 : heif_chroma_interleaved_RGB, options.get());
  // The image gets its owner before the result is checked, so the failure return frees whatever
  // was allocated.
  DecodedRgb out{.image = ImagePtr(raw_image), .interleaved = !planar};
  if (decoded.code != heif_error_Ok) return fail("Could not decode HEIC: " + describe(decoded));

  // In the interleaved case the channel is repeated just to fill the array; the loop below looks
  // at the first entry alone.
  const std::array<heif_channel, 3> channels =
      planar ? std::array{heif_channel_R, heif_channel_G, heif_channel_B}
             : std::array{heif_channel_interleaved, heif_channel_interleaved, heif_channel_interleaved};
  // The first plane sets the picture's size, and the loop refuses a plane that differs from it.
  const int width = heif_image_get_width(out.image.get(), channels[0]);
  const int height = heif_image_get_height(out.image.get(), channels[0]);
  if (width <= 0 || height <= 0) return fail(planar ? "Could not construct RGB image from HEIC pixels" : "No interleaved RGB plane in HEIC");
  out.width = static_cast<std::uint32_t>(width), out.height = static_cast<std::uint32_t>(height);
  for (std::size_t c = 0; c < (planar ? 3 : 1); ++c) {
    int stride = 0;
    out.planes[c] = heif_image_get_plane_readonly(out.image.get(), channels[c], &stride);
    if (!out.planes[c]) return fail(planar ? "Could not construct RGB image from HEIC pixels" : "No interleaved RGB plane in HEIC");
    // The pixel bytes in a row: for a width of 4000, 4000 in a single colour plane and 12000 when
    // interleaved. A stride of 4096 would pass for the former and fail for the latter.
    const std::size_t row = std::size_t{out.width} * (planar ? 1 : 3);
    // The sign is tested before the cast, which would make a negative stride look huge and pass.
    // The depth must be 8 because rows are read as one byte per sample.
    if (stride < 0 || static_cast<std::size_t>(stride) < row || heif_image_get_width(out.image.get(), channels[c]) != width ||
        heif_image_get_height(out.image.get(), channels[c]) != height ||
        heif_image_get_bits_per_pixel_range(out.image.get(), channels[c]) != 8)
      return fail("Could not construct RGB image from HEIC pixels");
    out.strides[c] = static_cast<std::size_t>(stride);
  }
  return out;
}

// The decoded rows for the encoder: the interleaved plane's rows where they
// lie, or 16 rows at a time interleaved from the three planes.
class DecodedRows final : public RgbRows {
 public:
  // Keeps a reference, so the DecodedRgb must outlive this object. The strip stays empty for
  // interleaved pictures; at a width of 4000 a planar one takes 4000 × 3 × 16 = 192000 bytes.
  explicit DecodedRows(const DecodedRgb& rgb)
      : rgb_(rgb), strip_(rgb.interleaved ? 0 : std::size_t{rgb.width} * 3 * kStripRows) {}

  // In the planar case the result points into the strip and holds until a row 16 further on, or
  // any other with the same remainder, is asked for. Row 37 goes to slot 5, which rows 21 and 53
  // share. The caller must keep y below the height, as nothing here checks it.
  const std::uint8_t* row(std::uint32_t y) override {
    if (rgb_.interleaved) return rgb_.planes[0] + std::size_t{y} * rgb_.strides[0];
    std::uint8_t* out = strip_.data() + std::size_t{y % kStripRows} * rgb_.width * 3;
    const std::uint8_t* r = rgb_.planes[0] + std::size_t{y} * rgb_.strides[0];
    const std::uint8_t* g = rgb_.planes[1] + std::size_t{y} * rgb_.strides[1];
    const std::uint8_t* b = rgb_.planes[2] + std::size_t{y} * rgb_.strides[2];
    for (std::uint32_t x = 0; x < rgb_.width; ++x, out += 3) out[0] = r[x], out[1] = g[x], out[2] = b[x];
    // Computed afresh because out has moved past the end of the row by now.
    return strip_.data() + std::size_t{y % kStripRows} * rgb_.width * 3;
  }

 private:
  static constexpr std::uint32_t kStripRows = 16;
  const DecodedRgb& rgb_;
  std::vector<std::uint8_t> strip_;
};

// The source's ICC profile, when it has one ('prof' or 'rICC'); an nclx
// description alone gives none.
std::vector<std::uint8_t> icc_profile_of(const Primary& primary) {
  // The size has to be known first, because libheif writes the profile into a buffer the caller
  // provides. Both a missing profile and a failed read give an empty vector, so a picture is still
  // converted without one.
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(primary.handle.get());
  std::vector<std::uint8_t> profile(size);
  if (size == 0 || heif_image_handle_get_raw_color_profile(primary.handle.get(), profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

}  // namespace

Result<RgbImage> decode_heif_file(const std::filesystem::path& path) {
  // Declared first so that it is destroyed last: the image, handle and context must be released
  // before heif_deinit runs.
  const LibraryUse library;
  const auto primary = VORLANE_TRY(open_primary(path));
  const auto rgb = VORLANE_TRY(decode_rgb(primary, library));
  DecodedRows rows(rgb);
  const std::size_t row = std::size_t{rgb.width} * 3;
  RgbImage out{rgb.width, rgb.height, std::vector<std::uint8_t>(row * rgb.height)};
  // Copying row by row drops any padding, so the pixels end up packed at exactly three bytes each,
  // whichever layout was decoded.
  for (std::uint32_t y = 0; y < rgb.height; ++y) std::memcpy(out.pixels.data() + y * row, rows.row(y), row);
  return out;
}

// Shares the opening and decoding steps with decode_heif_file, but hands the rows to the encoder
// directly, so no packed copy of the whole picture is made. A source whose chroma format cannot be
// established is encoded with full chroma, which costs bytes rather than detail.
Result<std::vector<std::uint8_t>> heif_file_to_jpeg(const std::filesystem::path& path) {
  const LibraryUse library;
  const auto primary = VORLANE_TRY(open_primary(path));
  const auto rgb = VORLANE_TRY(decode_rgb(primary, library));
  // A 4:2:0 source keeps every chroma sample it has in a 4:2:0 rendition.
  const auto chroma = primary_chroma_is_420(*primary.file) ? ChromaSampling::quarter : ChromaSampling::full;
  const auto profile = icc_profile_of(primary);
  DecodedRows rows(rgb);
  return encode_jpeg(rgb.width, rgb.height, rows, {.chroma = chroma, .icc_profile = profile});
}

// Reads the container but decodes no pixels, and does not apply the pixel limit, so an oversized
// picture still reports its size. Failures from the path check onwards become an empty result
// without a reason.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_heif_size(const std::filesystem::path& path) {
  const LibraryUse library;
  const std::string& native = path.native();
  if (text::to_valid_utf8(native) != native) return std::nullopt;
  // Must stay above the context, which reads through this object until it is freed.
  const auto file = SourceFile::open(path);
  if (!file) return std::nullopt;
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context || (*file)->read_into(context.get()).code != heif_error_Ok) return std::nullopt;
  heif_image_handle* raw_handle = nullptr;
  const auto got = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
  if (got.code != heif_error_Ok) return std::nullopt;
  // A negative size from libheif is reported as 0 instead of wrapping to a huge unsigned number,
  // so callers can receive a zero width or height.
  return std::pair{static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_width(handle.get()))),
                   static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_height(handle.get())))};
}

}  // namespace vorlane::images
