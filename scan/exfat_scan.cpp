#include "scan/exfat_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "disk/read_ahead.h"
#include "disk/sector_reader.h"
#include "exfat/volume_search.h"
#include "exfat/session_volume.h"
#include "session/fat_state.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"
#include "window/percent_bar.h"

namespace salvora {

namespace {

// Rows between two refreshes of the counter.
constexpr std::uint64_t kCountEvery = 256;
// Lost folders listed at most: the rest of a disk of crafted directories
// costs nothing.
constexpr std::size_t kMaxLostFolders = 65536;

// Folders the sweep met that no folder of the walk names: cluster starts of
// the heap that look like directories and belong to no walked folder. Each
// is listed (its first cluster) under "Lost", or under the lost folder that
// names it; what it lists becomes its rows.
void AddLostFolders(Session& s, ExfatVolume& volume, const std::vector<ExfatEntrySet>& met, std::uint32_t& nextNumber) {
    const ExfatGeometry& g = volume.Geometry();
    const std::uint32_t clusterSectors = g.ClusterSectors();
    std::unordered_set<std::uint32_t> owned = {g.rootCluster};
    for (const ExfatEntrySet& set : met) {
        if (s.StopRequested()) return;
        owned.insert(set.firstCluster);
        const ExfatLayout layout = volume.Layout(set);
        for (const ExfatExtent& e : layout.extents)
            for (std::uint64_t k = 0; k < e.count && owned.size() < (std::size_t(1) << 24); ++k)
                owned.insert(static_cast<std::uint32_t>(e.first + k));
    }
    std::vector<std::uint32_t> lost;
    for (std::uint64_t lba : s.exfat.sweptDirectories) {
        if (lba < g.heapStart || (lba - g.heapStart) % clusterSectors != 0) continue;
        const std::uint64_t c = (lba - g.heapStart) / clusterSectors + 2;
        if (c > UINT32_MAX || !g.InHeap(static_cast<std::uint32_t>(c)) || owned.count(static_cast<std::uint32_t>(c)))
            continue;
        lost.push_back(static_cast<std::uint32_t>(c));
        if (lost.size() >= kMaxLostFolders) break;
    }
    if (lost.empty()) return;
    RecordTable& folders = s.tables.FatEntryTable;
    RecordTable& files = s.tables.FatEntryTable2;
    EntryRow::LostFolder("0").Append(folders);
    // A number for each first, so that one lost folder naming another takes
    // it below itself rather than listing it empty.
    std::unordered_map<std::uint32_t, std::uint32_t> numberOf;
    std::unordered_map<std::uint32_t, std::uint32_t> parentOf;  // by number
    for (std::uint32_t c : lost) numberOf.emplace(c, nextNumber++);
    std::vector<EntryRow> rows;
    ExfatListRules rules;
    rules.stopped = [&s] { return s.StopRequested(); };
    for (std::uint32_t c : lost) {
        const std::uint32_t self = numberOf.at(c);
        ExfatFolderRef ref;
        ref.firstCluster = c;
        ref.noFatChain = true;
        ref.dataLength = g.ClusterBytes();
        volume.List(ref, rules, [&](const ExfatItem& item) {
            const ExfatEntrySet& set = item.set;
            const std::int64_t modified = set.modified.FileTime();
            if (!set.IsFolder()) {
                EntryRow::ExfatFile(set.name, s.exfat.files.size(), set.firstCluster, self, modified, set.dataLength,
                                    set.attributes, set.deleted)
                    .Append(files);
                if (set.deleted) s.allocation.Note(s.exfat.files.size(), volume.Recoverability(set));
                s.exfat.files.push_back(ExfatRecordOf(set));
                return true;
            }
            const auto named = numberOf.find(set.firstCluster);
            if (named != numberOf.end() && !parentOf.count(named->second)) {
                // Taken below this folder unless that would close a loop.
                bool loops = named->second == self;
                for (std::uint32_t up = self, steps = 0; !loops && steps < lost.size(); ++steps) {
                    const auto p = parentOf.find(up);
                    if (p == parentOf.end()) break;
                    up = p->second;
                    loops = up == named->second;
                }
                if (!loops) {
                    parentOf.emplace(named->second, self);
                    rows.push_back(EntryRow::ExfatFolder(set.name, item.place.lba, named->second, self, modified,
                                                         set.attributes, set.deleted));
                    return true;
                }
            }
            EntryRow::ExfatFolder(set.name, item.place.lba, nextNumber++, self, modified, set.attributes, set.deleted)
                .Append(folders);
            return true;
        });
        if (s.StopRequested()) return;
    }
    for (std::uint32_t c : lost) {
        const std::uint32_t self = numberOf.at(c);
        if (!parentOf.count(self))
            EntryRow::ExfatFolder("DIR" + Dec(c), g.ClusterLba(c), self, LostFolderId, 0, kExfatDirectory, false)
                .Append(folders);
    }
    for (const EntryRow& row : rows) row.Append(folders);
}

}  // namespace

ExfatWalkResult WalkExfatVolume(Session& s, std::uint64_t start, const ExfatVolumeState* located) {
    WindowOps& w = s.window;
    ExfatState& ex = s.exfat;
    ex.ClearWalk();
    s.allocation.Clear();
    std::optional<ExfatVolume> volume = ExfatVolume::Open(ExfatSessionReader(s), start);
    if (!volume && located) volume.emplace(ExfatSessionReader(s), ExfatGeometryFromState(*located));
    if (!volume) return ExfatWalkResult::NoVolume;
    // Always: it bounds every read of a hostile volume.
    volume->LimitToDisk(ExfatReadLimit(s));
    const ExfatGeometry& g = volume->Geometry();
    // The folders the walk met, whose clusters are no lost folder's.
    std::vector<ExfatEntrySet> metFolders;
    ex.volume = ExfatStateOf(g);
    ex.volume.fromBackup = volume->Boot() ? volume->Boot()->source == ExfatBootSource::Backup
                                          : located && located->fromBackup;
    ex.volume.rebuilt = !volume->Boot() && located && located->rebuilt;
    ex.volume.label = volume->Label();

    FsParams& v = s.state.VolumeParams;
    v = FsParams{};
    v.FileSystem = "exFAT";
    v.Cluster0Start = g.volumeStart;
    v.SPC = g.ClusterSectors();
    v.BytesPerSector = 1u << g.sectorShift;
    v.firstFAT = g.FatLba(0);
    v.secondFAT = g.fatCount == 2 ? g.FatLba(1) : 0;
    v.RootStart = g.rootCluster;

    RecordTable& folders = s.tables.FatEntryTable;
    RecordTable& files = s.tables.FatEntryTable2;
    // Folder numbers by (first cluster, deleted): the walk enters each such
    // pair at most once, at its first meeting, so the items a directory
    // lists belong to the number given there. A folder met again is listed
    // with a number of its own and holds nothing.
    std::map<std::pair<std::uint32_t, bool>, std::uint32_t> numbers{{{g.rootCluster, false}, 0}};
    std::uint32_t nextNumber = 1;
    std::uint64_t entered = 1, listed = 0, rows = 0;
    std::uint32_t lastOwner = UINT32_MAX;
    PercentBar bar(w, ctl::kProgress, true);
    w.SetText(ctl::kDirectoriesCount, "0");

    ExfatWalkRules rules;
    rules.stopped = [&s] { return s.StopRequested(); };
    const bool walked = volume->Walk(rules, [&](const ExfatItem& item, std::string_view) {
        const auto owner = numbers.find({item.directoryCluster, item.inDeletedFolder});
        // Every item's folder was numbered when it was met.
        const std::uint32_t parent = owner == numbers.end() ? 0 : owner->second;
        if (parent != lastOwner) {
            lastOwner = parent;
            ++listed;
        }
        const ExfatEntrySet& set = item.set;
        const bool deleted = set.deleted || item.inDeletedFolder;
        const std::int64_t modified = set.modified.FileTime();
        if (set.IsFolder()) {
            if (!ex.sweptDirectories.empty()) metFolders.push_back(set);
            const std::uint32_t self = nextNumber++;
            if (numbers.emplace(std::make_pair(set.firstCluster, deleted), self).second) ++entered;
            EntryRow::ExfatFolder(set.name, item.place.lba, self, parent, modified, set.attributes, deleted)
                .Append(folders);
        } else {
            EntryRow::ExfatFile(set.name, ex.files.size(), set.firstCluster, parent, modified, set.dataLength,
                                set.attributes, deleted)
                .Append(files);
            // The file list finds a deleted file's state by its record's index.
            if (deleted) s.allocation.Note(ex.files.size(), volume->Recoverability(set));
            ex.files.push_back(ExfatRecordOf(set));
        }
        if (++rows % kCountEvery == 0) {
            w.SetText(ctl::kDirectoriesCount, Dec64(folders.RowCount()));
            bar.Set(listed, entered);
        }
        return !s.StopRequested();
    });
    ex.foldersLeftOut = volume->FoldersLeftOut();
    if (walked && !ex.sweptDirectories.empty()) AddLostFolders(s, *volume, metFolders, nextNumber);
    s.allocation.known = volume->Bitmap() != nullptr;
    s.allocation.Seal();
    w.SetText(ctl::kDirectoriesCount, Dec64(folders.RowCount()));
    bar.Set(1, 1);
    return walked && !s.StopRequested() ? ExfatWalkResult::Walked : ExfatWalkResult::Stopped;
}

namespace {

// What a sweep meets besides boot sectors, for rebuilding a volume none of
// whose boot sectors is left. Bounded: a disk of crafted sectors must not
// make the lists grow without end.
struct SweptDirectories {
    static constexpr std::size_t kMaxSectors = std::size_t(1) << 22;
    static constexpr std::size_t kMaxClusters = std::size_t(1) << 20;
    std::vector<std::uint64_t> directorySectors;
    std::vector<std::uint64_t> rootSectors;
    std::vector<std::uint32_t> folderClusters, fileClusters;
    std::vector<std::uint64_t> fatStarts;

