// JPEG: the marker segments from SOI on, each with its length, through the
// entropy-coded data after each SOS, to the EOI of the main image. An EXIF
// thumbnail is a whole JPEG inside APP1, so walking by segment lengths steps
// over its SOI and EOI.
#include "raw/media_extent.h"

#include <cstring>

namespace salvora {

namespace {

bool IsSof(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
// Segments that carry a length and may stand between SOI and EOI.
bool IsSegment(int m) {
    return IsSof(m) || m == 0xC4 || m == 0xCC || m == 0xDA || m == 0xDB || m == 0xDC || m == 0xDD || m == 0xDE ||
           m == 0xDF || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

}  // namespace

std::optional<MediaExtent> ParseJpegExtent(const ExtentSource& source) {
    SourceCursor in(source);
    if (in.Byte(0) != 0xFF || in.Byte(1) != 0xD8 || in.Byte(2) != 0xFF) return std::nullopt;
    std::uint64_t pos = 2;
    bool frame = false, scan = false;
    int segments = 0;
    auto damaged = [&](std::uint64_t at) -> std::optional<MediaExtent> {
        if (segments == 0) return std::nullopt;
        return DamagedAt(at, source);
    };
    for (;;) {
        // Fill bytes (FF FF ...) may stand before a marker.
        if (in.Byte(pos) != 0xFF) return damaged(pos);
        std::uint64_t m = pos + 1;
        int marker = in.Byte(m);
        while (marker == 0xFF) marker = in.Byte(++m);
        if (marker < 0) return damaged(pos);
        if (marker == 0xD9) {
            if (!frame || !scan) return damaged(m + 1);
            return MediaExtent{m + 1, false, nullptr};
        }
        if (!IsSegment(marker)) return damaged(pos);
        bool ok = true;
        const std::uint16_t len = in.Be16(m + 1, ok);
        if (!ok || len < 2) return damaged(pos);
        ++segments;
        frame = frame || IsSof(marker);
        pos = m + 1 + len;
        if (marker != 0xDA) continue;
        if (!frame) return damaged(pos);
        scan = true;
        // Entropy-coded data: FF 00 is a data byte and FF D0-D7 a restart
        // marker (in turn); any other marker ends the scan.
        int nextRst = 0;
        for (;;) {
            const std::span<const std::uint8_t> have = in.At(pos);
            if (have.empty()) return damaged(pos);
            const void* ff = std::memchr(have.data(), 0xFF, have.size());
            if (!ff) {
                pos += have.size();
                continue;
            }
            pos += static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - have.data());
            const int next = in.Byte(pos + 1);
            if (next < 0) return damaged(pos);
            if (next == 0x00 || next == 0xFF) {
                pos += next == 0x00 ? 2 : 1;
                continue;
            }
            if (next >= 0xD0 && next <= 0xD7) {
                if (next != 0xD0 + nextRst) return damaged(pos);
                nextRst = (nextRst + 1) % 8;
                pos += 2;
                continue;
            }
            break;  // a marker: back to the segment walk
        }
    }
}

}  // namespace salvora
