// MP3: an ID3v2 tag, the MPEG audio frames one after another (each header
// gives its length), then an APE or ID3v1 tag.
#include <cstring>

#include "raw/media_extent.h"

namespace salvora {

// Measures an MP3 stream by walking it frame by frame. Mp3FrameLength turns a four-byte header
// into the frame's length in bytes, or 0 when the header gives none. ParseMp3Extent adds these
// lengths up from the end of a leading tag until a header fails, differs from the first or runs
// past the limit. Trailing tags are looked for at the position where that walk stopped.
std::uint32_t Mp3FrameLength(const std::uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;  // version 3: 1, 2: 2, 0: 2.5
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    // Reserved values and the free bitrate give no length, and rateIndex 3 would read past kRates.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    static const int kRates[3] = {44100, 48000, 32000};
    int rate = kRates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    static const int kV1[3][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},   // layer III
                                   {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},  // layer II
                                   {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
    static const int kV2[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},  // layers II, III
                                   {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
    const int l = 3 - layer;  // 0: layer I ... 2: layer III
    // Version 3, layer 1 and bitrate index 9 pick 128; at 44100 without padding the frame has 144
    // * 128000 / 44100 = 417 bytes.
    const int kbps = version == 3 ? kV1[2 - l][bitrateIndex] : kV2[l == 0 ? 1 : 0][bitrateIndex];
    if (l == 0) return static_cast<std::uint32_t>((12 * kbps * 1000 / rate + padding) * 4);
    const int factor = (l == 2 && version != 3) ? 72 : 144;
    return static_cast<std::uint32_t>(factor * kbps * 1000 / rate + padding);
}

std::optional<MediaExtent> ParseMp3Extent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint64_t pos = 0;
    std::uint8_t h[10];
    if (!in.Get(0, h, 10)) return std::nullopt;
    if (h[0] == 'I' && h[1] == 'D' && h[2] == '3') {
        if (h[3] < 2 || h[3] > 4 || (h[6] | h[7] | h[8] | h[9]) & 0x80) return std::nullopt;
        // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so pos becomes
        // 267, or 277 with a footer.
        pos = 10 + ((std::uint64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9]) + ((h[5] & 0x10) ? 10 : 0);
        // Some writers pad after the tag.
        for (int k = 0; k < 4096 && in.Byte(pos) == 0; ++k) ++pos;
    }
    std::uint64_t frames = 0;
    std::uint8_t first[4] = {};
    for (;;) {
        std::uint8_t f[4];
        if (!in.Get(pos, f, 4)) break;
        const std::uint32_t len = Mp3FrameLength(f);
        // Every frame keeps the first one's version, layer and rate.
        if (len == 0 || (frames > 0 && (f[1] != first[1] || (f[2] & 0x0C) != (first[2] & 0x0C)))) break;
        if (frames == 0) std::memcpy(first, f, 4);
        if (len > source.limit - pos) break;
        pos += len;
        ++frames;
    }
    // A single header can match by chance, so one frame alone is not accepted.
    if (frames < 2) return std::nullopt;
    std::uint8_t tag[8];
    if (in.Get(pos, tag, 8) && std::memcmp(tag, "APETAGEX", 8) == 0) {
        bool ok = true;
        const std::uint32_t size = in.Le32(pos + 12, ok);
        // The size field leaves out the tag's 32-byte header, hence the extra 32.
        if (ok && size <= (1u << 24) && pos + 32 + size <= source.limit) pos += 32 + size;
    }
    if (in.Get(pos, tag, 3) && std::memcmp(tag, "TAG", 3) == 0 && source.limit - pos >= 128) pos += 128;
    return MediaExtent{pos, false, nullptr};
}

}  // namespace salvora