    void Look(const std::uint8_t* sector, std::uint64_t lba) {
        const std::span<const std::uint8_t, 512> bytes(sector, 512);
        if (IsExfatFatStart(bytes) && fatStarts.size() < kMaxClusters) fatStarts.push_back(lba);
        if (!ExfatSectorMayScore(bytes)) return;
        const ExfatDirectoryScore score = ScoreExfatDirectory(bytes, [&](const ExfatEntrySet& set, std::size_t) {
            auto& list = set.IsFolder() ? folderClusters : fileClusters;
            if (list.size() < kMaxClusters) list.push_back(set.firstCluster);
        });
        if ((score.LooksLikeDirectory() || score.LooksLikeRoot()) && directorySectors.size() < kMaxSectors)
            directorySectors.push_back(lba);
        if (score.LooksLikeRoot() && rootSectors.size() < kMaxClusters) rootSectors.push_back(lba);
    }

    // The volume the folders imply, its root where a root directory starts a
    // cluster; nothing when they imply none.
    std::optional<ExfatGeometry> Rebuild(std::uint64_t rangeStart, std::uint64_t rangeEnd) const {
        const std::optional<ExfatHeapGuess> guess = InferExfatHeap(folderClusters, fileClusters, directorySectors);
        if (!guess || guess->clusterSectors == 0 || guess->heapStart >= rangeEnd) return std::nullopt;
        ExfatGeometry g;
        g.sectorShift = 9;
        g.clusterShift = static_cast<std::uint8_t>(std::countr_zero(guess->clusterSectors));
        g.heapStart = guess->heapStart;
        const std::uint64_t clusters = (rangeEnd - g.heapStart) / guess->clusterSectors;
        g.clusterCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters, kExfatMaxClusterCount));
        for (std::uint64_t lba : rootSectors) {
            if (lba < g.heapStart || (lba - g.heapStart) % guess->clusterSectors != 0) continue;
            const std::uint64_t cluster = (lba - g.heapStart) / guess->clusterSectors + 2;
            if (g.InHeap(static_cast<std::uint32_t>(std::min<std::uint64_t>(cluster, UINT32_MAX)))) {
                g.rootCluster = static_cast<std::uint32_t>(cluster);
                break;
            }
        }
        if (g.rootCluster == 0) return std::nullopt;
        g.volumeStart = std::min(rangeStart, g.heapStart);
        g.volumeSectors = rangeEnd - g.volumeStart;
        // The last FAT that starts before the heap, as long as one FAT of
        // the heap's clusters; without one every chain reads as
        // consecutive clusters.
        const std::uint64_t fatSectors = (std::uint64_t(g.clusterCount) + 2) * 4 / 512 + 1;
        for (std::uint64_t lba : fatStarts)
            if (lba >= g.volumeStart && lba + fatSectors <= g.heapStart) g.fatStart = lba;
        g.fatSectors = g.fatStart ? fatSectors : 0;
        return g;
    }
};

