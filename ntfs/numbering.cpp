/*
 * Gives folders found by the sweep their MFT record numbers and works out which NTFS volume each
 * belongs to. Phases 0 to 3 work on the tables: they match unnumbered folders with directory index
 * entries, number the remaining rows by position and fill LostDirTable. LoadFolders and LoadIndex
 * then mirror the tables in memory for phases 4 to 6, which confirm volumes from boot sectors,
 * derive others from pairs of folders and place the folders left over. Confirm is the shared test;
 * it changes mirrors and tables together, so both must stay in step. SetUpPage shows the outcome.
 */
#include "ntfs/numbering.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/mft_record.h"
#include "ntfs/record_rows.h"
#include "partition/file_system_items.h"
#include "partition/volume_params.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

// Marks a folder that phase 5 cannot use, for phase 6 to settle. It differs from 0, meaning no
// volume yet, and from the volume numbers, which count up from 1.
constexpr std::int64_t kUnresolved = 4294967295LL;

std::string Percent(int p) { return std::to_string(p) + " % Completed"; }

// Positions of surviving rows after deletions: a Fenwick tree over alive flags.
class AliveIndex {
public:
    // Builds the tree in one pass with all n entries alive. Each node is complete when reached and
    // adds its sum to its parent, found by adding its lowest set bit: node 6 (binary 110) passes
    // its sum to node 8.
    void Reset(std::size_t n) {
        tree_.assign(n + 1, 0);
        for (std::size_t i = 1; i <= n; ++i) {
            tree_[i] += 1;
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= n) tree_[parent] += tree_[i];
        }
    }
    // Call it once per entry at most: the count drops each time, whether or not the entry was
    // still alive. Entry i sits at node i + 1, since the tree starts at 1.
    void Remove(std::size_t i) {
        for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] -= 1;
    }
    // Alive entries before i.
    long Before(std::size_t i) const {
        // With five entries and entry 1 removed, Before(3) is 2: entries 0 and 2 are left in
        // front.
        long sum = 0;
        for (std::size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }

private:
    std::vector<long> tree_;
};

