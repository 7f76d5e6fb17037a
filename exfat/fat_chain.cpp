/*
 * Walks cluster chains through the FAT and returns them as extents. FollowExfatChain gets each
 * link from ExfatFatReader::Entry, has ClassifyExfatLink judge it, and then grows the last extent,
 * opens a new one or records why the chain ended; clusters found before a bad end are kept.
 * ContiguousExtents gives the same form without reading the FAT. Entry may replace the reader's
 * one cached window, so calls on the same reader must not overlap.
 */
#include "exfat/fat_chain.h"

#include <algorithm>
#include <iterator>

#include "base/le_view.h"

namespace salvora {

namespace {

// FAT sectors read at once: 64 KiB, 16,384 links.
constexpr std::uint32_t kFatWindowSectors = 128;

}  // namespace

// At kExfatMaxClusterCount the last cluster is 0xFFFFFFF6, so the special marks never collide with
// a cluster of the heap.
ExfatLink ClassifyExfatLink(std::uint32_t value, std::uint32_t clusterCount) {
    if (value == 0xFFFFFFFF) return ExfatLink::End;
    if (value == 0) return ExfatLink::Free;
    if (value == 0xFFFFFFF7) return ExfatLink::Bad;
    if (value >= 2 && value - 2 < clusterCount) return ExfatLink::Next;
    return ExfatLink::Invalid;
}

ExfatFatReader::ExfatFatReader(ExfatSectorReader read, const ExfatGeometry& g, unsigned copy)
    : read_(std::move(read)), fatLba_(g.FatLba(copy)), fatSectors_(g.fatSectors) {}

// Cluster 1000 has its link at byte 4000, which is FAT sector 7, offset 416. A new window starts
// at the sector asked for, so links leading backwards past its start cause another read.
std::optional<std::uint32_t> ExfatFatReader::Entry(std::uint32_t cluster) {
    const std::uint64_t byte = std::uint64_t(cluster) * 4;
    const std::uint64_t sector = byte / 512;
    if (sector >= fatSectors_) return std::nullopt;
    // A window that failed to read still counts as held, so asking for the same sector again gives
    // nothing without another read.
    if (!(windowSectors_ && sector >= windowFirst_ && sector - windowFirst_ < windowSectors_)) {
        windowFirst_ = sector;
        windowSectors_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFatWindowSectors, fatSectors_ - sector));
        window_.assign(std::size_t(windowSectors_) * 512, 0);
        windowOk_ = read_(fatLba_ + sector, windowSectors_, window_.data());
        if (!windowOk_ && windowSectors_ > 1) {
            // One bad sector should not hide the links around it: read the one needed.
            windowSectors_ = 1;
            window_.assign(512, 0);
            windowOk_ = read_(fatLba_ + sector, 1, window_.data());
        }
    }
    if (!windowOk_) return std::nullopt;
    return LeView(window_.data(), window_.size()).u32(std::size_t(byte - windowFirst_ * 512));
}

ExfatExtents ContiguousExtents(std::uint32_t first, std::uint64_t count, std::uint32_t clusterCount) {
    if (first < 2 || first - 2 >= clusterCount || count == 0) return {};
    // With 100 clusters the heap ends at cluster 101, so a run from cluster 100 has room for 2
    // however many are asked for.
    const std::uint64_t room = std::uint64_t(clusterCount) - (first - 2);
    return {{first, static_cast<std::uint32_t>(std::min(count, room))}};
}

std::uint64_t ExtentClusters(const ExfatExtents& extents) {
    std::uint64_t n = 0;
    for (const ExfatExtent& e : extents) n += e.count;
    return n;
}

ExfatChain FollowExfatChain(ExfatFatReader& fat, std::uint32_t first, std::uint32_t clusterCount,
                            const ExfatChainRules& rules) {
    ExfatChain chain;
    if (first < 2 || first - 2 >= clusterCount) {
        chain.end = ExfatChainEnd::Invalid;
        return chain;
    }
    if (rules.maxClusters == 0) {
        chain.end = ExfatChainEnd::Limit;
        return chain;
    }
    // The extents already taken, by first cluster, for the repeat test. They
    // never overlap, so a link one past the current extent's end meets
    // another extent only if one starts there.
    std::map<std::uint32_t, std::uint32_t> taken;  // first -> last
    chain.extents.push_back({first, 1});
    chain.clusters = 1;
    std::uint32_t c = first;
    auto repeats = [&](std::uint32_t next) {
        if (next == c + 1) return taken.count(next) != 0;
        // The current extent is not in `taken` until a jump closes it, so it is tested on its own.
        const ExfatExtent& cur = chain.extents.back();
        if (next >= cur.first && next - cur.first < cur.count) return true;
        // The extent just before the first one starting past `next` is the only one that can hold
        // it.
        auto it = taken.upper_bound(next);
        return it != taken.begin() && std::prev(it)->second >= next;
    };
    for (;;) {
        // Tested before the link is read, so a chain of exactly maxClusters ends as Limit even if
        // its last link is an end mark.
        if (chain.clusters >= rules.maxClusters) {
            chain.end = ExfatChainEnd::Limit;
            break;
        }
        // The stop query is asked once every 4,096 clusters.
        if (rules.stopped && (chain.clusters & 0xFFF) == 0 && rules.stopped()) {
            chain.end = ExfatChainEnd::Stopped;
            break;
        }
        const auto value = fat.Entry(c);
        if (!value) {
            chain.end = ExfatChainEnd::Unreadable;
            break;
        }
        const ExfatLink link = ClassifyExfatLink(*value, clusterCount);
        if (link != ExfatLink::Next) {
            chain.end = link == ExfatLink::End    ? ExfatChainEnd::EndMark
                        : link == ExfatLink::Free ? ExfatChainEnd::Free
                        : link == ExfatLink::Bad  ? ExfatChainEnd::Bad
                                                  : ExfatChainEnd::Invalid;
            break;
        }
        const std::uint32_t next = *value;
        // Each step past this test adds a new cluster, so even a circular chain ends within
        // clusterCount steps.
        if (repeats(next)) {
            chain.end = ExfatChainEnd::Repeat;
            break;
        }
        ExfatExtent& cur = chain.extents.back();
        if (next == c + 1) {
            ++cur.count;
        } else {
            // `cur` refers into the vector and push_back may move it, so the closed extent is
            // recorded first. The chain 5, 6, 9 records 5 -> 6 and leaves extents {5, 2} and {9,
            // 1}.
            taken.emplace(cur.first, cur.first + cur.count - 1);
            chain.extents.push_back({next, 1});
        }
        ++chain.clusters;
        c = next;
    }
    return chain;
}

}  // namespace salvora
