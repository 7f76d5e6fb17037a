#pragma once
// Structure parsers of pictures, video, audio and documents: each follows
// its format from the header at the source's first byte to the file's own
// end, as the compound-document and ZIP parsers do. nullopt: the bytes are
// not such a file after all. A file whose structure breaks, or whose end is
// not seen, comes back damaged with the length that held.
#include <optional>

#include "raw/carve_types.h"

namespace salvora {

std::optional<MediaExtent> ParseJpegExtent(const ExtentSource& source);
std::optional<MediaExtent> ParsePngExtent(const ExtentSource& source);
std::optional<MediaExtent> ParseGifExtent(const ExtentSource& source);
std::optional<MediaExtent> ParseBmpExtent(const ExtentSource& source);
std::optional<MediaExtent> ParseRiffExtent(const ExtentSource& source);  // WebP, AVI, WAV
std::optional<MediaExtent> ParseTiffExtent(const ExtentSource& source);  // and CR2, NEF, ARW, DNG
std::optional<MediaExtent> ParseIsoMediaExtent(const ExtentSource& source);  // MP4, MOV, 3GP, M4A, HEIC, AVIF
std::optional<MediaExtent> ParseMatroskaExtent(const ExtentSource& source);  // MKV, WebM
std::optional<MediaExtent> ParseMpegExtent(const ExtentSource& source);  // program and transport streams
std::optional<MediaExtent> ParseMp3Extent(const ExtentSource& source);
std::optional<MediaExtent> ParseOggExtent(const ExtentSource& source);
std::optional<MediaExtent> ParseFlacExtent(const ExtentSource& source);
std::optional<MediaExtent> ParsePdfExtent(const ExtentSource& source);
std::optional<MediaExtent> ParseRtfExtent(const ExtentSource& source);

// Helpers the parsers share.
// A file broken at `at`, never past the range.
inline MediaExtent DamagedAt(std::uint64_t at, const ExtentSource& source, const char* stem = nullptr) {
    return MediaExtent{at < source.limit ? at : source.limit, true, stem};
}
// The kind an ISO base media file is by its major brand: "MP4", "MOV", "3GP", "M4A", "HEIC", "HEIF", "AVIF".
const char* IsoMediaStem(const std::uint8_t* brand);
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* p, std::size_t n);  // zlib's, pre/post inverted by caller
// An MPEG audio frame header at p (4 bytes): its length in bytes, 0 when invalid.
std::uint32_t Mp3FrameLength(const std::uint8_t* p);

}  // namespace salvora
