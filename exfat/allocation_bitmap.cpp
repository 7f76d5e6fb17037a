/*
 * Answers which clusters of the heap are claimed, and from that judges how much of a deleted file
 * can still be read. Cluster numbers start at 2, so cluster c is bit c - 2, lowest bit first
 * within a byte. Whatever the bits cannot vouch for counts as claimed, and the counting, the
 * free-cluster search and the assessment all keep to that rule.
 */
#include "exfat/allocation_bitmap.h"

#include <algorithm>
#include <bit>

namespace salvora {

ExfatAllocationBitmap::ExfatAllocationBitmap(std::vector<std::uint8_t> bytes, std::uint32_t clusterCount)
    : bits_(std::move(bytes)), clusterCount_(clusterCount) {
    // Rounded up to whole bytes: 10 clusters need (10 + 7) / 8 = 2. Surplus bytes are dropped, but
    // a short buffer is not filled up, so its size still tells how far the bits are known.
    const std::uint64_t need = (std::uint64_t(clusterCount) + 7) / 8;
    if (bits_.size() > need) bits_.resize(need);
}

bool ExfatAllocationBitmap::Claimed(std::uint32_t cluster) const {
    // The order matters: cluster - 2 would wrap for 0 and 1 if they were not caught first.
    if (cluster < 2 || cluster - 2 >= clusterCount_) return true;
    const std::uint64_t bit = cluster - 2;
    if (bit / 8 >= bits_.size()) return true;
    return (bits_[bit / 8] >> (bit % 8)) & 1;
}

// Adds three parts: clusters past the heap, clusters in the heap but past the known bits, and set
// bits. With 20 clusters, 2 bytes of bits, first 10 and count 15, start is 8 and inHeap 12: 3 lie
// past the heap, 4 past bit 16, and the set bits of byte 1 are added to those 7.
std::uint64_t ExfatAllocationBitmap::ClaimedIn(std::uint32_t first, std::uint32_t count) const {
    if (count == 0) return 0;
    if (first < 2 || first - 2 >= clusterCount_) return count;
    const std::uint64_t start = first - 2;
    const std::uint64_t inHeap = std::min<std::uint64_t>(count, clusterCount_ - start);
    const std::uint64_t known = std::uint64_t(bits_.size()) * 8;
    std::uint64_t claimed = count - inHeap;  // past the heap
    const std::uint64_t end = start + inHeap;
    // The max covers a run that starts beyond the known bits; then only its own clusters are
    // added, not the gap before it.
    if (end > known) claimed += end - std::max(start, known);
    std::uint64_t b = start;
    const std::uint64_t stop = std::min(end, known);
    // Bit by bit up to a byte boundary, then whole bytes, then the tail.
    for (; b < stop && b % 8; ++b) claimed += (bits_[b / 8] >> (b % 8)) & 1;
    for (; b + 8 <= stop; b += 8) claimed += std::popcount(bits_[b / 8]);
    for (; b < stop; ++b) claimed += (bits_[b / 8] >> (b % 8)) & 1;
    return claimed;
}

std::uint64_t ExfatAllocationBitmap::ClaimedIn(const ExfatExtents& extents) const {
    std::uint64_t n = 0;
    for (const ExfatExtent& e : extents) n += ClaimedIn(e.first, e.count);
    return n;
}

// Neighbouring free clusters are joined: if only 5, 6 and 9 are free, a count of 3 from 5 gives
// {5, 2} and {9, 1}. The result may hold fewer clusters than asked.
ExfatExtents ExfatAllocationBitmap::FreeExtentsFrom(std::uint32_t first, std::uint64_t count) const {
    ExfatExtents out;
    if (first < 2) return out;
    std::uint64_t left = count;
    // Clusters past the bits read count as claimed: none of them is free.
    const std::uint64_t end = 2 + std::min<std::uint64_t>(clusterCount_, std::uint64_t(bits_.size()) * 8);
    for (std::uint64_t c = first; left > 0 && c < end; ++c) {
        const std::uint64_t bit = c - 2;
        // Whole claimed bytes are passed at once.
        if (bit % 8 == 0 && bit / 8 < bits_.size() && bits_[bit / 8] == 0xFF) {
            // Seven here and one from the loop make the eight clusters of the byte.
            c += 7;
            continue;
        }
        if (Claimed(static_cast<std::uint32_t>(c))) continue;
        if (!out.empty() && std::uint64_t(out.back().first) + out.back().count == c)
            ++out.back().count;
        else
            out.push_back({static_cast<std::uint32_t>(c), 1});
        --left;
    }
    return out;
}

ExfatRecoverabilityState AssessExfatRecoverability(const ExfatExtents& extents, std::uint64_t clustersNeeded,
                                                   const ExfatAllocationBitmap* bitmap) {
    ExfatRecoverabilityState s;
    s.clusters = clustersNeeded;
    // Without a bitmap the state stays Unknown and claimed stays 0, so that 0 is no sign of free
    // clusters.
    if (!bitmap) return s;
    if (clustersNeeded == 0) {
        s.state = ExfatRecoverability::Whole;
        return s;
    }
    // Only the clusters the data needs are judged.
    std::uint64_t left = clustersNeeded, found = 0;
    for (const ExfatExtent& e : extents) {
        if (left == 0) break;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.count, left));
        s.claimed += bitmap->ClaimedIn(e.first, n);
        found += n;
        left -= n;
    }
    // Clusters the extents did not supply: 10 needed and 7 found add 3, so even a file whose found
    // clusters are all free is then not Whole.
    s.claimed += clustersNeeded - found;
    // A claimed first cluster makes the file Overwritten however many of the others are free.
    const bool firstClaimed = extents.empty() || bitmap->Claimed(extents.front().first);
    if (s.claimed == 0)
        s.state = ExfatRecoverability::Whole;
    else if (firstClaimed || s.claimed == s.clusters)
        s.state = ExfatRecoverability::Overwritten;
    else
        s.state = ExfatRecoverability::PartlyOverwritten;
    return s;
}

// There is no default case, so a compiler can warn when a new state is left out.
std::string_view ExfatRecoverabilityText(ExfatRecoverability state) {
    switch (state) {
        case ExfatRecoverability::Whole: return "whole";
        case ExfatRecoverability::PartlyOverwritten: return "partly overwritten";
        case ExfatRecoverability::Overwritten: return "overwritten";
        case ExfatRecoverability::Unknown: break;
    }
    return "unknown";
}

}  // namespace salvora
