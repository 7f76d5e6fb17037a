#include "fat/fs_analysis.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "fat/lost_directories.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/percent_bar.h"

namespace salvora {

namespace {

struct DirRow {
    std::uint32_t sector;
    std::uint32_t self;
    std::int32_t fs;  // File System cell as a number
};

constexpr std::array<std::uint32_t, 8> kSpcValues = {1, 2, 4, 8, 16, 32, 64, 128};

// Rows grouped by the cluster-0 sector they imply for one cluster size:
// sector - self * spc (32-bit). Lists keep row order.
using GeometryIndex = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

GeometryIndex IndexBy(const std::vector<DirRow>& dirs, std::uint32_t spc) {
    GeometryIndex index;
    for (std::uint32_t i = 0; i < dirs.size(); ++i) index[dirs[i].sector - dirs[i].self * spc].push_back(i);
    return index;
}

}  // namespace

void AnalyzeFileSystems(Session& session, int captionId, int progressId) {
    WindowOps& w = session.window;
    RecordTable& boots = session.tables.FileSystemTable;
    RecordTable& found = session.tables.FileSystemTable2;
    RecordTable& lost = session.tables.LostDirTable;
    int& fsFound = session.state.FileSystemsFound;

    w.SetText(captionId, "Analyzing The Data For File Systems Phase 1 \\ 2   ...");
    w.SetProgress(progressId, 0);
    w.SetProgressText(progressId, "0  % Completed ");
    const int d = lost.RowCount();
    const int b = boots.RowCount();
    fsFound = 0;
    std::uint32_t assigned = 0;
    int lastPct = -1;

    std::vector<DirRow> dirs(static_cast<std::size_t>(d));
    for (int i = 0; i < d; ++i) {
        const FatLostDirRow dir = FatLostDirRow::Read(lost, i);
        dirs[i] = {static_cast<std::uint32_t>(dir.sector), dir.self, dir.fileSystem};
    }
    auto assign = [&](std::uint32_t i, std::int32_t number) {
        dirs[i].fs = number;
        FatLostDirRow::SetFileSystem(lost, static_cast<int>(i), number);
        ++assigned;
        const int pct = static_cast<int>(std::uint64_t(assigned) * 100 / static_cast<std::uint64_t>(d));
        if (pct != lastPct) {
            lastPct = pct;
            w.SetProgress(progressId, pct);
            w.SetProgressText(progressId, PercentText(pct, true));
        }
    };

    // Phase 1. Every boot row is compared with every directory through an
    // index by implied cluster-0 sector, one per cluster size in use.
    std::unordered_map<std::uint32_t, GeometryIndex> bySpc;
    for (int r = 0; r < b && !session.StopRequested(); ++r) {
        const FatVolumeRow boot = FatVolumeRow::Read(boots, r);
        const std::uint32_t spc = boot.sectorsPerCluster;
        const std::uint32_t c0 = boot.cluster0Start;
        const std::uint32_t endSector = boot.endSector;
        auto it = bySpc.find(spc);
        if (it == bySpc.end()) it = bySpc.emplace(spc, IndexBy(dirs, spc)).first;
        auto match = it->second.find(c0);
        if (match == it->second.end()) continue;
        bool first = true;
        for (std::uint32_t i : match->second) {
            const DirRow& dir = dirs[i];
            if (dir.fs != 0 || dir.sector < c0 || dir.sector > endSector) continue;
            if (first) {
                first = false;
                ++fsFound;
                // The boot sector's row as it stands.
                InsertCells(found, fsFound - 1, boots.Row(r));
            }
            assign(i, fsFound);
        }
    }

    // Phase 2: pairs of unassigned directories that fit one geometry. A
    // partner shares the implied cluster-0 sector z for its cluster size, so
    // only those rows are tried, in row order.
    w.SetText(captionId, "Analyzing The Data For File Systems Phase 2 \\ 2   ...");
    std::array<GeometryIndex, kSpcValues.size()> byH;
    for (std::size_t k = 0; k < kSpcValues.size(); ++k) byH[k] = IndexBy(dirs, kSpcValues[k]);
    const std::string& selectionType = session.state.Selection.FileSystem;

    auto fits = [&](const DirRow& f, const DirRow& o, std::uint32_t& h, std::uint32_t& z) {
        const std::uint32_t u = f.self, l = f.sector, m = o.self, t = o.sector;
        if (!(m > u && t > l && m < t && m < l)) return false;
        if ((t - l) % (m - u) != 0) return false;
        h = (t - l) / (m - u);
        if (std::find(kSpcValues.begin(), kSpcValues.end(), h) == kSpcValues.end()) return false;
        if (!(l > u * h && t > m * h)) return false;
        z = l - u * h;
        return z == t - m * h;
    };

    for (std::uint32_t f = 0; f < dirs.size(); ++f) {
        if (session.StopRequested()) break;
        if (dirs[f].fs != 0) continue;
        // Every row before f is assigned by now, so any unassigned row of a
        // list other than f itself comes after it.
        std::uint32_t best = UINT32_MAX, bestH = 0, bestZ = 0;
        for (std::size_t k = 0; k < kSpcValues.size(); ++k) {
            auto it = byH[k].find(dirs[f].sector - dirs[f].self * kSpcValues[k]);
            if (it == byH[k].end()) continue;
            for (std::uint32_t o : it->second) {
                if (o <= f || o >= best) continue;
                if (dirs[o].fs != 0) continue;
                std::uint32_t h = 0, z = 0;
                if (fits(dirs[f], dirs[o], h, z)) {
                    best = o;
                    bestH = h;
                    bestZ = z;
                    break;  // lists are in row order
                }
            }
        }
        if (best == UINT32_MAX) {
            assign(f, -1);
            continue;
        }
        ++fsFound;
        const int row = FatVolumeRow::InsertDeduced(found, fsFound - 1, bestH, bestZ, selectionType);
        assign(f, fsFound);
        assign(best, fsFound);
        std::uint32_t largest = dirs[best].self;
        const std::size_t hk = static_cast<std::size_t>(std::find(kSpcValues.begin(), kSpcValues.end(), bestH) -
                                                        kSpcValues.begin());
        auto members = byH[hk].find(bestZ);
        if (members != byH[hk].end()) {
            for (std::uint32_t i : members->second) {
                if (dirs[i].fs != 0 || dirs[i].sector != bestZ + bestH * dirs[i].self) continue;
                assign(i, fsFound);
                largest = std::max(largest, dirs[i].self);
            }
        }
        if (largest > 65536 && selectionType != "FAT32") FatVolumeRow::SetType(found, row, "FAT32");
    }
}

}  // namespace salvora
