/*
 * Backs an ExtentSource with a caller's buffer, which must outlive the source and its copies: the
 * callback captures the span, not the bytes.
 */
#include "raw/extent_source.h"

#include <algorithm>

namespace salvora {

ExtentSource ExtentSource::OfBytes(std::span<const std::uint8_t> bytes) {
    ExtentSource s;
    s.limit = bytes.size();
    s.read = [bytes](std::uint64_t offset, std::uint8_t* out, std::size_t len) {
        if (offset > bytes.size() || len > bytes.size() - offset) return false;
        std::copy_n(bytes.data() + offset, len, out);
        return true;
    };
    return s;
}

}  // namespace salvora
