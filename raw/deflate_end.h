#pragma once
// Where a deflate stream ends. Archives written as a stream put the sizes of
// a member after its data, so the data's own end is found by walking its
// blocks and codes; nothing is decompressed into memory. Garbage fails within
// a few codes, which bounds the cost of a damaged member.
#include <cstdint>
#include <optional>

#include "raw/extent_source.h"

namespace salvora {

struct DeflateEnd {
    std::uint64_t compressed = 0;    // bytes of the stream, its last partial byte included
    std::uint64_t uncompressed = 0;  // bytes it expands to
};

// The stream starting at `offset` of the source; at most `maxCompressed`
// bytes of it are read.
std::optional<DeflateEnd> FindDeflateEnd(const ExtentSource& source, std::uint64_t offset, std::uint64_t maxCompressed);

}  // namespace salvora
