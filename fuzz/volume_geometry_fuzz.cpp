// Boot records and the geometry drawn from them: the validation of a FAT16,
// FAT32 or NTFS boot record (with its backup copies), the calculation of a
// FAT volume's geometry from two directories found in the range, the floppy's
// geometry, and what the identification and the partition search's probe
// make of the volume's first sectors.
// Input: u8 file system (0 FAT16, 1 FAT32, 2 NTFS), u32 start sector, u16
// range length (at most 256 sectors, so that the calculation's sector by
// sector scan stays short), then the sparse disk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "fuzz/fuzz_disk.h"
#include "partition/fs_identify.h"
#include "partition/partition_search.h"
#include "partition/volume_params.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {
constexpr std::uint64_t kMaxSectors = 0xFFFFFFFFull;
constexpr std::uint32_t kMaxRange = 256;
const char* const kNames[] = {"FAT16", "FAT32", "NTFS"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const char* fs = kNames[in.U8() % 3];
    const std::uint32_t start = in.U32();
    const std::uint32_t length = in.U16() % (kMaxRange + 1);
    auto disk = ReadSparseDisk(in, kMaxSectors);
    FuzzSession f(disk);
    Session& s = f.session;
    PartitionSelection& sel = s.state.Selection;
    sel.FileSystem = fs;
    sel.StartSector = start % disk->Sectors();
    sel.EndSector = sel.StartSector + length;

    ValidateVolume(s);
    CalculateFatParams(s);
    FloppyVolumeParams(s);
    IsFloppyVolume(s);
    IdentifyVolume(s, sel.StartSector);
    std::vector<std::uint8_t> head(kVolumeHeadBytes, 0);
    ReadSectors(s, sel.StartSector, kVolumeHeadBytes / 512, head.data());
    ProbeVolume(LeView(head.data(), head.size()));
    return 0;
}
