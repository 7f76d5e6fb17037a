#pragma once
// Volume geometry from the boot record (ValidateVolume), from two directory
// clusters found on the disk (CalculateFatParams), or fixed (FloppyParams).
// Both routines read the partition selection and the current disk of the
// session and write session.state.ComputedParams.
#include <cstdint>

#include "base/le_view.h"
#include "session/fs_params.h"

namespace salvora {

struct Session;

// A FAT or NTFS boot sector's own sector size over 512: its counts times this
// are 512-byte sectors. 1 for 512 and for a field that names no sector size.
std::uint64_t BootSectorScale(const LeView& boot);

// Cluster sizes in 512-byte sectors the engines accept: powers of two up to
// 2 MiB (NTFS on 4096-byte sectors goes that far).
bool IsClusterSectors(std::uint64_t sectors);

// The counts of a FAT16 or FAT32 boot sector, in 512-byte sectors.
struct FatBootGeometry {
    std::uint32_t bytesPerSector = 512;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t reserved = 0;
    std::uint64_t sectorsPerFat = 0;
    std::uint64_t rootSectors = 0;  // FAT16: the fixed root; FAT32: 0
    std::uint32_t rootCluster = 0;  // FAT32
    std::uint64_t totalSectors = 0;
};
FatBootGeometry DecodeFatBootGeometry(const LeView& boot, bool fat32);

// The counts of an NTFS boot sector, in 512-byte sectors; clusters as they are.
struct NtfsBootGeometry {
    std::uint32_t bytesPerSector = 512;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t mftRecordSectors = 0;    // 0 when the field names no size
    std::uint64_t indexRecordSectors = 0;  // likewise
    std::uint64_t totalSectors = 0;
    std::uint64_t mftCluster = 0;
    std::uint64_t mftMirrorCluster = 0;
};
NtfsBootGeometry DecodeNtfsBootGeometry(const LeView& boot);

// Checks the volume boot record of the selected range ("FAT16", "FAT32" or
// "NTFS") and, when it holds, fills ComputedParams. On failure nothing is
// written, except the root cluster a FAT32 check has read. Empties
// LostDirTable, FatEntryTable2, MftRecordTable, NtfsEntryTable and
// FatEntryTable first.
bool ValidateVolume(Session& session);

// Rebuilds FAT16/FAT32 geometry without a boot record: scans the selected
// range for two subdirectory clusters and solves for the cluster size and the
// position of cluster 0. ReserveSectors, RootSectors (and for FAT32
// RootStart) are written before the scan and keep their values on failure.
// Stops early, failing, when a stop is requested.
bool CalculateFatParams(Session& session);

// The fixed geometry of a 1.44 MB floppy (FAT12 at sector 0).
FsParams FloppyParams();

// The geometry of the floppy in the drive (or a floppy image): from its boot
// sector when that describes a FAT12 volume of 512-byte sectors (a 720 KB or
// 1.2 MB disk as well as a 1.44 MB one), else FloppyParams.
FsParams FloppyVolumeParams(Session& session);

}  // namespace salvora
