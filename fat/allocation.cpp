/*
 * Builds a map of the clusters a FAT marks as taken and judges from it how far a file's clusters
 * are still free. ReadFatAllocation fills the session's allocation from the first FAT copy that
 * reads completely; AssessFatFile then only looks things up there, so it has to run afterwards.
 * Until a copy was read, it answers with a default state.
 */
#include "fat/allocation.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "fat/cluster_chain.h"
#include "session/session.h"

namespace salvora {

namespace {

// Sectors of the FAT read per request.
constexpr std::uint32_t kChunkSectors = 256;

// Reads the FAT copy at `fatStart` into `map`; false when a sector of it
// cannot be read, or stopped.
bool ReadFatCopy(Session& s, std::uint64_t fatStart, std::uint64_t sectors, FatWidth width, ClusterBitmap& map) {
    std::vector<std::uint8_t> buf;
    // FAT12 entries straddle sectors: the whole FAT is small (at most 12 sectors
    // per 4084 clusters), so it is read whole first.
    if (width == FatWidth::Fat12) {
        buf.assign(std::size_t(sectors) * 512, 0);
        for (std::uint64_t o = 0; o < sectors; o += kChunkSectors) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, sectors - o));
            if (ReadSectors(s, fatStart + o, n, buf.data() + o * 512) != 1) return false;
        }
        for (std::uint64_t c = 2; c < map.ClusterCount(); ++c) {
            // Two entries share three bytes, so entry c starts at byte 1.5 * c: cluster 2 takes
            // the low 12 bits of bytes 3 and 4, cluster 3 the high 12 bits of bytes 4 and 5.
            const std::size_t at = static_cast<std::size_t>(c + c / 2);
            if (at + 1 >= buf.size()) break;
            const unsigned pair = buf[at] | (unsigned(buf[at + 1]) << 8);
            const unsigned entry = (c & 1) ? pair >> 4 : pair & 0xFFF;
            // Every nonzero entry counts as claimed, end-of-chain and bad-cluster marks included.
            if (entry) map.Set(c);
        }
        return true;
    }
    const unsigned entryBytes = width == FatWidth::Fat32 ? 4 : 2;
    buf.resize(std::size_t(kChunkSectors) * 512);
    // Runs on across requests; entries of 2 or 4 bytes divide a sector evenly, so none is split
    // between two chunks.
    std::uint64_t cluster = 0;
    for (std::uint64_t o = 0; o < sectors; o += kChunkSectors) {
        if (s.StopRequested()) return false;
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, sectors - o));
        if (ReadSectors(s, fatStart + o, n, buf.data()) != 1) return false;
        const LeView view(std::span<const std::uint8_t>(buf.data(), std::size_t(n) * 512));
        for (std::size_t at = 0; at + entryBytes <= std::size_t(n) * 512; at += entryBytes, ++cluster) {
            // The top four bits of a FAT32 entry are reserved and no part of the cluster number,
            // so an entry with only those set still counts as free.
            const std::uint32_t entry = entryBytes == 4 ? view.u32(at) & 0x0FFFFFFF : view.u16(at);
            if (entry && cluster >= 2) map.Set(cluster);
        }
    }
    return true;
}

}  // namespace

void ReadFatAllocation(Session& s) {
    VolumeAllocation& a = s.allocation;
    a.Clear();
    const FsParams& v = s.state.VolumeParams;
    const FatWidth width = FatWidthOf(v.FileSystem);
    if (width == FatWidth::None || v.SPF == 0 || v.SPC == 0) return;
    // Hostile geometry: a FAT32 FAT holds at most 2^28 entries.
    const std::uint64_t sectors = std::min<std::uint64_t>(v.SPF, (std::uint64_t(1) << 28) * 4 / 512);
    // Entries per 512-byte sector: 128 of 4 bytes, 256 of 2 bytes, or two in every 3 bytes for
    // FAT12, where 9 sectors give 3072.
    const std::uint64_t entries = width == FatWidth::Fat32   ? sectors * 128
                                  : width == FatWidth::Fat16 ? sectors * 256
                                                             : sectors * 512 * 2 / 3;
    for (std::uint64_t fat : {v.firstFAT, v.secondFAT}) {
        if (fat == 0) continue;
        // A new map for each copy, so that bits from a copy that failed halfway don't mix with the
        // next one's.
        ClusterBitmap map(entries);
        map.SetRange(0, 2);  // no file starts in the two reserved entries
        if (ReadFatCopy(s, fat, sectors, width, map)) {
            a.claimed = std::move(map);
            a.known = true;
            return;
        }
        // A stop also makes ReadFatCopy return false; without this check the second copy would be
        // tried after it.
        if (s.StopRequested()) return;
    }
}

RecoverabilityState AssessFatFile(const Session& s, std::uint32_t firstCluster, std::uint64_t size) {
    const VolumeAllocation& a = s.allocation;
    const std::uint64_t spc = s.state.VolumeParams.SPC;
    if (!a.known || spc == 0) return {};
    const std::uint64_t clusterBytes = spc * 512;
    // Rounded up: with 8 sectors per cluster, 4096 bytes need one cluster and 4097 need two.
    const std::uint64_t clusters = (size + clusterBytes - 1) / clusterBytes;
    if (clusters == 0) return JudgeRecoverability(0, 0, false);
    // Takes the file to lie in one consecutive run from its first cluster; no chain is followed
    // here.
    return JudgeRecoverability(clusters, a.claimed.ClaimedIn(firstCluster, clusters), a.claimed.Claimed(firstCluster));
}

}  // namespace salvora
