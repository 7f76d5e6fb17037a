// NTFS mapping pairs: the run decoder under each combination of its rules,
// and the sector run list of the $MFT built from the same bytes.
// Input: u8 rules (bit 0 first run absolute, bit 1 strict field sizes, bit 2
// stop at a bad cluster, bit 3 continuation), u8 capacity, u32 volume start,
// u8 sectors per cluster, then the pairs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_disk.h"
#include "ntfs/data_runs.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.U8();
    const std::size_t capacity = in.U8();
    const std::uint32_t volumeStart = in.U32();
    const std::uint32_t spc = in.U8();
    const auto pairs = in.Rest();

    MappingPairRules rules;
    rules.firstRunAbsolute = flags & 1;
    rules.strictFieldSizes = flags & 2;
    rules.stopAtBadCluster = flags & 4;
    if (capacity) rules.capacity = capacity;
    std::vector<DataRun> runs;
    const std::size_t n = DecodeDataRuns(pairs, rules, runs);
    // Every run takes at least its header byte.
    if (n != runs.size() || n > pairs.size() || n > rules.capacity) __builtin_trap();
    for (const DataRun& r : runs)
        if (rules.stopAtBadCluster && !r.sparse && r.firstCluster < 0) __builtin_trap();

    MftRunList list;
    DecodeMappingPairs(pairs, volumeStart, spc, list, false);
    DecodeMappingPairs(pairs, volumeStart, spc, list, flags & 8);
    return 0;
}
