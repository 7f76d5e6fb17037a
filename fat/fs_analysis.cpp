#include "fat/fs_analysis.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "fat/lost_directories.h"
#include "partition/volume_params.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/percent_bar.h"

namespace salvora {

namespace {

struct DirRow {
    std::uint64_t sector;
    std::uint32_t self;
    std::int32_t fs;  // File System cell as a number
};

constexpr std::array<std::uint64_t, 8> kSpcValues = {1, 2, 4, 8, 16, 32, 64, 128};

// Rows grouped by the cluster-0 sector they imply for one cluster size:
// sector - self * spc (modulo 2^64). Lists keep row order.
using GeometryIndex = std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>;

GeometryIndex IndexBy(const std::vector<DirRow>& dirs, std::uint64_t spc) {
    GeometryIndex index;
    for (std::uint32_t i = 0; i < dirs.size(); ++i) index[dirs[i].sector - dirs[i].self * spc].push_back(i);
    return index;
}

// A boot sector no directory fits may still head an intact volume: one
// whose files all sit in the root. It counts when its fields describe a
// volume of this engine and both FAT copies begin with its media byte.
bool BootSectorIntact(Session& session, const FatVolumeRow& boot) {
    const std::uint64_t spc = boot.sectorsPerCluster;
    if (!IsClusterSectors(spc) || spc > 1024) return false;
    if (boot.sectorsPerFat == 0 || boot.reserveSectors == 0 || boot.endSector <= boot.cluster0Start) return false;
    std::array<std::uint8_t, 512> sector{};
    if (!ReadSectors(session, boot.sector, 1, sector.data())) return false;
    const LeView bpb(sector.data(), sector.size());
    const std::uint8_t media = bpb.u8(21);
    if (bpb.u16(11) != 512 * BootSectorScale(bpb) || bpb.u8(16) != 2 || media < 0xF0) return false;
    if (boot.type == "FAT16" && boot.rootSectors == 0) return false;
    for (const std::uint64_t fat : {boot.firstFat, boot.secondFat}) {
        sector.fill(0);
        if (!ReadSectors(session, fat, 1, sector.data())) return false;
        if (sector[0] != media || sector[1] != 0xFF || sector[2] != 0xFF) return false;
    }
    return true;
}

}  // namespace

void AnalyzeFileSystems(Session& session, int captionId, int progressId) {
    WindowOps& w = session.window;
    RecordTable& boots = session.tables.FileSystemTable;
    RecordTable& found = session.tables.FileSystemTable2;
    RecordTable& lost = session.tables.LostDirTable;
    int& fsFound = session.state.FileSystemsFound;

    w.SetText(captionId, "Analyzing The Data For File Systems Phase 1 / 2   ...");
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
        dirs[i] = {dir.sector, dir.self, dir.fileSystem};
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
    std::unordered_map<std::uint64_t, GeometryIndex> bySpc;
    for (int r = 0; r < b && !session.StopRequested(); ++r) {
        const FatVolumeRow boot = FatVolumeRow::Read(boots, r);
        const std::uint64_t spc = boot.sectorsPerCluster;
        const std::uint64_t c0 = boot.cluster0Start;
        const std::uint64_t endSector = boot.endSector;
        auto it = bySpc.find(spc);
        if (it == bySpc.end()) it = bySpc.emplace(spc, IndexBy(dirs, spc)).first;
        auto match = it->second.find(c0);
        bool first = true;
        if (match != it->second.end()) {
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
        if (!first) continue;
        // Without a subfolder only an intact boot sector vouches for the
        // volume, and only outside the volumes listed already (a FAT32
        // backup boot sector lies inside its own volume).
        bool inside = false;
        for (int k = 0; k < fsFound && !inside; ++k) {
            const FatVolumeRow listed = FatVolumeRow::Read(found, k);
            inside = listed.sector != 0 && listed.sector <= boot.sector && boot.sector <= listed.endSector;
        }
        if (!inside && BootSectorIntact(session, boot)) {
            ++fsFound;
            InsertCells(found, fsFound - 1, boots.Row(r));
        }
    }

    // Phase 2: pairs of unassigned directories that fit one geometry. A
    // partner shares the implied cluster-0 sector z for its cluster size, so
    // only those rows are tried, in row order.
    w.SetText(captionId, "Analyzing The Data For File Systems Phase 2 / 2   ...");
    std::array<GeometryIndex, kSpcValues.size()> byH;
    for (std::size_t k = 0; k < kSpcValues.size(); ++k) byH[k] = IndexBy(dirs, kSpcValues[k]);
    const std::string& selectionType = session.state.Selection.FileSystem;

    auto fits = [&](const DirRow& f, const DirRow& o, std::uint64_t& h, std::uint64_t& z) {
        const std::uint64_t u = f.self, l = f.sector, m = o.self, t = o.sector;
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
        std::uint32_t best = UINT32_MAX;
        std::uint64_t bestH = 0, bestZ = 0;
        for (std::size_t k = 0; k < kSpcValues.size(); ++k) {
            auto it = byH[k].find(dirs[f].sector - dirs[f].self * kSpcValues[k]);
            if (it == byH[k].end()) continue;
            for (std::uint32_t o : it->second) {
                if (o <= f || o >= best) continue;
                if (dirs[o].fs != 0) continue;
                std::uint64_t h = 0, z = 0;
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