void AddVolume(Session& s, const ExfatVolumeState& state) {
    s.exfat.found.push_back(state);
    s.state.FileSystemsFound = static_cast<std::int32_t>(s.exfat.found.size());
    ExfatVolumeRow row;
    row.start = state.volumeStart;
    row.end = state.volumeStart + state.volumeSectors;
    row.sectorsPerCluster = ExfatGeometryFromState(state).ClusterSectors();
    row.Append(s.tables.FileSystemTable2);
}

}  // namespace

bool SweepExfatBootSectors(Session& s) {
    WindowOps& w = s.window;
    ExfatState& ex = s.exfat;
    ex.Clear();
    RecordTable& volumes = s.tables.FileSystemTable2;
    volumes.Clear();
    s.state.FileSystemsFound = 0;
    const std::uint64_t start = s.state.Selection.StartSector;
    const std::uint64_t end = s.state.Selection.EndSector + 1;
    w.Show(ctl::kBootSectorsCaption, true);
    w.Show(ctl::kBootSectorsCount, true);
    w.SetText(ctl::kBootSectorsCount, "0");
    PercentBar bar(w, ctl::kProgress, true);
    const ExfatSectorReader reader = ExfatSessionReader(s);
    // A batch is the step of progress and stop, and what is read alone
    // around a bad sector. The disk is read 2 MiB at a time and looked at
    // where it was read. Reading the next window on a second thread meanwhile
    // was slower on an idle machine: the kernel's copy into a buffer the
    // other core had just read cost as much again.
    constexpr std::uint32_t kBatch = 256;
    constexpr std::uint32_t kWindow = 4096;
    SectorReadAhead ahead(s, kWindow);
    std::uint32_t bootSectors = 0;
    SweptDirectories swept;
    w.SetText(ctl::kDirectoriesCount, "0");
    std::size_t shownDirectories = 0;
    for (std::uint64_t lba = start; lba < end; lba += kBatch) {
        if (s.StopRequested()) return false;
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBatch, end - lba));
        const std::uint8_t* batch = ahead.Fetch(lba, n, end - lba);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t* sector = batch + std::size_t(j) * 512;
            swept.Look(sector, lba + j);
            if (std::memcmp(sector + 3, "EXFAT   ", 8) != 0) continue;
            if (!DecodeExfatBootSector(LeView(sector, 512))) continue;
            w.SetText(ctl::kBootSectorsCount, Dec(++bootSectors));
            const std::optional<ExfatVolumeCandidate> found = LocateExfatVolume(reader, lba + j);
            if (!found) continue;
            const std::uint64_t volumeStart = found->geometry.volumeStart;
            if (std::any_of(ex.found.begin(), ex.found.end(),
                            [&](const ExfatVolumeState& v) { return v.volumeStart == volumeStart; }))
                continue;
            ExfatVolumeState state = ExfatStateOf(found->geometry);
            state.fromBackup = found->fromBackup;
            AddVolume(s, state);
        }
        if (swept.directorySectors.size() != shownDirectories) {
            shownDirectories = swept.directorySectors.size();
            w.SetText(ctl::kDirectoriesCount, Dec64(shownDirectories));
        }
        bar.Set(lba + n - start, end - start);
    }
    std::sort(swept.directorySectors.begin(), swept.directorySectors.end());
    ex.sweptDirectories = swept.directorySectors;
    // No boot sector left at all: the volume the folders imply.
    if (ex.found.empty()) {
        if (const std::optional<ExfatGeometry> g = swept.Rebuild(start, end)) {
            ExfatVolumeState state = ExfatStateOf(*g);
            state.rebuilt = true;
            AddVolume(s, state);
        }
    }
    s.state.FileSystemsFound = static_cast<std::int32_t>(ex.found.size());
    return true;
}

std::string ExfatVolumeLabel(Session& session, std::uint64_t start) {
    std::optional<ExfatVolume> volume = ExfatVolume::Open(ExfatSessionReader(session), start);
    if (!volume) return {};
    volume->LimitToDisk(CurrentDiskSectors(session));
    return volume->Label();
}

}  // namespace salvora
