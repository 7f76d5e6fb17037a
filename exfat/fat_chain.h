#pragma once
// exFAT cluster chains. A file either lies in consecutive clusters (its
// stream extension says "no FAT chain" and the FAT is not consulted) or
// follows its chain through the FAT: 32-bit links, 0xFFFFFFFF at the end,
// 0xFFFFFFF7 for a bad cluster. Chains come back as extents, runs of
// consecutive clusters, so that a file of millions of clusters stays small.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/sector_reader.h"

namespace salvora {

struct ExfatExtent {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool operator==(const ExfatExtent&) const = default;
};
using ExfatExtents = std::vector<ExfatExtent>;

// What a FAT entry says of the cluster after its own.
enum class ExfatLink {
    Next,     // a cluster of the heap
    End,      // 0xFFFFFFFF: the chain ends here
    Free,     // 0: the cluster is free (a deleted file's links are often cleared)
    Bad,      // 0xFFFFFFF7
    Invalid,  // 1, a cluster past the heap, or a reserved value
};
ExfatLink ClassifyExfatLink(std::uint32_t value, std::uint32_t clusterCount);

// Why a chain ended.
enum class ExfatChainEnd {
    EndMark,     // the last link said so
    Limit,       // the caller had all the clusters it needs
    Free,        // a link of 0
    Bad,         // a bad-cluster link
    Invalid,     // a link outside the heap, or a first cluster outside it
    Repeat,      // a link back to a cluster of the chain: the chain is circular
    Unreadable,  // the FAT sector could not be read
    Stopped,     // the stop query said so
};

struct ExfatChain {
    ExfatExtents extents;
    std::uint64_t clusters = 0;
    ExfatChainEnd end = ExfatChainEnd::EndMark;
};

// One FAT copy read through the sector reader, a window of sectors at a time:
// chains mostly run forward through neighbouring entries.
class ExfatFatReader {
public:
    ExfatFatReader(ExfatSectorReader read, const ExfatGeometry& geometry, unsigned copy);
    // The entry of `cluster`; nothing when it lies past the FAT or its sector
    // cannot be read.
    std::optional<std::uint32_t> Entry(std::uint32_t cluster);

private:
    ExfatSectorReader read_;
    std::uint64_t fatLba_;
    std::uint64_t fatSectors_;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowFirst_ = 0;  // first FAT sector (relative) the window holds
    std::uint32_t windowSectors_ = 0;
    bool windowOk_ = false;
};

struct ExfatChainRules {
    // The clusters the caller needs (a file's length in clusters): the walk
    // stops there. A chain never holds more clusters than the heap.
    std::uint64_t maxClusters = std::numeric_limits<std::uint64_t>::max();
    ExfatStopQuery stopped;
};

// `first` and the clusters its links lead to, under the rules. A first
// cluster outside the heap gives an empty chain that ended Invalid.
ExfatChain FollowExfatChain(ExfatFatReader& fat, std::uint32_t first, std::uint32_t clusterCount,
                            const ExfatChainRules& rules = {});

// `count` consecutive clusters from `first`, cut at the end of the heap.
ExfatExtents ContiguousExtents(std::uint32_t first, std::uint64_t count, std::uint32_t clusterCount);

// Clusters in a list of extents.
std::uint64_t ExtentClusters(const ExfatExtents& extents);

}  // namespace salvora
