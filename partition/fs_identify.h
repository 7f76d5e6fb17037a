#pragma once
// What a volume is, from its first sectors: the file systems the engines
// read (FAT16, FAT32, NTFS, exFAT, of 512- to 4096-byte sectors), FAT12, and
// the ones they cannot read but must name (ext2/3/4, Btrfs, XFS, swap, LUKS,
// BitLocker). The partition listing, the partition
// search and the scans all ask here, so that every front end names a volume
// the same way.
#include <cstdint>
#include <string>

#include "base/le_view.h"

namespace salvora {

struct Session;

enum class FsKind { Unknown, Fat12, Fat16, Fat32, Ntfs, ExFat, Ext2, Ext3, Ext4, Btrfs, Xfs, Swap, Luks, BitLocker };

struct VolumeIdentity {
    FsKind kind = FsKind::Unknown;
    // The sector size the volume declares (FAT, NTFS, exFAT); 512 otherwise.
    std::uint32_t bytesPerSector = 512;
    // Size in 512-byte sectors as the volume records it; 0 when unknown.
    std::uint64_t sectors = 0;

    // "FAT16", "FAT32", "NTFS", "FAT12", "exFAT", "ext4", "Btrfs", "XFS",
    // "swap", "LUKS", "BitLocker", "unknown"; a FAT12 volume of larger
    // sectors reads "FAT12, 4096-byte sectors".
    std::string Name() const;
    // FAT16, FAT32, NTFS or exFAT (their sizes scaled to 512-byte sectors):
    // what a partition scan reads.
    bool Readable() const;
    // Recognised from a boot sector (FAT, NTFS, exFAT, BitLocker).
    bool HasBootSector() const;
};

// Bytes of the head that IdentifyVolumeHead looks at: sectors 0-7.
inline constexpr std::size_t kVolumeHeadBytes = 4096;

// Identifies a volume from its first bytes (ideally kVolumeHeadBytes; a
// shorter view only finds what lies inside it). The labels of the partition
// tables come first ("FAT32" at 82, "FAT16" at 54, "NTFS" at 3).
VolumeIdentity IdentifyVolumeHead(const LeView& head);

// Reads the head of the volume starting at sector `start` of the current disk
// (and the Btrfs superblock at 64 KiB when the head names nothing).
VolumeIdentity IdentifyVolume(Session& session, std::uint64_t start);

// A partition-list name the scans can read: "FAT16", "FAT32", "NTFS" or "exFAT".
bool IsReadableName(const std::string& fileSystemName);

// Why a volume of this name cannot be scanned, for a message box or the
// command line; empty for a readable name.
std::string UnreadableVolumeText(const std::string& fileSystemName);

// The largest FAT12 volume treated as a floppy disk.
inline constexpr std::uint64_t kMaxFloppySectors = 2880;

// A FAT12 volume at the start of the current disk of at most 2,880 sectors:
// a floppy disk or its image.
bool IsFloppyVolume(Session& session);

}  // namespace salvora
