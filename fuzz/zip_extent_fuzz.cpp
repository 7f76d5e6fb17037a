// The length of a ZIP archive from its own structure (local entries, data
// descriptors, central directory, ZIP64 and end records), over the input's
// bytes as the range: an answer never reaches past the range.
#include <cstddef>
#include <cstdint>

#include "raw/zip_extent.h"

using namespace salvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ExtentSource src = ExtentSource::OfBytes({data, size});
    if (auto zip = ParseZipExtent(src); zip && zip->length > size) __builtin_trap();
    return 0;
}
