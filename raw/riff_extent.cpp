// RIFF (WebP, AVI, WAV): the size of the RIFF chunk, checked by walking the
// chunks inside it; an AVI over 1 GB goes on in further RIFF AVIX chunks.
#include "raw/media_extent.h"

namespace salvora {

namespace {

bool IsFourCc(const std::uint8_t* c) {
    for (int i = 0; i < 4; ++i)
        if (c[i] < 0x20 || c[i] > 0x7E) return false;
    return true;
}

// The chunks of [from, to): true when they fill it exactly.
bool WalkChunks(SourceCursor& in, std::uint64_t from, std::uint64_t to, bool& sawData, const char* dataId) {
    for (std::uint64_t pos = from; pos < to;) {
        std::uint8_t id[4];
        bool ok = in.Get(pos, id, 4);
        const std::uint32_t size = in.Le32(pos + 4, ok);
        if (!ok || !IsFourCc(id)) return false;
        if (dataId && id[0] == dataId[0] && id[1] == dataId[1] && id[2] == dataId[2] && id[3] == dataId[3]) sawData = true;
        pos += 8 + std::uint64_t(size) + (size & 1);
        // A writer may leave the last pad byte out.
        if (pos == to + 1 && (size & 1)) return true;
        if (pos > to) return false;
    }
    return true;
}

}  // namespace

std::optional<MediaExtent> ParseRiffExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t h[12];
    if (!in.Get(0, h, 12) || h[0] != 'R' || h[1] != 'I' || h[2] != 'F' || h[3] != 'F') return std::nullopt;
    const std::uint32_t size = std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 | std::uint32_t(h[6]) << 16 |
                               std::uint32_t(h[7]) << 24;
    const std::string form(reinterpret_cast<const char*>(h + 8), 4);
    const char* dataId = form == "WAVE" ? "data" : form == "AVI " ? "LIST" : form == "WEBP" ? "VP8" : nullptr;
    if (!dataId || size < 4) return std::nullopt;
    std::uint64_t end = 8 + std::uint64_t(size) + (size & 1);
    if (end > source.limit) return MediaExtent{source.limit, true, nullptr};
    bool sawData = false;
    bool damaged = !WalkChunks(in, 12, 8 + std::uint64_t(size), sawData, form == "WEBP" ? nullptr : dataId);
    if (form == "WEBP") {
        std::uint8_t first[4];
        sawData = in.Get(12, first, 4) && first[0] == 'V' && first[1] == 'P' && first[2] == '8';
    }
    damaged = damaged || !sawData;
    // OpenDML: RIFF AVIX chunks follow the first.
    while (form == "AVI " && !damaged) {
        std::uint8_t x[12];
        if (!in.Get(end, x, 12) || x[0] != 'R' || x[1] != 'I' || x[2] != 'F' || x[3] != 'F' || x[8] != 'A' ||
            x[9] != 'V' || x[10] != 'I' || x[11] != 'X')
            break;
        bool ok = true;
        const std::uint32_t more = in.Le32(end + 4, ok);
        const std::uint64_t next = end + 8 + std::uint64_t(more) + (more & 1);
        if (!ok || next > source.limit) {
            damaged = true;
            break;
        }
        end = next;
    }
    if (size & 1) {
        // The pad byte is the file's only when it is zero.
        const int pad = in.Byte(end - 1);
        if (pad != 0) --end;
    }
    return MediaExtent{end, damaged, nullptr};
}

}  // namespace salvora
