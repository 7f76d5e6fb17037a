#include "fat/cluster_chain.h"

#include <iterator>
#include <map>
#include <vector>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

void AppendCluster(ClusterList& list, std::uint32_t cluster) { list.clusters.push_back(cluster); }

std::uint64_t ClusterSector(const Session& session, std::uint32_t cluster) {
    const FsParams& p = session.state.VolumeParams;
    return p.Cluster0Start + std::uint64_t(cluster) * p.SPC;
}

namespace {

// Clusters already in the chain, as runs of consecutive clusters: a chain is
// mostly a few runs, so a walk over many small files allocates next to
// nothing, and a bogus link to a high cluster costs one entry.
class VisitedSet {
public:
    // True when the cluster was there already.
    bool TestAndSet(std::uint32_t c) {
        auto next = runs_.upper_bound(c);  // the first run starting above c
        if (next != runs_.begin()) {
            auto run = std::prev(next);
            if (c <= run->second) return true;
            if (run->second + 1 == c) {
                run->second = c;
                if (next != runs_.end() && next->first == c + 1) {
                    run->second = next->second;
                    runs_.erase(next);
                }
                return false;
            }
        }
        if (next != runs_.end() && next->first == c + 1) {
            const std::uint32_t last = next->second;
            runs_.erase(next);
            runs_.emplace(c, last);
            return false;
        }
        runs_.emplace(c, c);
        return false;
    }

private:
    std::map<std::uint32_t, std::uint32_t> runs_;  // first cluster -> last cluster
};

// One FAT sector (two on FAT12) kept between steps: a chain mostly stays in
// the same sector, and the disk does not change under us.
class FatReader {
public:
    FatReader(Session& session, std::uint32_t count) : session_(session), count_(count), buf_(count * 512, 0) {}
    // A failed read leaves zeros.
    bool Load(std::uint64_t lba) {
        if (valid_ && lba == lba_) return true;
        std::fill(buf_.begin(), buf_.end(), 0);
        valid_ = ReadSectors(session_, lba, count_, buf_.data()) != 0;
        lba_ = lba;
        if (!valid_) lba_ = ~std::uint64_t(0);
        return valid_;
    }
    LeView View() const { return LeView(buf_.data(), buf_.size()); }

private:
    Session& session_;
    std::uint32_t count_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t lba_ = ~std::uint64_t(0);
    bool valid_ = false;
};

}  // namespace

FatWidth FatWidthOf(std::string_view fileSystem) {
    if (fileSystem == "FAT12") return FatWidth::Fat12;
    if (fileSystem == "FAT16") return FatWidth::Fat16;
    if (fileSystem == "FAT32") return FatWidth::Fat32;
    return FatWidth::None;
}

void FollowFatChain(Session& session, std::uint32_t start, const FatChainRules& rules, ClusterList& target) {
    if (rules.width == FatWidth::None) return;
    const bool fat12 = rules.width == FatWidth::Fat12, fat16 = rules.width == FatWidth::Fat16;
    const bool noFat = rules.fatStart == 0 && (!fat12 || rules.fat12NeedsFat);
    const std::uint32_t lowest = rules.oneEndsChain && !fat12 ? 2 : 1;

    VisitedSet visited;
    FatReader fat(session, fat12 ? 2 : 1);
    std::uint32_t c = start;
    // Following values stay below 0x0FFFFFFF; a larger start cannot recur.
    if (rules.stopAtRepeat && c < 0x0FFFFFFF) visited.TestAndSet(c);
    AppendCluster(target, c);
    for (std::uint32_t links = 0;; ++links) {
        if (rules.honourStop && session.StopRequested()) return;
        if (rules.maxLinks && links >= *rules.maxLinks) return;
        if (noFat) return;
        std::uint32_t next;
        // An unreadable FAT sector reads as zeros, which end every chain.
        if (fat12) {
            const std::uint64_t byteOffset = std::uint64_t(c) * 3 / 2;
            if (!fat.Load(rules.fatStart + byteOffset / 512)) return;
            const std::size_t o = byteOffset % 512;
            LeView v = fat.View();
            if (c & 1)
                next = (std::uint32_t(v.u8(o + 1)) << 4) | (v.u8(o) >> 4);
            else
                next = (std::uint32_t(v.u8(o + 1) & 0x0F) << 8) | v.u8(o);
            if (next == 0 || next >= 0xFFF) return;
        } else if (fat16) {
            if (rules.sectorsPerFat && (c >> 8) > *rules.sectorsPerFat) return;
            if (!fat.Load(rules.fatStart + (c >> 8))) return;
            next = fat.View().u16((c & 0xFF) * 2);
            if (next < lowest || next >= 0xFFFF) return;
        } else {
            if (rules.sectorsPerFat && c / 128 > *rules.sectorsPerFat) return;
            if (!fat.Load(rules.fatStart + c / 128)) return;
            next = fat.View().u32((c & 0x7F) * 4);
            if (next < lowest || next >= 0x0FFFFFFF) return;
        }
        if (rules.stopAtRepeat && visited.TestAndSet(next)) return;  // the chain came back to itself
        AppendCluster(target, next);
        c = next;
    }
}

FatChainRules DirectoryChainRules(const FsParams& volume) {
    FatChainRules rules;
    rules.width = FatWidthOf(volume.FileSystem);
    rules.fatStart = volume.firstFAT;
    rules.fat12NeedsFat = false;
    rules.sectorsPerFat = volume.SPF;
    rules.oneEndsChain = true;
    rules.stopAtRepeat = true;
    rules.honourStop = true;
    return rules;
}

void ReadClusterChain(Session& session, std::uint32_t start, ClusterList& target) {
    FollowFatChain(session, start, DirectoryChainRules(session.state.VolumeParams), target);
}

}  // namespace salvora
