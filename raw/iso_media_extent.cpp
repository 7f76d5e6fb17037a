// ISO base media files (MP4, MOV, 3GP, M4A, HEIC, AVIF): the chain of
// top-level boxes from ftyp on, each with a 32-bit size, or 1 and a 64-bit
// size, or 0 for "to the end". The brand names the kind.
#include <cstring>
#include <string>

#include "raw/media_extent.h"

namespace salvora {

namespace {

bool TopLevel(const char* t) {
    static const char* const kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof",
                                         "mfra", "pdin", "styp", "sidx", "ssix", "prft", "emsg", "udta", "pnot",
                                         "PICT", "junk", "idat", "iinf", "iloc", "beam", "XMP_"};
    for (const char* k : kTypes)
        if (std::memcmp(t, k, 4) == 0) return true;
    return false;
}

}  // namespace

const char* IsoMediaStem(const std::uint8_t* brand) {
    const std::string b(reinterpret_cast<const char*>(brand), 4);
    if (b == "qt  ") return "MOV";
    if (b.compare(0, 3, "3gp") == 0 || b.compare(0, 3, "3g2") == 0) return "3GP";
    if (b == "M4A " || b == "M4B " || b == "M4P ") return "M4A";
    if (b == "avif" || b == "avis") return "AVIF";
    if (b == "heic" || b == "heix" || b == "hevc" || b == "heim" || b == "heis" || b == "hevx") return "HEIC";
    if (b == "mif1" || b == "msf1") return "HEIF";
    return "MP4";
}

std::optional<MediaExtent> ParseIsoMediaExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t h[12];
    bool ok = in.Get(0, h, 12);
    const std::uint32_t ftypSize = in.Be32(0, ok);
    if (!ok || std::memcmp(h + 4, "ftyp", 4) != 0 || ftypSize < 16 || ftypSize > 4096) return std::nullopt;
    MediaExtent result{0, false, IsoMediaStem(h + 8)};
    const bool image = std::strcmp(result.stem, "HEIC") == 0 || std::strcmp(result.stem, "HEIF") == 0 ||
                       std::strcmp(result.stem, "AVIF") == 0;
    bool moov = false, mdat = false, meta = false, moof = false;
    std::uint64_t pos = 0;
    for (int boxes = 0;; ++boxes) {
        char type[4];
        ok = in.Get(pos + 4, reinterpret_cast<std::uint8_t*>(type), 4);
        std::uint64_t size = in.Be32(pos, ok);
        if (!ok || !TopLevel(type) || (boxes > 0 && std::memcmp(type, "ftyp", 4) == 0)) break;
        std::uint64_t header = 8;
        if (size == 1) {
            const std::uint64_t hi = in.Be32(pos + 8, ok), lo = in.Be32(pos + 12, ok);
            if (!ok) break;
            size = hi << 32 | lo;
            header = 16;
        }
        moov = moov || std::memcmp(type, "moov", 4) == 0;
        meta = meta || std::memcmp(type, "meta", 4) == 0;
        moof = moof || std::memcmp(type, "moof", 4) == 0;
        const bool isMdat = std::memcmp(type, "mdat", 4) == 0;
        mdat = mdat || isMdat;
        if (size == 0) {
            // To the end of the file, which nothing else tells: up to the next
            // file the scan saw, or the range's end.
            const std::uint64_t end = source.hint > pos ? source.hint : source.limit;
            return MediaExtent{end, true, result.stem};
        }
        if (size < header) break;
        if (size > source.limit - pos) return MediaExtent{source.limit, true, result.stem};
        pos += size;
        if (pos == source.limit) break;
    }
    result.length = pos;
    result.damaged = image ? !meta : (!(moov || moof) || !mdat);
    if (pos <= ftypSize) return std::nullopt;
    return result;
}

}  // namespace salvora
