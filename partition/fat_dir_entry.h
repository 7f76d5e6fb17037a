#pragma once
// The 32-byte FAT directory entry as it lies on the disk, decoded once for
// the geometry calculation (which finds directories by their "." and ".."
// entries) and for every directory reader of the FAT engine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/le_view.h"

namespace salvora {

inline constexpr std::size_t kDirEntrySize = 32;
inline constexpr std::size_t kEntriesPerSector = 16;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kDeletedMark = 0xE5;

// The fields of a short entry that the engine reads.
struct FatDirEntry {
    std::array<std::uint8_t, 8> name{};
    std::array<std::uint8_t, 3> ext{};
    std::uint8_t attr = 0;
    std::uint16_t clusterHigh = 0;  // offset 20
    std::uint16_t time = 0;         // offset 22
    std::uint16_t date = 0;         // offset 24
    std::uint16_t clusterLow = 0;   // offset 26
    std::uint32_t size = 0;         // offset 28

    bool IsEnd() const { return name[0] == 0; }
    // The "." and ".." entries.
    bool IsDot() const { return name[0] == '.' && name[3] == ' '; }
    bool IsLongName() const { return attr == kAttrLongName; }
    bool IsDirectory() const { return (attr & kAttrDirectory) != 0; }
    // FAT32 takes the high half too, unmasked; FAT12/FAT16 the low half only.
    std::uint32_t FirstCluster(bool fat32) const {
        return fat32 ? (std::uint32_t(clusterHigh) << 16) | clusterLow : clusterLow;
    }
};

// The entry at a byte offset of a buffer; nullopt when it does not fit.
std::optional<FatDirEntry> DecodeDirEntry(LeView bytes, std::size_t offset);

// The "." and ".." entries that open the first sector of every subdirectory.
struct DotEntries {
    FatDirEntry self;    // ".": the directory's own cluster, date and time
    FatDirEntry parent;  // "..": the parent's cluster
};
// The two entries when the sector starts with ". " and ".. ", else nullopt.
std::optional<DotEntries> DecodeDotEntries(LeView sector);

}  // namespace salvora
