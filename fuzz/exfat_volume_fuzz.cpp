// An exFAT volume on a small sparse disk: the boot region (the main one, or
// the backup found by each sector size), the walk of every folder, live and
// deleted, the layout and bytes of every file under each chain mode, the
// state of deleted ones, and where a sweep would place the volume from its
// boot sector.
// Input: u8 rules (bit 0 boot sectors need their layout, bit 1 a walk without
// the end-of-directory mark, bit 2 into deleted folders), u32 the volume's
// first sector (modulo the disk's size), then the sparse disk (at most 8192
// sectors). The walk's reading and the bytes read per file are bounded so
// that one input stays short.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exfat/volume.h"
#include "exfat/volume_search.h"
#include "fuzz/fuzz_disk.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {
constexpr std::uint64_t kMaxSectors = 8192;
constexpr std::size_t kMaxItems = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.U8();
    const std::uint32_t startRaw = in.U32();
    auto disk = ReadSparseDisk(in, kMaxSectors);
    const std::uint64_t sectors = disk->Sectors();
    const std::uint64_t start = startRaw % sectors;
    ExfatSectorReader read = [disk, sectors](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        if (lba >= sectors || sectors - lba < count) return false;
        return disk->ReadAt(lba * 512, out, std::size_t(count) * 512) == static_cast<ssize_t>(count) * 512;
    };

    LocateExfatVolume(read, start);
    ExfatBootRules bootRules;
    bootRules.needLayout = flags & 1;
    auto volume = ExfatVolume::Open(read, start, bootRules);
    if (!volume) return 0;
    volume->LimitToDisk(sectors);
    volume->Label();
    volume->UpcaseHolds();

    ExfatWalkRules rules;
    rules.stopAtEnd = !(flags & 2);
    rules.intoDeletedFolders = flags & 4;
    rules.maxScannedBytes = 4 << 20;
    std::vector<ExfatEntrySet> files;
    std::size_t items = 0;
    volume->Walk(rules, [&](const ExfatItem& item, std::string_view) {
        if (!item.set.IsFolder() && files.size() < 64) files.push_back(item.set);
        return ++items < kMaxItems;
    });
    std::vector<std::uint8_t> buf(8192);
    for (const ExfatEntrySet& f : files) {
        for (ExfatChainMode mode : {ExfatChainMode::Auto, ExfatChainMode::SecondFat, ExfatChainMode::Contiguous}) {
            const ExfatLayout layout = volume->Layout(f, mode);
            if (layout.validDataLength > layout.dataLength) __builtin_trap();
            const ExfatReadOutcome head = volume->Read(layout, 0, buf);
            if (head.bytes > buf.size() || head.bytes > layout.dataLength) __builtin_trap();
            if (layout.dataLength > 100) volume->Read(layout, layout.dataLength - 100, buf);
            volume->Read(layout, layout.validDataLength, buf);
        }
        const auto state = volume->Recoverability(f);
        if (state.claimed > state.clusters) __builtin_trap();
    }
    return 0;
}
