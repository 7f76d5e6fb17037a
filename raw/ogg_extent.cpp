// Ogg: pages one after another, each CRC checked, until every logical
// stream that began has ended.
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "raw/media_extent.h"

namespace salvora {

namespace {

// Finds the end of an Ogg file by stepping from page to page. OggCrc computes the checksum that
// ParseOggExtent compares with the one stored in each page. The set of open serials carries the
// state between pages: a begin flag adds one, an end flag removes it, and the file is complete
// when none is left. A failed check on the first page means this is not Ogg, while a later one
// yields a damaged extent.
std::uint32_t OggCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

}  // namespace

std::optional<MediaExtent> ParseOggExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::set<std::uint32_t> open;
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> page;
    for (int pages = 0;; ++pages) {
        std::uint8_t h[27];
        if (!in.Get(pos, h, 27) || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) {
            if (pages == 0) return std::nullopt;
            return DamagedAt(pos, source);
        }
        std::uint8_t segs[255];
        if (!in.Get(pos + 27, segs, h[26])) return DamagedAt(pos, source);
        std::size_t body = 0;
        // The body length is the sum of the segment sizes; 255 segments of 255 bytes make 65025,
        // so a page stays below 64 KiB.
        for (int i = 0; i < h[26]; ++i) body += segs[i];
        const std::size_t size = 27 + h[26] + body;
        page.resize(size);
        if (!in.Get(pos, page.data(), size)) return pages == 0 ? std::nullopt : std::optional(DamagedAt(pos, source));
        const std::uint32_t stored = std::uint32_t(page[22]) | std::uint32_t(page[23]) << 8 |
                                     std::uint32_t(page[24]) << 16 | std::uint32_t(page[25]) << 24;
        // The checksum was computed with its own field zeroed, so the stored value must be read
        // out before this.
        std::memset(page.data() + 22, 0, 4);
        if (OggCrc(0, page.data(), size) != stored) {
            if (pages == 0) return std::nullopt;
            return DamagedAt(pos, source);
        }
        const std::uint32_t serial = std::uint32_t(h[14]) | std::uint32_t(h[15]) << 8 | std::uint32_t(h[16]) << 16 |
                                     std::uint32_t(h[17]) << 24;
        if (h[5] & 0x02) open.insert(serial);
        else if (!open.count(serial)) return pages == 0 ? std::nullopt : std::optional(DamagedAt(pos, source));
        pos += size;
        // With two interleaved streams, the end of the first leaves the other serial open and the
        // walk continues.
        if (h[5] & 0x04) {
            open.erase(serial);
            if (open.empty()) return MediaExtent{pos, false, nullptr};
        }
    }
}

}  // namespace salvora
