/*
 * Finds FAT directories by the "." and ".." entries at the start of their first sector. One search
 * trusts a known volume geometry and looks only where clusters begin; the other assumes no
 * geometry, looks at every sector and also records boot sectors, so that AnalyzeFileSystems can
 * later work out which directories belong to which volume. Both read through SectorReadAhead, show
 * their counts as they go and, when stopped, leave the rows found so far in the session's tables.
 */
#include "fat/lost_directories.h"

#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/read_ahead.h"
#include "disk/sector_reader.h"
#include "fat/dir_entry.h"
#include "partition/volume_params.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"
#include "window/percent_bar.h"

namespace salvora {

namespace {

std::string SectorCaption(std::uint64_t s, std::uint64_t end) { return "Sector  " + Dec64(s) + " / " + Dec64(end); }

}  // namespace

void FindFatDirectories(Session& session) {
    WindowOps& w = session.window;
    const FsParams& p = session.state.ComputedParams;
    const std::string& type = session.state.Selection.FileSystem;
    const std::uint64_t end = session.state.Selection.EndSector;
    RecordTable& table = session.tables.FatEntryTable;

    w.SetText(ctl::kBootSectorsCount, "0");
    w.SetText(ctl::kDirectoriesCount, "0");
    w.SetText(ctl::kProgressCaption, SectorCaption(0, end));
    // Goes in before the early return below, so the table has this row even when no cluster can be
    // walked.
    EntryRow::LostFolder("0").Append(table);
    w.SetText(ctl::kDirectoriesCount, "1");
    // Without a cluster size the walk would never advance.
    if (p.SPC == 0) return;

    const bool fat32 = type == "FAT32", fat1216 = type == "FAT16" || type == "FAT12";
    const bool floppy = session.state.FloppySelected();
    PercentBar progress(session.window, ctl::kProgress, true);
    SectorBytes buf{};
    // The first sector of every cluster, fetched a window at a time.
    SectorReadAhead reader(session);
    std::uint32_t n = 0, count = 0, c = 2;
    // Data begins at cluster 2, and s and c advance together, so s is always Cluster0Start + c *
    // SPC. With Cluster0Start 1000 and SPC 8, cluster 2 is at sector 1016 and cluster 3 at 1024.
    for (std::uint64_t s = p.Cluster0Start + 2 * p.SPC; s < end; s += p.SPC, ++c) {
        if (session.StopRequested()) return;
        // The caption changes once per 1000 clusters to spare the window, but at every cluster on
        // a floppy.
        if (++count >= 1000 || floppy) {
            w.SetText(ctl::kProgressCaption, SectorCaption(s, end));
            count = 0;
        }
        // Without the fill, a failed read could leave the previous cluster's bytes to be decoded
        // again.
        if (!reader.Read(s, 1, buf.data(), end - s)) buf.fill(0);
        const std::optional<DotEntries> dots = DecodeDotEntries(LeView(buf.data(), buf.size()));
        if (dots && (fat32 || fat1216)) {
            const std::uint32_t own = dots->self.FirstCluster(fat32);
            const std::uint32_t parent = dots->parent.FirstCluster(fat32);
            // A directory's "." entry names its own cluster, so it must agree with the position. A
            // sector at cluster 5 whose "." says 9 is from another layout or a copy, and is
            // dropped.
            if (own == c) {
                ++n;
                EntryRow::FatDirectory(n, s, own, parent, dots->self.date, dots->self.time, dots->self.size,
                                       dots->self.attr)
                    .Append(table);
                // One more than n, to count the "Lost" row.
                w.SetText(ctl::kDirectoriesCount, Dec(n + 1));
            }
        }
        progress.Set(s, end);
    }
}

void SweepBootSectorsAndDirectories(Session& session) {
    WindowOps& w = session.window;
    const std::uint64_t start = session.state.Selection.StartSector;
    const std::uint64_t end = session.state.Selection.EndSector;
    RecordTable& boots = session.tables.FileSystemTable;
    RecordTable& dirs = session.tables.LostDirTable;

    w.Show(ctl::kBootSectorsCaption, true);
    w.Show(ctl::kBootSectorsCount, true);
    w.SetText(ctl::kBootSectorsCount, "0");
    w.SetText(ctl::kDirectoriesCount, "0");
    w.SetText(ctl::kProgressCaption, SectorCaption(0, end));

    PercentBar progress(session.window, ctl::kProgress, true);
    std::vector<std::uint8_t> batch(16 * 512);
    SectorReadAhead reader(session);
    std::uint32_t bootCount = 0, dirCount = 0, status = 0;
    for (std::uint64_t s = start; s < end; s += 16) {
        if (session.StopRequested()) return;
        reader.Read(s, 16, batch.data(), end - s);
        for (std::uint32_t j = 0; j < 16; ++j) {
            LeView v(batch.data() + j * 512, 512);
            const std::uint64_t d = s + j;
            if (v.u8(510) == 0x55 && v.u8(511) == 0xAA) {
                // The type text starts at byte 82 in a FAT32 boot sector and at 54 in a FAT16 one,
                // so these are the digits after "FAT". FAT12 boot sectors match neither test and
                // are not recorded.
                const bool fat32 = v.u8(85) == '3' && v.u8(86) == '2';
                const bool fat16 = !fat32 && v.u8(57) == '1' && v.u8(58) == '6';
                if (fat32 || fat16) {
                    const FatBootGeometry g = DecodeFatBootGeometry(v, fat32);
                    FatVolumeRow boot;
                    boot.sector = d;
                    boot.sectorsPerFat = g.sectorsPerFat;
                    boot.sectorsPerCluster = g.sectorsPerCluster;
                    boot.rootSectors = g.rootSectors;
                    // The meaning depends on the type: a cluster number on FAT32, the sector after
                    // both FATs on FAT16. With d 63, 1 reserved sector and 200 sectors per FAT,
                    // the FATs start at 64 and 264 and the root at 464. With 32 root sectors and 4
                    // sectors per cluster, the data starts at 496 and cluster0Start is 488.
                    boot.rootStart = fat32 ? g.rootCluster : d + g.reserved + 2 * g.sectorsPerFat;
                    boot.reserveSectors = g.reserved;
                    // Cluster 0 lies two clusters before the data, modulo 2^64.
                    boot.cluster0Start = d + g.reserved + 2 * g.sectorsPerFat + g.rootSectors - 2 * g.sectorsPerCluster;
                    boot.firstFat = d + g.reserved;
                    boot.secondFat = d + g.reserved + g.sectorsPerFat;
                    boot.endSector = d + g.totalSectors;
                    boot.type = fat32 ? "FAT32" : "FAT16";
                    // The count doubles as the insert position, so rows follow the order of the
                    // sectors on the disk.
                    boot.Insert(boots, static_cast<int>(bootCount));
                    ++bootCount;
                    w.SetText(ctl::kBootSectorsCount, Dec(bootCount));
                }
            }
            // Tested whether or not the sector passed as a boot sector. The "." cluster cannot be
            // checked against the position here, because no geometry is known yet;
            // AnalyzeFileSystems does that from the sector and self cells.
            if (const std::optional<DotEntries> dots = DecodeDotEntries(v)) {
                // Both halves of the clusters, whatever the width.
                FatLostDirRow dir;
                dir.sector = s + j;
                dir.self = dots->self.FirstCluster(true);
                dir.parent = dots->parent.FirstCluster(true);
                dir.date = dots->self.date;
                dir.time = dots->self.time;
                dir.Insert(dirs, static_cast<int>(dirCount));
                ++dirCount;
                w.SetText(ctl::kDirectoriesCount, Dec(dirCount));
            }
        }
        status += 16;
        // status counts sectors, so the caption changes after 63 batches, at 1008.
        if (status >= 1000) {
            w.SetText(ctl::kProgressCaption, SectorCaption(s, end));
            status = 0;
        }
        progress.Set(s, end);
    }
}

}  // namespace salvora
