// Matroska and WebM: the EBML header, then the Segment whose size gives the
// file's end; its top-level children are walked to check it. A Segment of
// unknown size (a recording cut off) ends after its last whole child.
#include <cstring>

#include "raw/media_extent.h"

namespace salvora {

namespace {

// An EBML element id (1-4 bytes, marker bits kept) or size (1-8 bytes,
// marker removed); `unknown` when a size has every value bit set.
bool ReadVint(SourceCursor& in, std::uint64_t& pos, bool isId, std::uint64_t& value, bool* unknown = nullptr) {
    const int first = in.Byte(pos);
    if (first <= 0) return false;
    int len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1)))) ++len;
    if (len > (isId ? 4 : 8)) return false;
    value = isId ? std::uint64_t(first) : std::uint64_t(first & (0xFF >> len));
    bool allOnes = value == std::uint64_t(0xFF >> len);
    for (int i = 1; i < len; ++i) {
        const int b = in.Byte(pos + std::uint64_t(i));
        if (b < 0) return false;
        value = value << 8 | std::uint64_t(b);
        allOnes = allOnes && b == 0xFF;
    }
    if (unknown) *unknown = !isId && allOnes;
    pos += std::uint64_t(len);
    return true;
}

bool SegmentChild(std::uint64_t id) {
    switch (id) {
        case 0x114D9B74: case 0x1549A966: case 0x1654AE6B: case 0x1F43B675: case 0x1C53BB6B: case 0x1043A770:
        case 0x1254C367: case 0x1941A469: case 0xEC: case 0xBF: return true;
        default: return false;
    }
}

}  // namespace

std::optional<MediaExtent> ParseMatroskaExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint64_t pos = 0, id = 0, size = 0;
    if (!ReadVint(in, pos, true, id) || id != 0x1A45DFA3 || !ReadVint(in, pos, false, size) || size > 4096)
        return std::nullopt;
    // The document type, to tell WebM.
    const char* stem = "MKV";
    for (std::uint64_t at = pos; at < pos + size;) {
        std::uint64_t cid = 0, csize = 0;
        if (!ReadVint(in, at, true, cid) || !ReadVint(in, at, false, csize) || csize > size) return std::nullopt;
        if (cid == 0x4282 && csize == 4) {
            char doc[4];
            if (in.Get(at, reinterpret_cast<std::uint8_t*>(doc), 4) && std::memcmp(doc, "webm", 4) == 0) stem = "WEBM";
        }
        at += csize;
    }
    pos += size;
    bool unknown = false;
    if (!ReadVint(in, pos, true, id) || id != 0x18538067 || !ReadVint(in, pos, false, size, &unknown))
        return std::nullopt;
    const std::uint64_t end = unknown ? source.limit : pos + size;
    if (!unknown && (size > source.limit || end > source.limit)) return MediaExtent{source.limit, true, stem};
    bool clusters = false;
    std::uint64_t at = pos;
    while (at < end) {
        std::uint64_t cid = 0, csize = 0, start = at;
        bool childUnknown = false;
        if (!ReadVint(in, at, true, cid) || !SegmentChild(cid) || !ReadVint(in, at, false, csize, &childUnknown) ||
            childUnknown || csize > end - at) {
            if (unknown) return MediaExtent{start, !clusters, stem};
            return DamagedAt(end, source, stem);
        }
        clusters = clusters || cid == 0x1F43B675;
        at += csize;
    }
    return MediaExtent{end, unknown || !clusters, stem};
}

}  // namespace salvora
