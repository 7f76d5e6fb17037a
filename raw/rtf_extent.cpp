// RTF: balanced braces from "{\rtf" on (escaped braces and \binN data
// skipped), to the group that closes the first.
#include <cstring>

#include "raw/media_extent.h"

namespace salvora {

std::optional<MediaExtent> ParseRtfExtent(const ExtentSource& source) {
    SourceCursor in(source);
    std::uint8_t h[6];
    if (!in.Get(0, h, 6) || std::memcmp(h, "{\\rtf", 5) != 0) return std::nullopt;
    std::uint64_t depth = 0;
    for (std::uint64_t pos = 0;;) {
        const int c = in.Byte(pos);
        if (c < 0) return DamagedAt(pos, source);
        // Seven-bit text: anything else is not this file any more.
        if (c >= 0x80 || (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != 0)) return DamagedAt(pos, source);
        ++pos;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                // A line end after the last brace belongs to the file.
                if (in.Byte(pos) == '\r') ++pos;
                if (in.Byte(pos) == '\n') ++pos;
                return MediaExtent{pos, false, nullptr};
            }
        } else if (c == '\\') {
            const int n = in.Byte(pos);
            if (n == '{' || n == '}' || n == '\\') {
                ++pos;
            } else if (n == 'b') {
                char word[4] = {};
                if (in.Get(pos, reinterpret_cast<std::uint8_t*>(word), 3) && std::memcmp(word, "bin", 3) == 0) {
                    pos += 3;
                    std::uint64_t count = 0;
                    int d = 0;
                    while ((d = in.Byte(pos)) >= '0' && d <= '9' && count < (std::uint64_t(1) << 40)) {
                        count = count * 10 + std::uint64_t(d - '0');
                        ++pos;
                    }
                    if (d == ' ') ++pos;
                    pos += count;
                }
            }
        }
    }
}

}  // namespace salvora
