#pragma once
// The one walk over the 32-byte entries of a FAT directory: the sectors of a
// cluster chain or of a fixed run (the FAT12/FAT16 root), each read once,
// with the sectors before it kept for long names that start there. Every
// directory reader (file lists, naming the folder tree, the count and save
// passes) goes through it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "fat/dir_entry.h"

namespace salvora {

struct Session;

// One entry that passed the name test.
struct DirEntryFound {
    const FatDirEntry& entry;
    std::string name;        // as every walk shows it (EntryDisplayName)
    bool deleted = false;    // the short name carries the deleted mark
    std::uint64_t sector = 0;
    std::size_t offset = 0;  // of the entry in its sector
    std::string invalidLongName;  // the long name the short name stands in for
};
// False ends the walk.
using DirEntryVisitor = std::function<bool(DirEntryFound&)>;

enum class EndMark {
    EndsDirectory,  // an end mark (a name starting with 0) ends the whole walk
    EndsSector,     // it ends its sector only; the walk goes on with the next
};

struct DirWalkRules {
    bool filesOnly = false;  // subdirectory entries are skipped too ("." and ".." and long names always are)
    EndMark endMark = EndMark::EndsDirectory;
    std::function<bool()> stopped;  // asked before each sector is read; true ends the walk
};

// The directory in the cluster chain from firstCluster (ReadClusterChain),
// every sector of each cluster.
void WalkDirectoryChain(Session& session, std::uint32_t firstCluster, const DirWalkRules& rules,
                        const DirEntryVisitor& visit);
// The most sectors a fixed root can have: 65,535 entries of 32 bytes.
inline constexpr std::uint32_t kMaxFixedRootSectors = 4096;
// The directory in `count` sectors from `first`, at most kMaxFixedRootSectors
// and never past the end of the disk.
void WalkDirectorySectors(Session& session, std::uint64_t first, std::uint32_t count, const DirWalkRules& rules,
                          const DirEntryVisitor& visit);

enum class SectorWalk { Next, EndMark, Ended };
// The 16 entries of one sector read at `lba`; `before` as EntryDisplayName
// takes it. EndMark at an end mark, Ended when the visitor ends the walk.
SectorWalk WalkDirectorySector(Session& session, const SectorBytes& sector, std::uint64_t lba,
                               std::optional<std::span<const std::uint64_t>> before, bool filesOnly,
                               const DirEntryVisitor& visit);

// Reads one sector; an unreadable one reads as zeros, never as the sector
// the buffer held before.
void ReadDirectorySector(Session& session, std::uint64_t lba, SectorBytes& buf);

}  // namespace salvora
