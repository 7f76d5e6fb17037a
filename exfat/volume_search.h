#pragma once
// What a sweep of a disk needs to find exFAT volumes whose tables are
// damaged: boot sectors and which copy of the boot region one is, directory
// sectors told by their entry sets and checksums, the first sector of a FAT,
// and the cluster heap that the folders found imply when no boot sector is
// left. All of it pure over bytes, apart from LocateExfatVolume, which reads
// the few sectors it needs through the sector reader.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/le_view.h"
#include "exfat/boot_region.h"
#include "exfat/entry_set.h"
#include "exfat/sector_reader.h"

namespace salvora {

// What the 32-byte entries of some bytes (a sector, a cluster) say of them
// as a directory.
struct ExfatDirectoryScore {
    std::size_t liveSets = 0;     // sets in use whose checksum holds
    std::size_t deletedSets = 0;  // deleted sets whose checksum holds (their in-use bits put back)
    std::size_t carried = 0;      // secondary entries at the start, of a set begun before the bytes
    std::size_t cut = 0;          // a set running past the end of the bytes
    std::size_t volumeEntries = 0;  // allocation bitmap, up-case table: only a root directory holds them
    std::size_t otherEntries = 0;   // label, GUID and other known entries of a root or vendor
    std::size_t badEntries = 0;     // entries that are none of these (a set that fails counts here)
    bool endMark = false;           // an entry of type 0, with only zeros after it

    // Entry sets whose checksums hold and nothing that could not be a directory.
    bool LooksLikeDirectory() const { return liveSets + deletedSets > 0 && badEntries == 0; }
    bool LooksLikeRoot() const { return volumeEntries > 0 && badEntries == 0; }
};

// Scores `bytes` (a multiple of 32) as directory entries, and hands each set
// whose checksum holds to `found` with its byte offset in them.
ExfatDirectoryScore ScoreExfatDirectory(std::span<const std::uint8_t> bytes,
                                        const std::function<void(const ExfatEntrySet&, std::size_t)>& found = {});

// The cheap first test a sweep puts to each 512-byte sector, a few table
// lookups without a branch: false only where ScoreExfatDirectory would find
// no set and neither a directory nor a root.
bool ExfatSectorMayScore(std::span<const std::uint8_t, 512> sector);

// The first sector of a FAT: its two reserved entries, the media type
// 0xFFFFFFF8 and 0xFFFFFFFF.
// Inline: a sweep asks it of every sector.
inline bool IsExfatFatStart(std::span<const std::uint8_t> sector) {
    static constexpr std::uint8_t kStart[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return sector.size() >= 8 && std::memcmp(sector.data(), kStart, 8) == 0;
}

// A volume located from a boot sector a sweep met.
struct ExfatVolumeCandidate {
    ExfatBootSector boot;
    ExfatGeometry geometry;
    bool fromBackup = false;     // the sector met was the backup copy
    bool checksumHolds = false;  // of the region the sector was met in
    bool rootConfirmed = false;  // the root directory lies where the geometry says
};

// The volume whose main or backup boot sector lies at disk sector `lba`:
// the start whose root directory holds the volume's entries wins; without
// one, the start whose FAT begins where it says; then the copy of the region
// twelve sectors before or after; else the sector is taken as the main one.
// Nothing when no exFAT boot sector is there.
std::optional<ExfatVolumeCandidate> LocateExfatVolume(const ExfatSectorReader& read, std::uint64_t lba,
                                                      const ExfatBootRules& rules = {});

// The first clusters of folders and of files, as the sets found say, and
// the disk sectors found to be directory sectors: the heap's place and
// cluster size are those that put the most folders' first clusters onto
// directory sectors, less the files' first clusters they put there (folders
// made one after another lie in consecutive clusters, so one cluster off each
// folder would fall on its neighbour's directory; files tell the two apart).
struct ExfatHeapGuess {
    std::uint64_t heapStart = 0;       // disk sector of cluster 2
    std::uint32_t clusterSectors = 0;  // 512-byte sectors per cluster
    std::size_t votes = 0;  // folders whose first cluster falls on a directory sector, less such files
};
struct ExfatHeapRules {
    // Candidate cluster sizes in 512-byte sectors (1 to 65536, powers of two).
    std::uint32_t minClusterSectors = 1;
    std::uint32_t maxClusterSectors = 65536;
    // The fewest votes taken.
    std::size_t minVotes = 2;
    // Pairs tried at most: samples of both lists keep a sweep of a large
    // disk from a product of their sizes.
    std::size_t maxFolders = 256;
    std::size_t maxSectors = 65536;
};
std::optional<ExfatHeapGuess> InferExfatHeap(std::span<const std::uint32_t> folderClusters,
                                             std::span<const std::uint32_t> fileClusters,
                                             std::span<const std::uint64_t> directorySectors,
                                             const ExfatHeapRules& rules = {});

}  // namespace salvora