// Key of a folder in phase 1: creation time, decoded name, parent number.
struct WorkKey {
    // All three fields must agree for a match, since a name alone recurs in many folders. The hash
    // only picks the bucket; the defaulted comparison decides.
    std::int64_t created;
    std::string name;
    std::uint32_t parent;
    bool operator==(const WorkKey&) const = default;
};
struct WorkKeyHash {
    std::size_t operator()(const WorkKey& k) const {
        std::size_t h = std::hash<std::string>()(k.name);
        h ^= std::hash<std::int64_t>()(k.created) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint32_t>()(k.parent) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// Reports a loop's progress on the label and the bar only when the
// percentage moves, so a long loop does not flood the window.
class Progress {
public:
    Progress(WindowOps& w, int label, int bar) : w_(w), label_(label), bar_(bar) {}
    void Reset() {
        // No percentage equals -1, so the next Step shows its value even when that is 0.
        last_ = -1;
        w_.SetProgress(bar_, 0);
        w_.SetProgressText(bar_, "0  % Completed ");
    }
    void Label(const std::string& text) { w_.SetText(label_, text); }
    // `label` is built only when shown.
    void Step(std::uint64_t k, std::uint64_t n, const std::function<std::string()>& label = {}) {
        // An empty loop counts as 0 %, which also avoids dividing by zero.
        const int p = n == 0 ? 0 : static_cast<int>(k * 100 / n);
        if (p == last_) return;
        last_ = p;
        if (label) w_.SetText(label_, label());
        w_.SetProgress(bar_, p);
        w_.SetProgressText(bar_, Percent(p));
    }
    void Zero(const std::string& caption) {
        last_ = -1;
        w_.SetProgress(bar_, 0);
        w_.SetProgressText(bar_, caption);
    }
    void HideBoth() {
        w_.Show(bar_, false);
        w_.Show(label_, false);
    }

private:
    WindowOps& w_;
    int label_, bar_;
    int last_ = -1;
};

class Numbering {
public:
    Numbering(Session& s, int label, int bar)
        : s_(s), t_(s.tables), progress_(s.window, label, bar) {}

    // The order is fixed: phase 3 refills LostDirTable and deletes index rows, so the mirrors can
    // be loaded only after it, and phases 5 and 6 build on the volumes phase 4 confirmed. A stop
    // leaves before SetUpPage, so the page is not switched to results.
    void Run() {
        s_.ntfs.assignedFolders = 0;
        if (!Phase0And1()) return;
        if (!Phase2()) return;
        if (!Phase3()) return;
        LoadFolders();
        LoadIndex();
        Phase4();
        if (s_.StopRequested()) return;
        Phase5();
        if (s_.StopRequested()) return;
        Phase6();
        SetUpPage();
    }

    // Confirmation with the tables loaded into the mirrors.
    int Confirm(std::uint64_t spc, std::uint64_t start, std::uint64_t end) {
        // Tests whether a volume with spc sectors per cluster can start at `start`: each
        // unassigned folder recorded in the range must have an INDX block at start + firstRun *
        // spc to count. For start 63, spc 8 and first cluster 1000 that is sector 8063. Returns 1
        // when at least one folder passes. After a 1 the caller must add the volume, because the
        // folders already carry the next volume number.
        const std::size_t n = folders_.size();
        bool any = false;
        long firstBeyond = -1;  // first surviving index row whose sector exceeds end
        std::vector<std::uint8_t> sector(512);
        for (std::size_t i = 0; i < n; ++i) {
            FolderRow& f = folders_[i];
            if (!(start < f.sector && f.sector <= end)) continue;
            // Folders of a confirmed volume are not asked again, and a first cluster of 0 means
            // there is no index block to look for.
            if (f.fs != 0 || f.firstRun == 0) continue;
            if (s_.StopRequested()) break;
            const std::uint64_t s = start + f.firstRun * spc;
            // Cleared each time, so that the signature of the block read before cannot count for
            // this folder.
            std::fill(sector.begin(), sector.end(), 0);
            ReadSectors(s_, s, 1, sector.data());
            if (!LeView(sector).matches(0, "INDX")) continue;

            any = true;
            const std::uint32_t count = ++s_.ntfs.assignedFolders;
            progress_.Step(count, n, [&] { return "Assigned " + Dec(count) + " / " + Dec(static_cast<std::uint32_t>(n)); });
            // The number the volume will have once AddVolume raises FileSystemsFound; here the
            // count itself stays as it is.
            SetFolderFs(i, s_.state.FileSystemsFound + 1);

            // Found once, at the first hit, and good for the whole call: positions in index_ do
            // not shift when rows are deleted. With no row beyond the end it is the size of
            // index_, so it excludes nothing.
            if (firstBeyond < 0) {
                firstBeyond = static_cast<long>(index_.size());
                for (std::size_t k = 0; k < index_.size(); ++k)
                    if (index_[k].alive && index_[k].sector > end) {
                        firstBeyond = static_cast<long>(k);
                        break;
                    }
            }
            auto it = bySector_.find(s);
            if (it == bySector_.end()) continue;
            // Only the first surviving row of this sector is considered, and it is deleted only if
            // it stands before firstBeyond. Once gone, FirstBlockSector no longer offers it for
            // deriving another volume.
            for (std::size_t k : it->second) {
                if (!index_[k].alive) continue;
                if (static_cast<long>(k) < firstBeyond) DeleteIndexRow(k);
                break;
            }
        }
        return any ? 1 : 0;
    }

    // Entry i mirrors row i of LostDirTable; SetFolderFs relies on that, so rows must not be added
    // or removed while the mirror is in use.
    void LoadFolders() {
        RecordTable& lost = t_.LostDirTable;
        const int n = lost.RowCount();
        folders_.clear();
        folders_.reserve(n);
        for (int i = 0; i < n; ++i) {
            const NtfsLostFolderRow f = NtfsLostFolderRow::Read(lost, i);
            folders_.push_back({f.sector, f.self, f.fileSystem, f.firstRun});
        }
    }

    // Mirrors MftRecordTable and indexes it by sector and by owner. Rows are appended in table
    // order, so the position lists ascend and the first live entry in a list is the earliest row.
    void LoadIndex() {
        RecordTable& mft = t_.MftRecordTable;
        const int n = mft.RowCount();
        index_.clear();
        bySector_.clear();
        byRef_.clear();
        index_.reserve(n);
        for (int i = 0; i < n; ++i) {
            const MftRecordRow block = MftRecordRow::Read(mft, i);
            // The conversion to 32-bit signed turns an all-ones volume number into -1, the value
            // FirstBlockSector looks for.
            IndexRow r{block.sector, static_cast<std::int32_t>(block.owner), block.vcn,
                       static_cast<std::int32_t>(block.fsNumber), true};
            index_.push_back(r);
            bySector_[r.sector].push_back(i);
            byRef_[r.ref].push_back(i);
        }
        // Sized to the mirror just loaded, with every row alive, so that positions and table rows
        // agree at the start.
        alive_.Reset(index_.size());
    }

private:
    struct FolderRow {
        std::uint64_t sector;
        std::uint32_t self;
        std::int64_t fs;  // "File System" as a 64-bit value
        std::uint64_t firstRun;
    };
    struct IndexRow {
        std::uint64_t sector;
        std::int32_t ref;
        std::uint64_t vcn;
        std::int32_t fs;
        bool alive;
    };

    // Writes mirror and table together, as the phases read the mirror while the result has to be
    // in the table.
    void SetFolderFs(std::size_t i, std::int64_t value) {
        folders_[i].fs = value;
        NtfsLostFolderRow::SetFileSystem(t_.LostDirTable, static_cast<int>(i), value);
    }

    // Takes the position k from load time and must be called on a live row only. The table closes
    // up after a deletion, so the current row is the number of live entries before k: with 0 and 2
    // gone, position 5 is table row 3.
    void DeleteIndexRow(std::size_t k) {
        t_.MftRecordTable.DeleteRow(static_cast<int>(alive_.Before(k)));
        alive_.Remove(k);
        index_[k].alive = false;
    }

    // The first surviving index block of VCN 0, not yet tied to a volume,
    // owned by `self`; 0 when none.
    std::uint64_t FirstBlockSector(std::uint32_t self) const {
        // Converted the same way as in LoadIndex, or numbers above the signed range would miss
        // their key.
        auto it = byRef_.find(static_cast<std::int32_t>(self));
        if (it == byRef_.end()) return 0;
        for (std::size_t k : it->second) {
            const IndexRow& r = index_[k];
            if (r.alive && r.vcn == 0 && r.fs == -1) return r.sector;
        }
        return 0;
    }

    // Folders whose record number is 0 are matched by creation time, name and parent with entries
    // of the directory indexes, and a match supplies the number. Returns false on a stop; numbers
    // already written to NtfsEntryTable stay.
    bool Phase0And1() {
        RecordTable& entries = t_.NtfsEntryTable;
        RecordTable& lost = t_.LostDirTable;
        lost.Clear();

        // Phase 0: the folders without a number, as work rows.
        struct Work {
            int entryRow;
            bool alive;
            std::vector<std::string> cells;
        };
        std::vector<Work> work;
        // Folders with an equal key wait in a queue, so each matching index entry numbers one of
        // them, in table order.
        std::unordered_map<WorkKey, std::deque<std::size_t>, WorkKeyHash> byKey;
        const int rows = entries.RowCount();
        for (int i = 0; i < rows; ++i) {
            NtfsEntryRow entry = NtfsEntryRow::Read(entries, i);
            if (!entry.IsFolder() || entry.self != 0) continue;
            NtfsUnnumberedFolderRow parked{std::move(entry.name), i, entry.parent, entry.created};
            // The cells must be taken before the next step moves the name out of parked.
            std::vector<std::string> cells = parked.Cells();
            InsertCells(lost, lost.RowCount(), cells);
            // work.size() is the position the entry gets in the push_back that follows, so these
            // two steps belong together.
            byKey[WorkKey{parked.created, std::move(parked.name), parked.parent}].push_back(work.size());
            work.push_back({i, true, std::move(cells)});
        }

        // Phase 1: the entries of the directory indexes name the folders.
        progress_.Label(" Assigning MFT Numbers Phase 1 / 2   ...");
        progress_.Reset();
        RecordTable& mft = t_.MftRecordTable;
        const int n = mft.RowCount();
        bool matched = false;
        std::vector<std::uint8_t> block;
        std::vector<std::uint8_t> first(512);
        // Ends early once every waiting folder has its number, which saves reading the remaining
        // index blocks.
        for (int j = 0; j < n && !byKey.empty(); ++j) {
            if (s_.StopRequested()) return false;
            const std::uint64_t sector = MftRecordRow::Read(mft, j).sector;
            std::fill(first.begin(), first.end(), 0);
            ReadSectors(s_, sector, 1, first.data());
            // The allocated size at offset 32 counts from the index header at offset 24, so 4072
            // stands for a block of 4096 bytes. The sum is made in 64 bits and cannot wrap before
            // the limit is checked.
            const std::uint64_t k = std::uint64_t(LeView(first).u32(32)) + 24;
            if (k > kMaxIndexBlockBytes) continue;
            const std::size_t size = static_cast<std::size_t>(k & ~std::uint64_t(511));
            block.assign(size, 0);
            ReadSectors(s_, sector, static_cast<std::uint32_t>(k / 512), block.data());
            // Entries may cross sector ends, where the true bytes are put back only by this step.
            ApplyUpdateSequence(block);
            const LeView v(block);

            // The offset of the first entry also counts from the index header at 24.
            std::uint64_t at = std::uint64_t(v.u32(24)) + 24;
            for (;;) {
                if (at + 80 >= size) break;
                // The name length in UTF-16 units, hence the doubling below; 0 ends the block.
                const std::size_t length = v.u8(at + 80);
                if (length == 0) break;
                if (at + 82 + 2 * length > size) break;
                if (at + 76 > size || at + 4 >= size || at + 20 >= size || at + 32 > size) break;
                // The upper half of the 32-bit file flags at offset 72, so this tests 0x10000000,
                // the directory flag.
                if (v.u16(at + 74) & 0x1000) {
                    WorkKey key{v.i64(at + 24), DecodeNtfsName(v.bytes().subspan(at + 82, 2 * length)), v.u32(at + 16)};
                    auto it = byKey.find(key);
                    if (it != byKey.end()) {
                        Work& w = work[it->second.front()];
                        // The first four bytes of an index entry are the low part of its file
                        // reference, the record number.
                        NtfsEntryRow::SetSelf(entries, w.entryRow, v.u32(at));
                        w.alive = false;
                        matched = true;
                        it->second.pop_front();
                        if (it->second.empty()) byKey.erase(it);
                    }
                }
                if (at + 10 > size) break;
                const std::uint16_t next = v.u16(at + 8);
                // A zero entry length would repeat the same entry for ever; any other value moves
                // at forward until it leaves the block.
                if (next == 0) break;
                at += next;
                if (at >= size) break;
            }
            progress_.Step(j, n, [&] {
                return " Assigning MFT Numbers Phase 1 / 2 ( " + DecSigned(j) + "/" + DecSigned(n) + " ) .....";
            });
        }
        // Rewrites the parked rows so that only folders still without a number remain; without a
        // match they are right as they stand.
        if (matched) {
            lost.Clear();
            for (const Work& w : work)
                if (w.alive) InsertCells(lost, lost.RowCount(), w.cells);
        }
        return true;
    }

    // Numbers the rows still at 0 by counting on from the row before. Rows with numbers 0, 0, 40,
    // 0, the first two from one sector, end as 2, 2, 40, 41.
    bool Phase2() {
        progress_.Label(" Assigning MFT Numbers Phase 2 / 2   ...");
        progress_.Reset();
        RecordTable& entries = t_.NtfsEntryTable;
        const int rows = entries.RowCount();
        std::uint32_t h = 1;
        // The sector of the row before, when it was read.
        int readRow = -1;
        std::uint64_t readSector = 0;
        for (int i = 0; i < rows; ++i) {
            if ((i & 1023) == 0 && s_.StopRequested()) return false;
            std::uint32_t self = NtfsEntryRow::SelfOf(entries, i);
            if (self == 0) {
                // The rows of one record (a file's several names) are one number.
                const std::uint64_t sector = NtfsEntryRow::SectorOf(entries, i);
                // The sector of the row before is reused when the last pass fetched it; a row that
                // already had a number was skipped, so its sector is read from the table now.
                const bool sameRecord =
                    i > 0 && sector == (readRow == i - 1 ? readSector : NtfsEntryRow::SectorOf(entries, i - 1));
                readRow = i;
                readSector = sector;
                self = sameRecord ? h : h + 1;
                NtfsEntryRow::SetSelf(entries, i, self);
            }
            h = self;
            progress_.Step(i, rows);
        }
        return true;
    }

    // Fills LostDirTable afresh with the folders, now that phase 2 has numbered all rows, and cuts
    // MftRecordTable down to first blocks. Phases 4 and 5 pair a folder's first cluster with its
    // VCN 0 block, so later blocks would give wrong distances.
    bool Phase3() {
        progress_.Label(" Extracting Directory Entries .........");
        progress_.Reset();
        RecordTable& entries = t_.NtfsEntryTable;
        RecordTable& lost = t_.LostDirTable;
        lost.Clear();
        const int m = entries.RowCount();
        for (int j = 0; j < m; ++j) {
            if ((j & 1023) == 0 && s_.StopRequested()) return false;
            progress_.Step(j, m, [&] { return " Extracting Directory Entries ........." + DecSigned(j) + " / " + DecSigned(m); });
            const NtfsEntryRow entry = NtfsEntryRow::Read(entries, j);
            // A folder small enough for its index root alone, or emptied and
            // deleted, is known by its own record: its name and parent.
            if (!entry.IsFolder() || (entry.firstRun == 0 && entry.name.empty())) continue;
            entry.LostFolder().Append(lost);
        }
        // Only the first block (VCN 0) of each directory index stays.
        RecordTable& mft = t_.MftRecordTable;
        // Runs from the last row to the first, so a deletion shifts only rows already checked.
        for (int i = mft.RowCount() - 1; i >= 0; --i)
            if (MftRecordRow::Read(mft, i).vcn != 0) mft.DeleteRow(i);
        progress_.Zero("0 % Completed");
        return true;
    }

    // Call it right after a Confirm that returned 1. The raised count then equals both the number
    // Confirm wrote to the folders and the volume's position in volumes_ plus one.
    void AddVolume(std::uint64_t start, std::uint64_t end, std::uint64_t spc) {
        ++s_.state.FileSystemsFound;
        volumes_.push_back({start, end, spc});
        volumes_.back().Append(t_.FileSystemTable2);
    }

    // Tries the boot sectors found by the sweep. One gets a volume only when Confirm finds a
    // folder that fits its geometry, and folders it claims are out of reach for later boot
    // sectors.
    void Phase4() {
        progress_.Label("Analysining File Systems List");
        s_.state.FileSystemsFound = 0;
        t_.FileSystemTable2.Clear();
        volumes_.clear();
        RecordTable& boot = t_.FileSystemTable;
        for (int i = 0; i < boot.RowCount(); ++i) {
            if (s_.StopRequested()) return;
            const NtfsBootRow b = NtfsBootRow::Read(boot, i);
            if (Confirm(b.sectorsPerCluster, b.sector, b.sector + b.totalSectors) == 1)
                AddVolume(b.sector, b.sector + b.totalSectors, b.sectorsPerCluster);
        }
    }

    // Derives volumes without a boot sector. Two folders of one volume give two equations, sector
    // = start + cluster * spc, and solving them yields spc and start, which Confirm then tests on
    // the disk. The end stays unknown, so the end of the search range is used.
    void Phase5() {
        const std::uint64_t rangeEnd = s_.state.Selection.EndSector;
        // (spc, start) pairs already refused since the last confirmation: asking
        // again would read the same sectors for the same answer.
        std::set<std::pair<std::uint64_t, std::uint64_t>> refused;
        const std::size_t n = folders_.size();
        for (std::size_t o = 0; o < n; ++o) {
            if (s_.StopRequested()) return;
            // Read again on each pass, since a Confirm for an earlier folder may have assigned
            // this one.
            if (folders_[o].fs != 0) continue;
            const std::uint64_t mo = folders_[o].firstRun;
            const std::uint64_t po = mo == 0 ? 0 : FirstBlockSector(folders_[o].self);
            if (mo == 0 || po == 0) {
                SetFolderFs(o, kUnresolved);
                continue;
            }
            for (std::size_t m = o + 1; m < n; ++m) {
                if (folders_[m].fs != 0 || folders_[m].firstRun == 0) continue;
                const std::uint64_t nm = folders_[m].firstRun;
                const std::uint64_t pm = FirstBlockSector(folders_[m].self);
                // Equal sectors or equal clusters give no distance to divide; equal clusters would
                // also divide by zero.
                if (pm == 0 || pm == po || nm == mo) continue;
                // Both blocks lie at start + cluster * spc: the later cluster
                // lies at the later sector, and the volume starts before both.
                if ((nm < mo) != (pm < po)) continue;
                // Clusters 100 and 350 with blocks at sectors 863 and 2863 give 2000 / 250 = 8
                // sectors per cluster, and the start below becomes 863 - 800 = 63.
                const std::uint64_t spc = nm < mo ? (po - pm) / (mo - nm) : (pm - po) / (nm - mo);
                // The second test keeps the start from wrapping below sector 0.
                if (!IsClusterSectors(spc) || spc * mo > po) continue;
                const std::uint64_t start = po - spc * mo;
                if (refused.count({spc, start})) continue;
                if (Confirm(spc, start, rangeEnd) == 1) {
                    AddVolume(start, rangeEnd, spc);
                    refused.clear();
                    break;
                }
                refused.insert({spc, start});
            }
        }
    }

    // The confirmed volume whose sectors hold `sector`, the one starting
    // last when several do; 0 for none.
    std::int64_t VolumeHolding(std::uint64_t sector) const {
        std::int64_t best = 0;
        std::uint64_t bestStart = 0;
        for (std::size_t v = 0; v < volumes_.size(); ++v) {
            const NtfsVolumeRow& row = volumes_[v];
            // The same bounds as in Confirm: the start is excluded, the end included. Volumes from
            // phase 5 run to the end of the range and can overlap others: with volumes 63 to
            // 100000 and 50000 to 90000, sector 60000 goes to the second.
            if (row.start < sector && sector <= row.end && (best == 0 || row.start >= bestStart)) {
                best = static_cast<std::int64_t>(v + 1);
                bestStart = row.start;
            }
        }
        return best;
    }

    // Settles the folders phases 4 and 5 left open by the place of their records. No kUnresolved
    // mark remains afterwards, while a folder at 0 that lies in no volume keeps its 0.
    void Phase6() {
        std::int64_t f = 1;
        const std::size_t n = folders_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (folders_[i].fs == kUnresolved) {
                // A folder without index blocks of its own belongs to the
                // volume its record lies in; failing that, to the volume of
                // the folder before it on the disk.
                const std::int64_t holding = VolumeHolding(folders_[i].sector);
                SetFolderFs(i, holding != 0 ? holding : f);
                const std::uint32_t count = ++s_.ntfs.assignedFolders;
                progress_.Step(count, n, [&] { return "Assigned " + Dec(count) + " / " + Dec(static_cast<std::uint32_t>(n)); });
            } else if (folders_[i].fs == 0) {
                // No volume vouched for it by its index blocks: the one its
                // record lies in takes it.
                if (const std::int64_t holding = VolumeHolding(folders_[i].sector)) SetFolderFs(i, holding);
                f = folders_[i].fs;
            } else {
                f = folders_[i].fs;
            }
        }
    }

    void SetUpPage();

    Session& s_;
    Tables& t_;
    Progress progress_;
    // Same order and positions as the rows of LostDirTable.
    std::vector<FolderRow> folders_;
    std::vector<NtfsVolumeRow> volumes_;  // the rows of FileSystemTable2, in order
    // Keeps the positions from load time; deleted rows stay here with alive false, so the lists in
    // bySector_ and byRef_ remain valid.
    std::vector<IndexRow> index_;
    AliveIndex alive_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> bySector_;
    std::unordered_map<std::int32_t, std::vector<std::size_t>> byRef_;
};

// Switches the window from progress to results. It expects FileSystemTable2 and FileSystemsFound
// to be final, as the tree, the Next button and the closing message depend on them.
void Numbering::SetUpPage() {
    WindowOps& w = s_.window;
    // The file-systems tree, rebuilt from FileSystemTable2.
    w.DeleteAllItems(TreeId::FileSystem);
    AddFileSystemItems(s_, TreeId::FileSystem);
    // The volumes are what this page shows now: their tree, the first chosen.
    w.Show(ctl::kFileSystemTreeView, true);
    // Without volumes there may be no item to select.
    if (s_.fat.FirstFileSystemItem != kNoItem) w.SelectItem(TreeId::FileSystem, s_.fat.FirstFileSystemItem);

    for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id) w.Show(id, false);
    progress_.HideBoth();
    w.Show(ctl::kResultList, true);
    t_.ResultList.Clear();
    w.Enable(ctl::kBack, true);
    const bool found = s_.state.FileSystemsFound != 0;
    // Next is switched on only with a volume to go on with, while Back is enabled in either case.
    if (found) w.Enable(ctl::kNext, true);

    if (found) {
        ShowVolumeLines(s_, 0);
        w.SetText(ctl::kStatusLine, "Press Next to show lost files and folder.");
    } else {
        w.SetText(ctl::kStatusLine, "Please click on back button.");
        // The message comes last, when the page behind it already has its final state.
        w.MessageBox("No file system could be identified", kAppCaption, kErrorBox);
    }
}

}  // namespace

// The mirrors live only as long as this call; what it finds stays in the session's tables,
// counters and window.
void AssignMftNumbers(Session& session, int progressLabel, int progressBar) {
    Numbering(session, progressLabel, progressBar).Run();
}

// Runs the test for a single candidate on mirrors loaded fresh from the tables. A 1 has the same
// effects as in the full run: folders marked with the next volume number and index rows deleted.
// FileSystemsFound is not raised and no volume row is added here.
int ConfirmNtfsVolume(Session& session, std::uint64_t spc, std::uint64_t start, std::uint64_t end) {
    Numbering numbering(session, ctl::kProgressCaption, ctl::kProgress);
    numbering.LoadFolders();
    numbering.LoadIndex();
    return numbering.Confirm(spc, start, end);
}

}  // namespace salvora
