// MPEG program streams (packs and packets to the end code) and transport
// streams (188-byte packets to the last whole one).
#include "raw/media_extent.h"

namespace salvora {

namespace {

std::optional<MediaExtent> Transport(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint64_t pos = 0;
    while (in.Byte(pos) == 0x47 && source.limit - pos >= 188) pos += 188;
    if (pos < 4 * 188) return std::nullopt;
    return MediaExtent{pos, false, "TS"};
}

}  // namespace

std::optional<MediaExtent> ParseMpegExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t h[4];
    if (!in.Get(0, h, 4)) return std::nullopt;
    if (h[0] == 0x47) return Transport(source);
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xBA) return std::nullopt;
    std::uint64_t pos = 0;
    int packs = 0;
    for (;;) {
        std::uint8_t c[4];
        // Without an end code the stream ends after its last whole packet.
        if (pos > source.limit) return DamagedAt(pos, source);
        if (!in.Get(pos, c, 4) || c[0] != 0 || c[1] != 0 || c[2] != 1) return MediaExtent{pos, false, nullptr};
        if (c[3] == 0xB9) return packs > 0 ? std::optional(MediaExtent{pos + 4, false, nullptr}) : std::nullopt;
        if (c[3] == 0xBA) {
            const int b = in.Byte(pos + 4);
            if (b < 0) return DamagedAt(pos, source);
            if ((b & 0xC0) == 0x40) {  // MPEG-2: 14 bytes and stuffing
                const int stuffing = in.Byte(pos + 13);
                if (stuffing < 0) return DamagedAt(pos, source);
                pos += 14 + std::uint64_t(stuffing & 7);
            } else if ((b & 0xF0) == 0x20) {  // MPEG-1
                pos += 12;
            } else {
                return packs > 0 ? std::optional(DamagedAt(pos, source)) : std::nullopt;
            }
            ++packs;
            continue;
        }
        if (c[3] < 0xBB) return MediaExtent{pos, false, nullptr};  // not a stream's packet: another file
        bool ok = true;
        const std::uint16_t len = in.Be16(pos + 4, ok);
        if (!ok) return DamagedAt(pos, source);
        if (6 + std::uint64_t(len) > source.limit - pos) return DamagedAt(pos, source);
        pos += 6 + std::uint64_t(len);
    }
}

}  // namespace salvora
