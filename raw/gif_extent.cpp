// GIF: the screen descriptor and colour table, then image descriptors and
// extensions with their data sub-blocks, to the trailer.
#include "raw/media_extent.h"

namespace salvora {

std::optional<MediaExtent> ParseGifExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t head[13];
    if (!in.Get(0, head, 13) || head[0] != 'G' || head[1] != 'I' || head[2] != 'F' || head[3] != '8' ||
        (head[4] != '7' && head[4] != '9') || head[5] != 'a')
        return std::nullopt;
    std::uint64_t pos = 13;
    // The low three bits n give a table of 3 << (n + 1) bytes, so 7 gives 768.
    if (head[10] & 0x80) pos += 3u << ((head[10] & 7) + 1);
    // Sub-blocks: a size byte and that many bytes, to a zero size.
    auto subBlocks = [&](std::uint64_t& at) {
        for (;;) {
            const int n = in.Byte(at);
            if (n < 0) return false;
            // Data is stepped over unread, so a size running past the range fails only at the next
            // size byte.
            at += 1 + std::uint64_t(n);
            if (n == 0) return true;
        }
    };
    int images = 0;
    for (;;) {
        const int b = in.Byte(pos);
        if (b == 0x3B) return MediaExtent{pos + 1, images == 0, nullptr};
        if (b == 0x21) {
            std::uint64_t at = pos + 2;
            // pos stays on the block's first byte until its sub-blocks end, so a broken block is
            // left out of the damaged length.
            if (in.Byte(pos + 1) < 0 || !subBlocks(at)) return DamagedAt(pos, source);
            pos = at;
        } else if (b == 0x2C) {
            std::uint8_t d[10];
            if (!in.Get(pos, d, 10)) return DamagedAt(pos, source);
            std::uint64_t at = pos + 10;
            if (d[9] & 0x80) at += 3u << ((d[9] & 7) + 1);
            const int codeSize = in.Byte(at);
            // The lower bound also catches the -1 of a failed read.
            if (codeSize < 1 || codeSize > 12) return DamagedAt(pos, source);
            ++at;
            if (!subBlocks(at)) return DamagedAt(pos, source);
            pos = at;
            ++images;
        } else {
            // An unknown byte or failed read straight after the header and colour table means no
            // GIF; after an extension or image, a damaged one.
            if (images == 0 && pos == 13 + ((head[10] & 0x80) ? (3u << ((head[10] & 7) + 1)) : 0)) return std::nullopt;
            return DamagedAt(pos, source);
        }
    }
}

}  // namespace salvora
