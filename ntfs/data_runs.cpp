#include "ntfs/data_runs.h"

#include <algorithm>

#include "base/le_view.h"

namespace salvora {

namespace {

// Unsigned little-endian value of the first (at most four) of `count` bytes.
std::uint32_t LowDword(const LeView& v, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) value |= std::uint32_t(v.u8(at + i)) << (8 * i);
    return value;
}

}  // namespace

std::size_t DecodeMappingPairs(std::span<const std::uint8_t> runs, std::uint32_t volumeStart, std::uint32_t spc,
                               MftRunList& list, bool continuation) {
    const LeView v(runs);
    std::size_t added = 0;
    std::size_t sparse = 0;          // consecutive sparse runs just stored
    bool clusteredInCall = false;    // a run with clusters was decoded by this call
    std::size_t pos = 0;
    while (pos < runs.size() && !list.Full()) {
        const std::uint8_t h = v.u8(pos);
        if (h == 0) break;
        const std::size_t lengthBytes = h & 0x0F;
        const std::size_t offsetBytes = h >> 4;
        if (!v.has(pos + 1, lengthBytes + offsetBytes)) break;  // truncated run
        const std::uint32_t clusters = LowDword(v, pos + 1, lengthBytes);
        std::uint32_t start = 0;
        const std::size_t r = list.Count();
        if (offsetBytes == 0) {
            ++sparse;
        } else {
            const std::size_t at = pos + 1 + lengthBytes;
            const std::uint32_t raw = LowDword(v, at, offsetBytes);
            const bool negative = (v.u8(at + offsetBytes - 1) & 0x80) != 0;
            // A run with no clustered run before it has nothing to be relative to.
            const bool absolute = r == 0 || (continuation && !clusteredInCall) || r < sparse + 1;
            if (absolute) {
                start = volumeStart + raw * spc;
            } else {
                const std::uint32_t reference = list.Start(r - sparse - 1);
                if (negative) {
                    const std::uint32_t magnitude =
                        offsetBytes >= 4 ? std::uint32_t(0) - raw : (std::uint32_t(1) << (8 * offsetBytes)) - raw;
                    start = reference - magnitude * spc;
                } else {
                    start = reference + raw * spc;
                }
            }
            sparse = 0;
            clusteredInCall = true;
        }
        if (!list.Append(start, clusters * spc)) break;
        ++added;
        pos += 1 + lengthBytes + offsetBytes;
    }
    return added;
}

}  // namespace salvora
