// LZNT1 compression units: any bytes decompressed into an output of any
// size stay inside both spans and never report more than they wrote.
// Input: u16 output size, then the compressed chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_disk.h"
#include "ntfs/lznt1.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    std::vector<std::uint8_t> out(in.U16());
    const auto chunks = in.Rest();
    const Lznt1Result r = DecompressLznt1(chunks, out);
    if (r.produced > out.size()) __builtin_trap();
    return 0;
}
