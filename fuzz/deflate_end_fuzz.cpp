// The end of a deflate stream found by walking its blocks and codes.
// Input: u32 bound on the compressed bytes, then the stream.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "raw/deflate_end.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint64_t bound = in.U32();
    const auto stream = in.Rest();
    const ExtentSource src = ExtentSource::OfBytes(stream);
    if (auto end = FindDeflateEnd(src, 0, bound); end && (end->compressed > stream.size() || end->compressed > bound))
        __builtin_trap();
    return 0;
}
