// BMP: the file size of its header, believed when the dimensions, bit depth
// and pixel offset agree with it.
#include "raw/media_extent.h"

namespace salvora {

std::optional<MediaExtent> ParseBmpExtent(const ExtentSource& source) {
    SourceCursor in(source);
    bool ok = true;
    std::uint8_t h[2];
    if (!in.Get(0, h, 2) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    const std::uint32_t size = in.Le32(2, ok), offset = in.Le32(10, ok), dib = in.Le32(14, ok);
    if (!ok || (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 108 && dib != 124)) return std::nullopt;
    std::int64_t width = 0, height = 0;
    std::uint16_t planes = 0, bpp = 0;
    std::uint32_t compression = 0;
    if (dib == 12) {
        width = in.Le16(18, ok);
        height = in.Le16(20, ok);
        planes = in.Le16(22, ok);
        bpp = in.Le16(24, ok);
    } else {
        width = static_cast<std::int32_t>(in.Le32(18, ok));
        height = static_cast<std::int32_t>(in.Le32(22, ok));
        planes = in.Le16(26, ok);
        bpp = in.Le16(28, ok);
        compression = in.Le32(30, ok);
    }
    if (!ok || planes != 1 || width <= 0 || width > 100000 || height == 0 || height > 100000 || height < -100000 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || offset < 14 + dib ||
        offset > (1u << 20) || size < offset)
        return std::nullopt;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    const std::uint64_t pixels = stride * rows;
    if (compression == 0 || compression == 3 || compression == 6) {
        // Writers may pad the pixel array to a few bytes more; never less.
        const std::uint64_t expected = offset + pixels;
        if (size >= expected && size <= expected + 4096 && size <= source.limit) return MediaExtent{size, false, nullptr};
        if (expected > source.limit) return MediaExtent{source.limit, true, nullptr};
        return MediaExtent{expected, true, nullptr};
    }
    // Run-length coded (1, 2) and embedded JPEG/PNG (4, 5): at most the plain size.
    if (compression > 6 || size > offset + pixels + 4096) return std::nullopt;
    if (size > source.limit) return MediaExtent{source.limit, true, nullptr};
    return MediaExtent{size, false, nullptr};
}

}  // namespace salvora
