/*
 * Decides which file type a sector may start, and keeps the table that gives each type its names,
 * family and structure parser. ProbeMediaHeader turns leading bytes into a type number, which is
 * also that type's position in RawTypes, so the matching parser is found by index. ChecklistRows
 * is derived from the same table once, and the two name functions at the end write and read back
 * the numbers in carved file names. The tables are built on first use and stay unchanged, so
 * references and pointers into them remain valid.
 */
#include "raw/carve_types.h"

#include <cstring>

#include "raw/media_extent.h"

namespace salvora {

const std::vector<RawTypeInfo>& RawTypes() {
    using F = RawFamily;
    // Rows must stay in type order, without gaps: ChecklistRows takes the first four by position.
    // Types that share a container share a parser, as WebP, AVI and WAV do with ParseRiffExtent.
    static const std::vector<RawTypeInfo> types = {
        {0, F::Documents, "doc", "Word", "DOC", "Microsoft Word File(s) (.DOC)", nullptr},
        {1, F::Documents, "xls", "Excel", "XLS", "Microsoft Excel File(s) (.XLS)", nullptr},
        {2, F::Documents, "ppt", "PowerPoint", "PPT", "Microsoft PowerPoint File(s) (.PPT)", nullptr},
        {3, F::Archives, "zip", "Zip", "ZIP", "Compressed File(s) (.Zip)", nullptr},
        {kRawJpeg, F::Pictures, "jpg", "JPEG", "JPG", "JPEG Picture(s) (.JPG)", ParseJpegExtent},
        {kRawPng, F::Pictures, "png", "PNG", "PNG", "PNG Picture(s) (.PNG)", ParsePngExtent},
        {kRawGif, F::Pictures, "gif", "GIF", "GIF", "GIF Picture(s) (.GIF)", ParseGifExtent},
        {kRawBmp, F::Pictures, "bmp", "BMP", "BMP", "Bitmap Picture(s) (.BMP)", ParseBmpExtent},
        {kRawWebp, F::Pictures, "webp", "WebP", "WEBP", "WebP Picture(s) (.WEBP)", ParseRiffExtent},
        {kRawTiff, F::Pictures, "tif", "TIFF/camera raw", "TIF", "TIFF and Camera Raw Picture(s) (.TIF, .CR2, .NEF, .ARW, .DNG)",
         ParseTiffExtent},
        {kRawHeic, F::Pictures, "heic", "HEIC/AVIF", "HEIC", "HEIC, HEIF and AVIF Picture(s) (.HEIC, .AVIF)",
         ParseIsoMediaExtent},
        {kRawMp4, F::Video, "mp4", "MP4/MOV", "MP4", "MP4, MOV and 3GP Video(s) (.MP4, .MOV, .3GP)", ParseIsoMediaExtent},
        {kRawAvi, F::Video, "avi", "AVI", "AVI", "AVI Video(s) (.AVI)", ParseRiffExtent},
        {kRawMkv, F::Video, "mkv", "Matroska/WebM", "MKV", "Matroska and WebM Video(s) (.MKV, .WEBM)", ParseMatroskaExtent},
        {kRawMpeg, F::Video, "mpg", "MPEG", "MPG", "MPEG Video(s) (.MPG, .TS)", ParseMpegExtent},
        {kRawMp3, F::Audio, "mp3", "MP3", "MP3", "MP3 Audio (.MP3)", ParseMp3Extent},
        {kRawWav, F::Audio, "wav", "WAV", "WAV", "WAV Audio (.WAV)", ParseRiffExtent},
        {kRawOgg, F::Audio, "ogg", "Ogg", "OGG", "Ogg Audio (.OGG)", ParseOggExtent},
        {kRawFlac, F::Audio, "flac", "FLAC", "FLAC", "FLAC Audio (.FLAC)", ParseFlacExtent},
        {kRawM4a, F::Audio, "m4a", "M4A", "M4A", "MPEG-4 Audio (.M4A)", ParseIsoMediaExtent},
        {kRawPdf, F::Documents, "pdf", "PDF", "PDF", "PDF Document(s) (.PDF)", ParsePdfExtent},
        {kRawRtf, F::Documents, "rtf", "RTF", "RTF", "Rich Text Document(s) (.RTF)", ParseRtfExtent},
    };
    return types;
}

// The match is exact and case-sensitive: "jpg" is found, "JPG" gives null.
const RawTypeInfo* RawTypeByName(std::string_view name) {
    for (const RawTypeInfo& t : RawTypes())
        if (name == t.name) return &t;
    return nullptr;
}

const char* RawFamilyName(RawFamily family) {
    // In the order of the RawFamily enumerators, which index it without a range check.
    static const char* const kNames[] = {"documents", "archives", "pictures", "video", "audio"};
    return kNames[static_cast<int>(family)];
}

const char* RawFamilyFolder(RawFamily family) {
    // Same order as the enumerators here too; a new family needs an entry in both arrays.
    static const char* const kNames[] = {"Documents", "Archives", "Pictures", "Video", "Audio"};
    return kNames[static_cast<int>(family)];
}

const std::vector<ChecklistRow>& ChecklistRows() {
    // With the present table this gives 26 rows: 4 signature types, 4 family rows and 18 media
    // types. Pictures starts at row 4, Videos at 12, Music and Audio at 17 and Other Documents at
    // 23.
    static const std::vector<ChecklistRow> rows = [] {
        std::vector<ChecklistRow> r;
        const auto& types = RawTypes();
        for (int t = 0; t < 4; ++t) r.push_back({types[static_cast<std::size_t>(t)].item, t, types[static_cast<std::size_t>(t)].family});
        // Archives has no entry because its one type, ZIP, is already among the first four rows. A
        // media type added to that family would get no row until the family is listed here.
        const std::pair<RawFamily, const char*> families[] = {{RawFamily::Pictures, "Pictures"},
                                                              {RawFamily::Video, "Videos"},
                                                              {RawFamily::Audio, "Music and Audio"},
                                                              {RawFamily::Documents, "Other Documents"}};
        for (const auto& [family, text] : families) {
            r.push_back({std::string(text) + " (all below)", -1, family});
            // The test for 4 and up keeps Word, Excel and PowerPoint, which are in the Documents
            // family too, from being listed a second time.
            for (const RawTypeInfo& t : types)
                if (t.type >= 4 && t.family == family) r.push_back({std::string("    ") + t.item, t.type, family});
        }
        return r;
    }();
    return rows;
}

namespace {

// The length is passed in because some signatures contain zero bytes, where a string function
// would stop. A signature that runs past the window counts as no match.
bool Is(std::span<const std::uint8_t> b, std::size_t at, const char* s, std::size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, s, n) == 0;
}

// Put together byte by byte, so neither alignment nor the host's byte order matters. It checks no
// bounds.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

}  // namespace


