#pragma once
// The exFAT allocation bitmap: one bit per cluster of the heap, set while a
// live file, folder or the volume's own tables hold it. What a deleted file
// can still give back is read from it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "exfat/fat_chain.h"

namespace salvora {

class ExfatAllocationBitmap {
public:
    ExfatAllocationBitmap() = default;
    // `bytes` as stored, bit 0 of byte 0 for cluster 2. Clusters the bytes
    // do not reach count as claimed: nothing says they are free.
    ExfatAllocationBitmap(std::vector<std::uint8_t> bytes, std::uint32_t clusterCount);

    std::uint32_t ClusterCount() const { return clusterCount_; }
    // Clusters outside the heap count as claimed.
    bool Claimed(std::uint32_t cluster) const;
    // Claimed clusters among `count` from `first`; those outside the heap count too.
    std::uint64_t ClaimedIn(std::uint32_t first, std::uint32_t count) const;
    std::uint64_t ClaimedIn(const ExfatExtents& extents) const;
    // `count` free clusters from `first` on, the claimed ones passed over,
    // cut at the end of the heap.
    ExfatExtents FreeExtentsFrom(std::uint32_t first, std::uint64_t count) const;

private:
    std::vector<std::uint8_t> bits_;
    std::uint32_t clusterCount_ = 0;
};

// What a deleted file's data still is, by the allocation of its clusters.
enum class ExfatRecoverability {
    Whole,              // every cluster it needs is free
    PartlyOverwritten,  // some are claimed by live data
    Overwritten,        // its first cluster, or all of them, are claimed
    Unknown,            // no allocation bitmap could be read
};

struct ExfatRecoverabilityState {
    ExfatRecoverability state = ExfatRecoverability::Unknown;
    std::uint64_t clusters = 0;  // the clusters its data needs
    std::uint64_t claimed = 0;   // of those, claimed (or missing: past the heap, or beyond the chain found)
    // The share claimed, 0 to 1.
    double ClaimedShare() const { return clusters ? double(claimed) / double(clusters) : 0.0; }
};

// The state of a deleted file whose data needs `clustersNeeded` clusters and
// was looked for in `extents` (the layout the save would read). Clusters the
// extents lack count as claimed. A file of no clusters is whole.
ExfatRecoverabilityState AssessExfatRecoverability(const ExfatExtents& extents, std::uint64_t clustersNeeded,
                                                   const ExfatAllocationBitmap* bitmap);

// "whole", "partly overwritten", "overwritten", "unknown".
std::string_view ExfatRecoverabilityText(ExfatRecoverability state);

}  // namespace salvora
