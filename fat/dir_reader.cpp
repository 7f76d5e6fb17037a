#include "fat/dir_reader.h"

#include <algorithm>

#include "disk/sector_reader.h"
#include "fat/cluster_chain.h"
#include "session/session.h"

namespace salvora {

namespace {

// Walks sectors in the directory's order; false from `next` ends the run.
template <class NextSector>
void WalkSectors(Session& session, const DirWalkRules& rules, const DirEntryVisitor& visit, NextSector next) {
    SectorBytes buf{};
    SectorTrail trail;
    std::uint64_t lba = 0;
    while (next(lba)) {
        if (rules.stopped && rules.stopped()) return;
        ReadDirectorySector(session, lba, buf);
        const SectorWalk r = WalkDirectorySector(session, buf, lba, trail.Before(), rules.filesOnly, visit);
        if (r == SectorWalk::Ended || (r == SectorWalk::EndMark && rules.endMark == EndMark::EndsDirectory)) return;
        trail.Push(lba);
    }
}

}  // namespace

void ReadDirectorySector(Session& session, std::uint64_t lba, SectorBytes& buf) {
    buf.fill(0);
    // A volume longer than its partition entry: its sectors past the entry
    // may be another partition's, so they hold no directory of this one.
    const ScanState& st = session.state;
    if (st.VolumePastRange != 0 && lba > st.Selection.EndSector) return;
    if (!ReadSectors(session, lba, 1, buf.data())) buf.fill(0);
}

SectorWalk WalkDirectorySector(Session& session, const SectorBytes& sector, std::uint64_t lba,
                               std::optional<std::span<const std::uint64_t>> before, bool filesOnly,
                               const DirEntryVisitor& visit) {
    const LeView view(sector.data(), sector.size());
    for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
        const std::size_t off = e * kDirEntrySize;
        const std::optional<FatDirEntry> entry = DecodeDirEntry(view, off);
        if (!entry || entry->IsEnd()) return SectorWalk::EndMark;
        if (entry->IsDot() || entry->IsLongName() || (filesOnly && entry->IsDirectory())) continue;
        EntryNames names = EntryDisplayName(session, sector, off, lba, *entry, before);
        if (!names.shown) continue;
        DirEntryFound found{*entry, std::move(names.name), names.deleted, lba, off, std::move(names.invalidLongName)};
        if (!visit(found)) return SectorWalk::Ended;
    }
    return SectorWalk::Next;
}

void WalkDirectoryChain(Session& session, std::uint32_t firstCluster, const DirWalkRules& rules,
                        const DirEntryVisitor& visit) {
    // A chain list of its own: another walk may be running beside this one.
    ClusterList chain;
    ReadClusterChain(session, firstCluster, chain);
    const std::uint32_t spc = session.state.VolumeParams.SPC;
    std::size_t i = 0;
    std::uint32_t k = 0;
    WalkSectors(session, rules, visit, [&](std::uint64_t& lba) {
        if (spc == 0) return false;
        if (k == spc) {
            k = 0;
            ++i;
        }
        if (i >= chain.size()) return false;
        lba = ClusterSector(session, chain[i]) + k++;
        return true;
    });
}

void WalkDirectorySectors(Session& session, std::uint64_t first, std::uint32_t count, const DirWalkRules& rules,
                          const DirEntryVisitor& visit) {
    // A damaged boot sector or log may give any count: no fixed root is
    // larger than 65,535 entries, and none reaches past the end of the disk.
    count = std::min(count, kMaxFixedRootSectors);
    if (const std::uint64_t disk = CurrentDiskSectors(session); disk != 0)
        count = static_cast<std::uint32_t>(first >= disk ? 0 : std::min<std::uint64_t>(count, disk - first));
    std::uint32_t k = 0;
    WalkSectors(session, rules, visit, [&](std::uint64_t& lba) {
        if (k >= count) return false;
        lba = first + k++;
        return true;
    });
}

}  // namespace salvora
