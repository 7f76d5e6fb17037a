// FLAC: the metadata blocks, then the audio frames. A frame ends where the
// next frame's header (its CRC-8 checked) begins and the CRC-16 over the
// frame comes out zero; the last frame is the one that completes the sample
// count of STREAMINFO.
#include <array>
#include <cstring>
#include <vector>

#include "raw/media_extent.h"

namespace salvora {

namespace {

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t b) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint16_t c = static_cast<std::uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    return static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
}

// The samples of the frame whose header is at p (at most 16 bytes), or 0 when
// it is no valid frame header.
std::uint32_t FrameHeader(const std::uint8_t* p, std::size_t avail, std::uint32_t streamBlock) {
    if (avail < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return 0;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0xF;
    if (rateCode == 15 || (p[3] >> 4) > 10 || ((p[3] >> 1) & 7) == 3 || ((p[3] >> 1) & 7) == 7 || (p[3] & 1)) return 0;
    std::size_t at = 4;
    // The frame or sample number, UTF-8 coded.
    int extra = 0;
    if (p[at] < 0x80) extra = 0;
    else if ((p[at] & 0xE0) == 0xC0) extra = 1;
    else if ((p[at] & 0xF0) == 0xE0) extra = 2;
    else if ((p[at] & 0xF8) == 0xF0) extra = 3;
    else if ((p[at] & 0xFC) == 0xF8) extra = 4;
    else if ((p[at] & 0xFE) == 0xFC) extra = 5;
    else if (p[at] == 0xFE) extra = 6;
    else return 0;
    at += 1 + static_cast<std::size_t>(extra);
    std::uint32_t samples = 0;
    if (blockCode == 0) return 0;
    if (blockCode == 1) samples = 192;
    else if (blockCode <= 5) samples = 576u << (blockCode - 2);
    else if (blockCode >= 8) samples = 256u << (blockCode - 8);
    if (blockCode == 6) {
        if (at + 1 > avail) return 0;
        samples = p[at] + 1u;
        at += 1;
    } else if (blockCode == 7) {
        if (at + 2 > avail) return 0;
        samples = (std::uint32_t(p[at]) << 8 | p[at + 1]) + 1u;
        at += 2;
    }
    if (rateCode == 12) at += 1;
    else if (rateCode == 13 || rateCode == 14) at += 2;
    if (at + 1 > avail || Crc8(p, at) != p[at]) return 0;
    (void)streamBlock;
    return samples;
}

}  // namespace

std::optional<MediaExtent> ParseFlacExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t h[8];
    if (!in.Get(0, h, 8) || std::memcmp(h, "fLaC", 4) != 0 || (h[4] & 0x7F) != 0) return std::nullopt;
    std::uint64_t pos = 4, totalSamples = 0;
    std::uint32_t maxBlock = 0, maxFrame = 0;
    for (int blocks = 0;; ++blocks) {
        std::uint8_t b[4];
        if (blocks > 1000 || !in.Get(pos, b, 4) || (b[0] & 0x7F) == 127) return std::nullopt;
        const std::uint32_t len = std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        if (blocks == 0) {
            std::uint8_t info[34];
            if (len != 34 || !in.Get(pos + 4, info, 34)) return std::nullopt;
            maxBlock = std::uint32_t(info[2]) << 8 | info[3];
            maxFrame = std::uint32_t(info[7]) << 16 | std::uint32_t(info[8]) << 8 | info[9];
            totalSamples = (std::uint64_t(info[13] & 0xF) << 32) | std::uint64_t(info[14]) << 24 |
                           std::uint64_t(info[15]) << 16 | std::uint64_t(info[16]) << 8 | info[17];
        }
        pos += 4 + std::uint64_t(len);
        if (b[0] & 0x80) break;
    }
    // Frames. The CRC-16 runs over each frame from its header on.
    std::uint8_t head[16];
    if (!in.Get(pos, head, 16)) return DamagedAt(pos, source);
    std::uint32_t samples = FrameHeader(head, 16, maxBlock);
    if (samples == 0) return DamagedAt(pos, source);
    std::uint64_t frameStart = pos, done = 0;
    const std::uint64_t cap = maxFrame ? std::uint64_t(maxFrame) + 16 : (std::uint64_t(1) << 24);
    std::uint16_t crc = 0;
    std::uint64_t at = frameStart;
    for (;;) {
        const int byte = in.Byte(at);
        if (byte < 0 || at - frameStart > cap) return DamagedAt(frameStart, source);
        crc = Crc16Update(crc, static_cast<std::uint8_t>(byte));
        ++at;
        if (crc != 0 || at - frameStart < 8) continue;
        // A frame may end here: the last one by the count, or where the next begins.
        if (totalSamples != 0 && done + samples >= totalSamples) return MediaExtent{at, done + samples != totalSamples, nullptr};
        std::uint8_t next[16];
        const bool have = in.Get(at, next, 16);
        const std::uint32_t nextSamples = have ? FrameHeader(next, 16, maxBlock) : 0;
        if (nextSamples == 0) {
            if (totalSamples == 0 && !have) return MediaExtent{at, false, nullptr};
            continue;
        }
        done += samples;
        samples = nextSamples;
        frameStart = at;
        crc = 0;
    }
}

}  // namespace salvora
