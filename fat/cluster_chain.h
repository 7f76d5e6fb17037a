#pragma once
// Cluster chains followed through a FAT copy. The directory walks and the
// save engine read the same links with different rules; one reader serves
// both, with those rules as parameters.
#include <cstdint>
#include <optional>
#include <string_view>

#include "session/fat_state.h"
#include "session/fs_params.h"

namespace salvora {

struct Session;

enum class FatWidth { None, Fat12, Fat16, Fat32 };
// "FAT12", "FAT16" or "FAT32"; None for any other type.
FatWidth FatWidthOf(std::string_view fileSystem);

struct FatChainRules {
    FatWidth width = FatWidth::None;  // None: the chain stays empty
    std::uint64_t fatStart = 0;       // first sector of the FAT copy read
    // A FAT copy at sector 0 stands for none: the chain is its first cluster.
    // The walks read FAT12 links from sector 0 all the same.
    bool fat12NeedsFat = true;
    // FAT16 and FAT32 only: a link whose FAT sector lies beyond this count
    // ends the chain.
    std::optional<std::uint64_t> sectorsPerFat;
    // FAT16 and FAT32 only: a link to cluster 1 ends the chain as 0 does;
    // otherwise it is followed. FAT12 ends at 0 either way.
    bool oneEndsChain = false;
    // Loop guards: at most this many links, and/or an end where the chain
    // comes back to one of its own clusters.
    std::optional<std::uint32_t> maxLinks;
    bool stopAtRepeat = false;
    // Session::StopRequested() ends the chain.
    bool honourStop = false;
};

// Appends start and the clusters that follow it under the rules. The
// all-ones value of each width (FAT12 0xFFF and above, FAT16 0xFFFF, FAT32
// 0x0FFFFFFF and above, the upper four bits counted) and 0 end a chain, as
// does a FAT sector that cannot be read.
void FollowFatChain(Session& session, std::uint32_t start, const FatChainRules& rules, ClusterList& target);

// Appends one cluster at the tail of a chain list.
void AppendCluster(ClusterList& list, std::uint32_t cluster);

// The rules of the directory walks on a volume: its first FAT, bounded by
// SPF, 0 and 1 ending FAT16/FAT32 chains, a repeat ending any chain, and a
// stop request honoured.
FatChainRules DirectoryChainRules(const FsParams& volume);

// Appends start and every following cluster of its chain under
// DirectoryChainRules(VolumeParams) (by its FileSystem "FAT12", "FAT16" or
// "FAT32"; nothing for any other type).
void ReadClusterChain(Session& session, std::uint32_t start, ClusterList& target);

// First sector of cluster c of the current volume (64-bit, so that a bogus
// cluster number can never wrap onto a real sector).
std::uint64_t ClusterSector(const Session& session, std::uint32_t cluster);

}  // namespace salvora
