// The length of a compound document from its own structure (header,
// allocation tables, directory, mini stream), over the input's bytes as the
// range: an answer never reaches past the range.
#include <cstddef>
#include <cstdint>

#include "raw/compound_extent.h"

using namespace salvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ExtentSource src = ExtentSource::OfBytes({data, size});
    if (auto doc = ParseCompoundExtent(src); doc && doc->length > size) __builtin_trap();
    return 0;
}
