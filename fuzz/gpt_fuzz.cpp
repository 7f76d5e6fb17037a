// A GUID partition header and its entry array, as bytes: the header decoder
// with its bounds, and the entry decoder under every header the decoder can
// pass (entry sizes of 128 * 2^n bytes, arrays up to 1 MiB).
// Input: u64 LBA of the header, u64 disk sectors, u8 entry-size exponent,
// u16 entry count, u64 first and last usable sector, the 512-byte header
// sector, then the array.
#include <cstddef>
#include <cstdint>

#include "base/le_view.h"
#include "fuzz/fuzz_disk.h"
#include "partition/gpt.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint64_t lba = in.U64();
    const std::uint64_t diskSectors = in.U64();
    GptHeader made;
    made.entrySize = 128u << (in.U8() % 6);
    made.entryCount = in.U16() % (kGptMaxArrayBytes / made.entrySize + 1);
    made.firstUsable = in.U64();
    made.lastUsable = in.U64();
    const auto sector = in.Take(512);
    const auto array = in.Rest();

    if (auto header = DecodeGptHeader(LeView(sector), lba, diskSectors)) {
        if (std::uint64_t(header->entryCount) * header->entrySize > kGptMaxArrayBytes) __builtin_trap();
        DecodeGptEntries(LeView(array), *header);
    }
    for (const GptPartition& p : DecodeGptEntries(LeView(array), made)) {
        if (p.firstLba > p.lastLba || p.firstLba < made.firstUsable || p.lastLba > made.lastUsable) __builtin_trap();
    }
    return 0;
}
