#pragma once
// Runs of 512-byte sectors by LBA: which sectors of a read could not be had,
// say. Kept in the order met, a run merged into the one before when they touch.
#include <cstdint>
#include <vector>

namespace salvora {

struct SectorRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool operator==(const SectorRange&) const = default;
};
using SectorRanges = std::vector<SectorRange>;

// Appends count sectors from first, merged into the last run when it ends
// where they begin.
inline void AppendSectors(SectorRanges& ranges, std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    if (!ranges.empty() && ranges.back().first + ranges.back().count == first) {
        ranges.back().count += count;
        return;
    }
    ranges.push_back({first, count});
}

inline std::uint64_t SectorCount(const SectorRanges& ranges) {
    std::uint64_t n = 0;
    for (const SectorRange& r : ranges) n += r.count;
    return n;
}

}  // namespace salvora
