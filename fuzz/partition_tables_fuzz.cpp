// The master boot record, the chain of extended boot records and GUID
// partition tables of a sparse disk, with the volume found at each start.
// Input: one flag byte (bit 0: seal the checksums of the GUID partition
// headers and arrays before reading, so that the decoding behind them is
// reached), then the sparse disk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/le_view.h"
#include "fuzz/fuzz_disk.h"
#include "partition/fs_identify.h"
#include "partition/gpt.h"
#include "partition/partition_table.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {

// The largest disk: every 32-bit start and size of a table entry can lie on it.
constexpr std::uint64_t kMaxSectors = 0xFFFFFFFFull;

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Recomputes the array and header checksums of a header at lba.
void SealHeader(SparseDisk& disk, std::uint64_t lba) {
    SparseDisk::Sector* header = disk.Mutable(lba);
    if (!header) return;
    const LeView h(header->data(), header->size());
    if (!h.matches(0, "EFI PART")) return;
    const std::uint32_t size = h.u32(12);
    const std::uint64_t entries = h.u64(72);
    const std::uint64_t bytes = std::uint64_t(h.u32(80)) * h.u32(84);
    if (size < 92 || size > 512 || bytes > kGptMaxArrayBytes) return;
    std::vector<std::uint8_t> array(static_cast<std::size_t>(bytes), 0);
    if (disk.ReadAt(entries * 512, array.data(), array.size()) < 0) return;
    Put32(header->data() + 88, GptCrc32(array));
    Put32(header->data() + 16, 0);
    Put32(header->data() + 16, GptCrc32(std::span<const std::uint8_t>(header->data(), size)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.U8();
    auto disk = ReadSparseDisk(in, kMaxSectors);
    if (flags & 1) {
        SealHeader(*disk, 1);
        SealHeader(*disk, disk->Sectors() - 1);
    }
    FuzzSession fs(disk);
    ReadPartitionTables(fs.session, 0);
    IsFloppyVolume(fs.session);
    return 0;
}