int ProbeMediaHeader(std::span<const std::uint8_t> b, const RawTypeSet& wanted) {
    if (b.size() < 16) return -1;
    // A header that is recognised but not wanted ends the probe with -1; it is not tried as
    // another type.
    auto want = [&](int t) { return wanted[static_cast<std::size_t>(t)] ? t : -1; };
    switch (b[0]) {
        case 0xFF:
            // The start marker FF D8 must be followed by a marker that plausibly comes first: an
            // application segment (E0 to EF), a quantization table (DB), a Huffman table (C4), a
            // baseline frame (C0) or a comment (FE).
            if (b[1] == 0xD8 && b[2] == 0xFF && ((b[3] >= 0xE0 && b[3] <= 0xEF) || b[3] == 0xDB || b[3] == 0xC4 ||
                                                 b[3] == 0xC0 || b[3] == 0xFE))
                return want(kRawJpeg);
            // Asked before the walk, not after it, so the frames are not followed when MP3 is not
            // wanted.
            if (wanted[kRawMp3]) {
                // Bare MPEG audio: three frames in a row.
                std::size_t at = 0;
                // A sync pattern of two bytes is common in random data, so each frame's length
                // must lead to another valid header. With 417-byte frames the headers lie at 0,
                // 417 and 834, and the window must hold at least 838 bytes.
                for (int k = 0; k < 3; ++k) {
                    if (at + 4 > b.size()) return -1;
                    const std::uint32_t len = Mp3FrameLength(b.data() + at);
                    // The later headers must repeat the second byte (version, layer, protection)
                    // and the sample rate bits of the third. Bit rate and padding may differ, as
                    // they do in variable bit rate files.
                    if (len == 0 || (k > 0 && (b[at + 1] != b[1] || ((b[at + 2] ^ b[2]) & 0x0C)))) return -1;
                    at += len;
                }
                return kRawMp3;
            }
            return -1;
        case 0x89: return Is(b, 0, "\x89PNG\r\n\x1a\n", 8) ? want(kRawPng) : -1;
        case 'G':  // 0x47, also the sync byte of transport stream packets
            if (Is(b, 0, "GIF87a", 6) || Is(b, 0, "GIF89a", 6)) return want(kRawGif);
            // Packets are 188 bytes long, so four sync bytes in a row are asked for, the last at
            // 564. One 'G' alone would match far too much.
            return b.size() > 3 * 188 && b[188] == 0x47 && b[376] == 0x47 && b[564] == 0x47 ? want(kRawMpeg) : -1;
        case 'B': {
            // The four reserved bytes of the file header must be zero, which rules out most text
            // that starts with "BM".
            if (b[1] != 'M' || b[6] | b[7] | b[8] | b[9]) return -1;
            const std::uint32_t dib = Le32(b, 14);
            if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 108 && dib != 124) return -1;
            // The 12-byte header stores width and height in 16 bits each, so its plane count comes
            // four bytes earlier than in the longer headers. The count must be 1.
            const std::size_t planes = dib == 12 ? 22 : 26;
            if (b[planes] != 1 || b[planes + 1] != 0) return -1;
            return want(kRawBmp);
        }
        case 'R':
            if (!Is(b, 0, "RIFF", 4)) return -1;
            // The form name at 8 is tested together with the start of the first chunk's name.
            // Seven bytes are enough for WebP, as "VP8 ", "VP8L" and "VP8X" all begin alike. The
            // size at 4 is left to the parser.
            if (Is(b, 8, "WEBPVP8", 7)) return want(kRawWebp);
            if (Is(b, 8, "AVI LIST", 8)) return want(kRawAvi);
            if (Is(b, 8, "WAVEfmt ", 8) || Is(b, 8, "WAVEJUNK", 8) || Is(b, 8, "WAVELIST", 8)) return want(kRawWav);
            return -1;
        case 'I':
            if (Is(b, 0, "II*\0", 4)) {
                const std::uint32_t ifd = Le32(b, 4);
                // The first directory cannot lie inside the 8-byte header, and an offset of 1 GiB
                // or more is not believed.
                return ifd >= 8 && ifd < (1u << 30) ? want(kRawTiff) : -1;
            }
            // An ID3v2 tag stores its size in four bytes of seven bits, so a set top bit in one of
            // them means this is no tag.
            if (Is(b, 0, "ID3", 3) && b[3] >= 2 && b[3] <= 4 && !((b[6] | b[7] | b[8] | b[9]) & 0x80)) return want(kRawMp3);
            return -1;
        case 'M':
            if (Is(b, 0, "MM\0*", 4)) {
                // The same directory offset in big-endian order, held to the same limits.
                const std::uint32_t ifd = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
                return ifd >= 8 && ifd < (1u << 30) ? want(kRawTiff) : -1;
            }
            return -1;
        case 0x1A: return Is(b, 0, "\x1a\x45\xdf\xa3", 4) ? want(kRawMkv) : -1;
        case 0x00:
            // A pack header: the bits after the start code are 01 for MPEG-2 and 0010 for MPEG-1.
            if (Is(b, 0, "\0\0\1\xba", 4) && ((b[4] & 0xC0) == 0x40 || (b[4] & 0xF0) == 0x20)) return want(kRawMpeg);
            if (Is(b, 4, "ftyp", 4)) {
                const std::uint32_t size = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
                // The box needs 16 bytes for its own header, the major brand and the minor
                // version. Above 4096 bytes it is taken for chance data.
                if (size < 16 || size > 4096) return -1;
                const char* stem = IsoMediaStem(b.data() + 8);
                if (!std::strcmp(stem, "HEIC") || !std::strcmp(stem, "HEIF") || !std::strcmp(stem, "AVIF")) return want(kRawHeic);
                if (!std::strcmp(stem, "M4A")) return want(kRawM4a);
                // Brands that are neither still pictures nor M4A end up here, so MP4 is the
                // fallback for this container.
                return want(kRawMp4);
            }
            return -1;
        // Flag 0x02 marks the first page of a stream. Without it, a later page that happens to
        // start a sector would be taken for a new file.
        case 'O': return Is(b, 0, "OggS\0", 5) && (b[5] & 0x02) ? want(kRawOgg) : -1;
        // The first metadata block must be STREAMINFO, type 0 and 34 bytes long. The mask drops
        // the bit that says whether it is the last block.
        case 'f': return Is(b, 0, "fLaC", 4) && (b[4] & 0x7F) == 0 && b[5] == 0 && b[6] == 0 && b[7] == 34 ? want(kRawFlac) : -1;
        case '%': return (Is(b, 0, "%PDF-1.", 7) || Is(b, 0, "%PDF-2.", 7)) ? want(kRawPdf) : -1;
        case '{': return Is(b, 0, "{\\rtf", 5) ? want(kRawRtf) : -1;
        default: return -1;
    }
}

// The stem serves as prefix and as extension, which is what CarvedNumber checks when it reads the
// name back.
std::string CarvedName(const std::string& stem, std::uint32_t number, bool damaged) {
    return stem + std::to_string(number) + (damaged ? "-damaged" : "") + "." + stem;
}

std::uint32_t CarvedNumber(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    const std::string_view ext = name.substr(dot + 1);
    // The extension holds no dot, so once the name is known to begin with it, the dot cannot lie
    // inside that prefix and the subtraction below cannot wrap.
    if (ext.empty() || name.size() < ext.size() + 2 || name.substr(0, ext.size()) != ext) return 0;
    std::string_view digits = name.substr(ext.size(), dot - ext.size());
    // "JPG13-damaged.JPG" leaves "13-damaged" here, and then "13". The length must exceed 8, so a
    // name with the suffix but no number keeps it and fails at the first character.
    if (digits.size() > 8 && digits.substr(digits.size() - 8) == "-damaged") digits.remove_suffix(8);
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 9) return 0;
    std::uint32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
}

}  // namespace salvora
