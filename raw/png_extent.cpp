// PNG: the chunks from IHDR to IEND, each CRC checked.
#include <array>

#include "raw/media_extent.h"

namespace salvora {

// Follows a PNG chunk by chunk and checks each checksum on the way. Crc32Update works on the raw
// running value, so a chunk can be fed in pieces; the caller starts with all ones and inverts the
// result. ParsePngExtent returns no extent if the opening bytes do not fit, and a damaged one if
// the chain of chunks breaks later.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::optional<MediaExtent> ParsePngExtent(const ExtentSource& source) {
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    SourceCursor in(source);
    std::uint8_t head[16];
    if (!in.Get(0, head, 16) || !std::equal(kSig, kSig + 8, head)) return std::nullopt;
    if (head[8] != 0 || head[9] != 0 || head[10] != 0 || head[11] != 13 || head[12] != 'I' || head[13] != 'H' ||
        head[14] != 'D' || head[15] != 'R')
        return std::nullopt;
    // Only the signature is skipped, so IHDR goes through the loop and has its CRC checked too.
    std::uint64_t pos = 8;
    bool damaged = false;
    std::vector<std::uint8_t> buf(64 * 1024);
    for (int chunks = 0;; ++chunks) {
        bool ok = true;
        const std::uint32_t len = in.Be32(pos, ok);
        std::uint8_t type[4];
        if (!ok || len > 0x7FFFFFFF || !in.Get(pos + 4, type, 4)) return DamagedAt(pos, source);
        for (std::uint8_t c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return DamagedAt(pos, source);
        // The CRC covers the type and the data but not the length field.
        std::uint32_t crc = Crc32Update(0xFFFFFFFFu, type, 4);
        for (std::uint64_t done = 0; done < len;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), len - done));
            if (!in.Get(pos + 8 + done, buf.data(), n)) return DamagedAt(pos, source);
            crc = Crc32Update(crc, buf.data(), n);
            done += n;
        }
        const std::uint32_t stored = in.Be32(pos + 8 + len, ok);
        if (!ok) return DamagedAt(pos, source);
        // A wrong CRC only marks the file, since the length still leads to the next chunk.
        damaged = damaged || stored != (crc ^ 0xFFFFFFFFu);
        // Length, type and CRC take 12 bytes: IHDR with 13 data bytes moves pos from 8 to 33.
        pos += 12 + std::uint64_t(len);
        if (type[0] == 'I' && type[1] == 'E' && type[2] == 'N' && type[3] == 'D') return MediaExtent{pos, damaged, nullptr};
    }
}

}  // namespace salvora
