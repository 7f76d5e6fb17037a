#pragma once
// The exFAT boot region: twelve sectors of the volume's own size (the boot
// sector, eight extended boot sectors, the OEM parameters, a reserved sector
// and a sector repeating the region's checksum), followed by a backup copy
// of the same twelve. The boot sector gives the volume's geometry.
#include <cstdint>
#include <optional>
#include <span>

#include "base/le_view.h"
#include "exfat/sector_reader.h"

namespace salvora {

// Sectors of one boot region, in sectors of the volume's own size; the
// backup region starts at that sector.
inline constexpr std::uint32_t kExfatBootRegionSectors = 12;
// The sector size shifts a volume may declare: 512 to 4096 bytes.
inline constexpr std::uint8_t kExfatMinSectorShift = 9;
inline constexpr std::uint8_t kExfatMaxSectorShift = 12;
// A cluster is at most 32 MiB.
inline constexpr std::uint8_t kExfatMaxClusterBytesShift = 25;
// The last cluster count the format allows.
inline constexpr std::uint32_t kExfatMaxClusterCount = 0xFFFFFFF5;

// The fields of a boot sector as stored; offsets and lengths are in sectors of
// the volume's own size.
struct ExfatBootSector {
    std::uint64_t partitionOffset = 0;
    std::uint64_t volumeLength = 0;
    std::uint32_t fatOffset = 0;
    std::uint32_t fatLength = 0;
    std::uint32_t clusterHeapOffset = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t serialNumber = 0;
    std::uint16_t revision = 0;
    std::uint16_t volumeFlags = 0;  // bit 0: the second FAT and bitmap are the active ones
    std::uint8_t bytesPerSectorShift = 0;
    std::uint8_t sectorsPerClusterShift = 0;
    std::uint8_t numberOfFats = 0;
    std::uint8_t percentInUse = 0;

    bool operator==(const ExfatBootSector&) const = default;
};

// Why a sector is not taken as an exFAT boot sector.
enum class ExfatBootFault {
    None,
    NotExfat,         // no "EXFAT   " name at offset 3
    NoSignature,      // no 0x55 0xAA at offset 510
    ReservedNotZero,  // bytes 11-63, where FAT keeps its parameters, are not all zero
    SectorShift,      // bytes per sector outside 512-4096
    ClusterShift,     // a cluster above 32 MiB
    FatCount,         // not one or two FATs
    Revision,         // a major revision other than 1
    Layout,           // FATs, heap and cluster count do not fit the volume
    RootCluster,      // the root directory's cluster lies outside the heap
};

struct ExfatBootRules {
    bool needSignature = true;
    bool needZeroReserved = true;
    bool needRevision = true;
    // The FATs lie behind the boot regions, the heap behind the FATs and
    // inside the volume, the FAT holds an entry for every cluster, and the
    // root lies in the heap. Without it only the shifts and the FAT count are
    // checked, so that a sweep can still take the geometry of a damaged one.
    bool needLayout = true;
};

// The boot sector in the first 512 bytes of `sector`, or nothing with the
// reason in `fault`.
std::optional<ExfatBootSector> DecodeExfatBootSector(const LeView& sector, const ExfatBootRules& rules = {},
                                                     ExfatBootFault* fault = nullptr);

// The checksum of a boot region over its first eleven sectors
// (11 x bytesPerSector bytes of `region`), leaving out the volume flags and
// the percentage in use, which change without the checksum being rewritten.
std::uint32_t ExfatBootChecksum(std::span<const std::uint8_t> region, std::size_t bytesPerSector);

// True when `region` holds twelve sectors of bytesPerSector and every 32-bit
// word of the last one repeats the checksum of the eleven before it.
bool ExfatBootChecksumHolds(std::span<const std::uint8_t> region, std::size_t bytesPerSector);

// The geometry of a volume in 512-byte sectors of the disk, whatever its own
// sector size: what the engine reads by.
struct ExfatGeometry {
    std::uint64_t volumeStart = 0;    // sector of the boot sector on the disk
    std::uint64_t volumeSectors = 0;  // the volume's length
    std::uint8_t sectorShift = 9;     // the volume's bytes per sector, 2^shift
    std::uint8_t clusterShift = 0;    // the volume's sectors per cluster, 2^shift
    std::uint8_t fatCount = 1;
    std::uint8_t activeFat = 0;       // 0 or 1: the FAT and bitmap in use
    std::uint64_t fatStart = 0;       // disk sector of the first FAT
    std::uint64_t fatSectors = 0;     // length of one FAT
    std::uint64_t heapStart = 0;      // disk sector of cluster 2
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t serialNumber = 0;

    std::uint64_t ClusterBytes() const { return std::uint64_t(1) << (sectorShift + clusterShift); }
    std::uint32_t ClusterSectors() const { return std::uint32_t(ClusterBytes() / 512); }
    std::uint32_t UnitsPerSector() const { return 1u << (sectorShift - 9); }
    // Clusters 2 .. clusterCount + 1 are the heap.
    bool InHeap(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
    std::uint64_t ClusterLba(std::uint32_t cluster) const {
        return heapStart + std::uint64_t(cluster - 2) * ClusterSectors();
    }
    // First disk sector of FAT copy `copy` (0 or 1).
    std::uint64_t FatLba(unsigned copy) const { return fatStart + std::uint64_t(copy) * fatSectors; }
    // Clusters a length of `bytes` takes.
    std::uint64_t ClustersFor(std::uint64_t bytes) const {
        const unsigned shift = sectorShift + clusterShift;
        return (bytes >> shift) + ((bytes & (ClusterBytes() - 1)) != 0);
    }

    bool operator==(const ExfatGeometry&) const = default;
};

// The geometry a boot sector gives a volume whose boot sector lies at disk
// sector `volumeStart`.
ExfatGeometry ExfatGeometryOf(const ExfatBootSector& boot, std::uint64_t volumeStart);

enum class ExfatBootSource { Main, Backup };

struct ExfatBootChoice {
    ExfatBootSector boot;
    ExfatGeometry geometry;
    ExfatBootSource source = ExfatBootSource::Main;
    bool checksumHolds = false;                       // of the region taken
    ExfatBootFault mainFault = ExfatBootFault::None;  // why the main boot sector was not taken, if so
    bool mainChecksumHolds = false;
};

// The boot region of the volume at disk sector `volumeStart`: the main one
// when its boot sector decodes and its checksum holds, else the backup one
// (found by the main sector's size, or by trying every sector size when the
// main sector is gone) when its checksum holds, else whichever boot sector
// still decodes, main first. Nothing when neither decodes.
std::optional<ExfatBootChoice> ReadExfatBootRegion(const ExfatSectorReader& read, std::uint64_t volumeStart,
                                                   const ExfatBootRules& rules = {});

// Reads one region of twelve sectors of 2^shift bytes at disk sector `lba`
// and checks its checksum; false when it cannot be read or does not hold.
bool ExfatRegionChecksumHoldsAt(const ExfatSectorReader& read, std::uint64_t lba, std::uint8_t sectorShift);

// Where a volume would start when the boot sector found at disk sector `lba`
// is its main one (first) or its backup (second, when it lies far enough
// into the disk). A sweep finds both copies; which one it met is settled by
// what the volume holds (LocateExfatVolume).
struct ExfatStartCandidates {
    std::uint64_t asMain = 0;
    std::optional<std::uint64_t> asBackup;
};
ExfatStartCandidates ExfatVolumeStarts(const ExfatBootSector& boot, std::uint64_t lba);

}  // namespace salvora
