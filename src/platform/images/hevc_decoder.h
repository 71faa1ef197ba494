#pragma once

struct heif_decoder_plugin;

namespace vorlane::images {

// libde265 as a libheif decoder that decodes one picture on several threads
// (an HEVC picture's wavefront rows or tiles), where libheif's own plugin
// decodes it on one; otherwise the same pictures. libheif takes it only for a
// decoding that names it in its options, and libheif 1.15 passes no options
// to the tiles of a grid, which its own plugin decodes several at a time.
inline constexpr const char* kThreadedHevcDecoderId = "vorlane-libde265-threads";
const heif_decoder_plugin& threaded_hevc_decoder();

}  // namespace vorlane::images
