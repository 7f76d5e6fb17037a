/*
 * Runs a search on a worker thread and lays out the window page it ends on. StartScan arms the
 * stop flags and starts RunScan, which picks a driver by file system and search mode. A driver
 * fills the session's tables, passes EnterFinalStage and then builds either the folder tree or the
 * list of volumes. If a stop came first, the driver returns false, and RunScan takes the stop over
 * and finishes with the rows gathered so far. After a professional search, BrowseSetup runs on a
 * thread of its own and turns one chosen volume into the browse page. The running and stoppable
 * flags that StopSearching relies on are agreed under workerMutex.
 */
#include "scan/scan_drivers.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "fat/allocation.h"
#include "fat/dir_walk.h"
#include "fat/fs_analysis.h"
#include "fat/lost_directories.h"
#include "ntfs/mft_run_list.h"
#include "ntfs/mft_scan.h"
#include "ntfs/allocation.h"
#include "ntfs/mft_walk.h"
#include "ntfs/numbering.h"
#include "partition/file_system_items.h"
#include "partition/volume_params.h"
#include "exfat/session_volume.h"
#include "scan/exfat_scan.h"
#include "session/fat_state.h"
#include "session/row_views.h"
#include "session/session.h"
#include "tree/folder_tree.h"
#include "tree/lost_adoption.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

constexpr const char* kPleaseWaitScan =
    "Please wait, recovery process is going on. You can stop this process by pressing Stop Search button at any "
    "moment but we recommend that you complete the whole process.";
constexpr const char* kSearchingLost = "Searching Lost Directories. Please Wait...";
constexpr const char* kStoringDirectories = "Storing Directory Information. Please Wait...";
constexpr const char* kToSaveItems =
    "To save items, please select and press save button or right click on right hand pane.";
constexpr const char* kPressNext = "Press Next to show files and folder.";
constexpr const char* kNoFileSystem = "No file system could be identified";
constexpr const char* kNoFileSystemStatus =
    "No file system could be identified, Press back button and restart the process.";

// FAT12 is left out on purpose of the test: RunScan names it separately, and only in standard
// mode, so the professional sweep is entered for FAT16 and FAT32 alone.
bool IsFat(const std::string& fs) { return fs == "FAT16" || fs == "FAT32"; }

void Status(Session& s, const std::string& text) { s.window.SetText(ctl::kStatusLine, text); }
void StatusAndCaption(Session& s, const std::string& text) {
    s.window.SetText(ctl::kStatusLine, text);
    s.window.SetText(ctl::kProgressCaption, text);
}

// VolumeParams <- ComputedParams; the standard NTFS scan also takes the MFT fields.
void CopyComputedParams(Session& s, bool withMft) {
    const FsParams& c = s.state.ComputedParams;
    FsParams& v = s.state.VolumeParams;
    v.SPF = c.SPF;
    v.SPC = c.SPC;
    v.RootSectors = c.RootSectors;
    v.RootStart = c.RootStart;
    v.ReserveSectors = c.ReserveSectors;
    v.Cluster0Start = c.Cluster0Start;
    v.firstFAT = c.firstFAT;
    v.secondFAT = c.secondFAT;
    v.BytesPerSector = c.BytesPerSector;
    // The type comes from the user's selection, not from ComputedParams, so whatever type the
    // computed set carries is not taken over.
    v.FileSystem = s.state.Selection.FileSystem;
    if (withMft) {
        v.MftStart = c.MftStart;
        v.MftMirrorStart = c.MftMirrorStart;
        v.MftRecordSectors = c.MftRecordSectors;
        v.IndexRecordSectors = c.IndexRecordSectors;
    }
}

// The counters and the other value pairs of the analysis page make way for
// the list and the trees.
void HideCounters(Session& s) {
    // Hides a whole span of ids, so the analysis labels must stay numbered without gaps, and no
    // other control may have an id between the first and the last.
    for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id) s.window.Show(id, false);
}

// The browse page as every road leaves it: the tree and the list, SAVE and
// SAVE LOG, Back; the browse page has nothing after it, so Next is off.
void ShowBrowsePage(Session& s) {
    WindowOps& w = s.window;
    HideCounters(s);
    w.Show(ctl::kResultList, true);
    // This also empties ResultList, so rows meant to be seen on the browse page must be added
    // after this call.
    SetFileListColumns(s);
    w.Show(ctl::kFolderTreeView, true);
    w.Enable(ctl::kBack, true);
    w.Show(ctl::kProgress, false);
    w.Show(ctl::kProgressCaption, false);
    w.Enable(ctl::kNext, false);
    w.Show(ctl::kCurrentFolderCaption, true);
    w.Show(ctl::kCurrentFolder, true);
    w.Show(ctl::kStopSearching, false);
    w.Show(ctl::kSave, true);
    w.Show(ctl::kSaveLog, true);
}

void NoFileSystemFound(Session& s, bool statusFirst) {
    s.window.Enable(ctl::kNext, false);
    s.window.Show(ctl::kSaveLog, false);
    s.window.Show(ctl::kSave, false);
    // The message box holds the thread until it is answered, so the order decides which status
    // line stands behind it: with statusFirst a short hint, replaced by the full text afterwards;
    // without it the full text from the start. Both ways end on the same status line.
    if (statusFirst) {
        Status(s, "Please click on back button.");
        s.window.MessageBox(kNoFileSystem, kAppCaption, kErrorBox);
        Status(s, kNoFileSystemStatus);
    } else {
        Status(s, kNoFileSystemStatus);
        s.window.MessageBox(kNoFileSystem, kAppCaption, kErrorBox);
    }
}

// The professional FAT analysis and the analysis page it leaves: the
// file-systems tree, Back, and Next when volumes were found. True when some were.
bool ShowFileSystemsFound(Session& s, bool statusFirst);

bool AnalyzeAndShowFileSystems(Session& s, bool statusFirst) {
    WindowOps& w = s.window;
    w.Show(ctl::kPartitionTreeView, false);
    w.Show(ctl::kStopSearching, false);
    // The analysis has to come first, because ShowFileSystemsFound reads FileSystemsFound and the
    // volume rows it leaves.
    AnalyzeFileSystems(s, ctl::kProgressCaption, ctl::kProgress);
    return ShowFileSystemsFound(s, statusFirst);
}

// The analysis page once the volumes are in FileSystemTable2: the
// file-systems tree, Back, and Next when volumes were found.
bool ShowFileSystemsFound(Session& s, bool statusFirst) {
    WindowOps& w = s.window;
    w.Show(ctl::kPartitionTreeView, false);
    w.Show(ctl::kStopSearching, false);
    const bool found = s.state.FileSystemsFound != 0;
    if (!found) NoFileSystemFound(s, statusFirst);
    AddFileSystemItems(s, TreeId::FileSystem);
    w.Show(ctl::kFileSystemTreeView, true);
    // With no volume there is no first item, and kNoItem must not be passed on as a selection.
    if (s.fat.FirstFileSystemItem != kNoItem) w.SelectItem(TreeId::FileSystem, s.fat.FirstFileSystemItem);
    HideCounters(s);
    w.Show(ctl::kResultList, true);
    s.tables.ResultList.Clear();
    w.Enable(ctl::kBack, true);
    // Next is only ever switched on here; when nothing was found, NoFileSystemFound has already
    // switched it off and Back is the one way on.
    if (found) w.Enable(ctl::kNext, true);
    w.Show(ctl::kProgress, false);
    w.Show(ctl::kProgressCaption, false);
    return found;
}

// Hands a stopped scan over to its continuation: from here on a further
// Stop Searching finds no scan running.
bool TakeStop(Session& s) {
    // The test and the three changes form one step under the mutex, so StopSearching sees the scan
    // either as running or as handed over. Clearing the stop matters for what follows: loops in
    // the continuation that poll StopRequested would otherwise quit at once. False means that no
    // stop was pending, and nothing is changed.
    std::lock_guard<std::mutex> lock(s.workerMutex);
    if (!s.StopRequested()) return false;
    s.state.ScanWorker = false;
    s.scanStoppable = false;
    s.ClearStop();
    return true;
}

// What Stop Searching does with the tables as the stopped scan left them.
void FinishStoppedScan(Session& s) {
    WindowOps& w = s.window;
    // Follows the same split as the drivers, but from half-filled tables: standard mode goes on to
    // the browse page, professional mode to the volumes or to the numbering of NTFS records.
    // RunScan calls it only after TakeStop has cleared the request, so these steps run as they
    // would in an unstopped scan.
    const std::string fs = s.state.Selection.FileSystem;
    const bool ntfs = fs == "NTFS";
    if (fs == "exFAT") {
        if (s.state.SearchMode == kModeStandard) {
            // The walk's rows hold together as far as it got: no folder lost its parent.
            StatusAndCaption(s, kStoringDirectories);
            BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Exfat);
            ShowBrowsePage(s);
        } else if (ShowFileSystemsFound(s, false)) {
            ShowVolumeLines(s, 0);
        }
        Status(s, kPressNext);
        w.Enable(ctl::kBack, true);
        w.Show(ctl::kProgress, false);
        return;
    }
    // The MFT fields are not copied here. A standard NTFS scan already took them at its start, and
    // this call leaves those values in VolumeParams untouched.
    CopyComputedParams(s, false);
    if (s.state.SearchMode == kModeStandard && !ntfs) ReadFatAllocation(s);
    // The last argument is the number of the root folder: 5 on NTFS, where MFT record 5 is the
    // root directory, and 0 for the FAT family. The same pair is used wherever lost folders are
    // adopted.
    AdoptLostDirectories(s, s.tables.FatEntryTable, ctl::kProgress, ntfs ? 5 : 0);
    StatusAndCaption(s, kStoringDirectories);
    if (s.state.SearchMode == kModeStandard) {
        BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress,
                        ntfs ? FolderTreeVariant::Ntfs : FolderTreeVariant::Standard);
        ShowBrowsePage(s);
        // The browse page is shown: its own words, not the analysis page's.
        Status(s, kToSaveItems);
    } else if (ntfs) {
        w.Show(ctl::kSearchPartitions, false);
        NumberingWorker(s);
        Status(s, kPressNext);
    } else {
        const bool found = AnalyzeAndShowFileSystems(s, false);
        BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Professional);
        ShowVolumeLines(s, 0);
        if (found) Status(s, kPressNext);
    }
    w.Enable(ctl::kBack, true);
    w.Show(ctl::kProgress, false);
}

// The search is over: from here the scan runs to its end and a late stop
// request is ignored. False when a stop came first.
bool EnterFinalStage(Session& s) {
    // StopSearching raises its request under this same mutex and only while scanStoppable is set.
    // So a stop either arrives before this point and is seen here, or finds the flag cleared and
    // is not raised; it cannot slip in between and cut the tree building short.
    std::lock_guard<std::mutex> lock(s.workerMutex);
    if (s.StopRequested()) return false;
    s.scanStoppable = false;
    return true;
}

// Clears the running flag on every way out of RunScan, including the early return after a stop, so
// that a later Stop Searching does not wait for a worker that has ended.
struct ScanWorkerGuard {
    Session& s;
    ~ScanWorkerGuard() { s.state.ScanWorker = false; }
};

// Standard FAT16/FAT32 (and the floppy's FAT12). False when stopped.
bool StandardFatScan(Session& s) {
    WindowOps& w = s.window;
    const bool floppy = s.state.Selection.FileSystem == "FAT12";
    if (floppy) {
        // The directory search works on ComputedParams: the floppy's are in
        // place before it, not after.
        s.state.ComputedParams = FloppyVolumeParams(s);
    } else if (!s.state.BootRecordValid && !CalculateFatParams(s) && !s.StopRequested()) {
        // A failed calculation is reported but does not end the scan: the directory search still
        // runs. The stop test in the condition keeps a calculation that was merely interrupted
        // from being shown as a failure.
        s.state.VolumeNotRead = true;
        w.MessageBox("Unable to calculate partition parameters", kAppCaption, kErrorBox);
    }
    if (s.StopRequested()) return false;
    w.SetText(ctl::kDirectoriesCaption, "Directories Found");
    FindFatDirectories(s);
    // FindFatDirectories hands back no result that is looked at, so a stop during the search is
    // noticed here. Everything below works on the complete set of entries.
    if (!EnterFinalStage(s)) return false;
    if (floppy) {
        s.state.VolumeParams = s.state.ComputedParams;
    } else {
        CopyComputedParams(s, false);
    }
    // Comes after VolumeParams has been filled, as it does on the stopped road and in BrowseSetup;
    // moved further up, it would meet the parameters of an earlier volume.
    ReadFatAllocation(s);
    StatusAndCaption(s, kSearchingLost);
    AdoptLostDirectories(s, s.tables.FatEntryTable, ctl::kProgress, 0);
    StatusAndCaption(s, kStoringDirectories);
    BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Standard);
    // The tables may be emptied only now, since adopting the lost folders and building the tree
    // both work on FatEntryTable.
    s.tables.FatEntryTable.Clear();
    s.tables.FatEntryTable2.Clear();
    s.tables.LostDirTable.Clear();
    ShowBrowsePage(s);
    return true;
}

// The steps depend on each other: the volume parameters feed the run list of the MFT, the run list
// comes before the lookup of record 6 ($Bitmap), and the walk follows once the allocation is read.
// An invalid boot record only sets VolumeNotRead; the scan still goes on with the computed values.
bool StandardNtfsScan(Session& s) {
    WindowOps& w = s.window;
    if (!s.state.BootRecordValid) s.state.VolumeNotRead = true;
    CopyComputedParams(s, true);
    const FsParams& v = s.state.VolumeParams;
    // The last argument is the record size in sectors. Only 8 and 4 are accepted as they are; any
    // other value, 0 included, becomes 2, which is 1024 bytes with 512-byte sectors, the usual
    // size of an MFT record.
    BuildMftRunList(s, v.Cluster0Start, s.CurrentDevice(), v.MftStart, v.SPC,
                    v.MftRecordSectors == 8 || v.MftRecordSectors == 4 ? static_cast<std::uint32_t>(v.MftRecordSectors) : 2);
    w.SetText(ctl::kDirectoriesCaption, "MFT Found");
    Status(s, kPleaseWaitScan);
    ReadNtfsAllocation(s, MftSectorOf(s, 6));
    WalkMft(s);
    if (!EnterFinalStage(s)) return false;
    StatusAndCaption(s, kSearchingLost);
    AdoptLostDirectories(s, s.tables.FatEntryTable, ctl::kProgress, 5);
    StatusAndCaption(s, kStoringDirectories);
    BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Ntfs);
    ShowBrowsePage(s);
    return true;
}

// Walks an exFAT volume and builds its tree: the standard search, and the
// browse of a volume the professional sweep located. False when stopped.
bool WalkAndBuildExfat(Session& s, std::uint64_t start, const ExfatVolumeState* located, bool scanning) {
    WindowOps& w = s.window;
    const ExfatWalkResult result = WalkExfatVolume(s, start, located);
    // A stopped walk returns before any tree is built. RunScan then builds it through
    // FinishStoppedScan, while BrowseSetup ignores the result and keeps the bare root. When
    // browsing, no scan is running, so scanning is false and the final stage is not entered.
    if (result == ExfatWalkResult::Stopped) return false;
    if (scanning && !EnterFinalStage(s)) return false;
    if (result == ExfatWalkResult::NoVolume) {
        s.state.VolumeNotRead = true;
        // Blank parameters replace those of an earlier volume, with only the type kept. The
        // function still goes on to the tree below and returns true, because a missing volume is a
        // finished search, not a stopped one.
        s.state.VolumeParams = FsParams{};
        s.state.VolumeParams.FileSystem = "exFAT";
        w.MessageBox("No exFAT boot region could be read at the start of the range, neither the main one nor its "
                     "backup",
                     kAppCaption, kErrorBox);
    } else {
        if (s.exfat.volume.rebuilt)
            w.MessageBox("No boot region of this exFAT volume was found: it was rebuilt from its folders (clusters "
                         "from sector " + Dec64(s.exfat.volume.heapStart) + ", " +
                             Dec64(ExfatGeometryFromState(s.exfat.volume).ClusterSectors()) + " sectors each)",
                         kAppCaption, kMbOk | kMbIconInformation);
        else if (s.exfat.volume.fromBackup)
            w.MessageBox("The main boot region of this exFAT volume is damaged: its backup copy was read instead",
                         kAppCaption, kMbOk | kMbIconInformation);
        if (s.exfat.foldersLeftOut > 0)
            w.MessageBox("The folders of this volume overlap again and again: " + Dec64(s.exfat.foldersLeftOut) +
                             " folders were listed but not read",
                         kAppCaption, kMbOk | kMbIconInformation);
        // As for FAT and NTFS: a partition entry shorter than its volume.
        const ExfatVolumeState& v = s.exfat.volume;
        // limit is the first sector past the range. With a volume at 2048 of 1,000,000 sectors,
        // volumeEnd is 1,002,048; if limit is 1,000,000, the volume is 2,048 sectors too long and
        // the message names 999,999 as the last sector. The comparison with volumeStart drops a
        // sum that wrapped past 64 bits, and a rebuilt volume is not measured at all.
        const std::uint64_t limit = ExfatReadLimit(s), volumeEnd = v.volumeStart + v.volumeSectors;
        if (!v.rebuilt && volumeEnd > limit && volumeEnd >= v.volumeStart) {
            s.state.VolumePastRange = volumeEnd - limit;
            w.MessageBox("The exFAT volume is " + Dec64(volumeEnd - limit) +
                             " sectors longer than the range, which ends at sector " + Dec64(limit - 1) +
                             ". The search keeps within the range: folders past its end are not listed, and files "
                             "there are saved short.",
                         kAppCaption, kMbIconInformation);
        }
    }
    StatusAndCaption(s, kStoringDirectories);
    BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Exfat);
    return true;
}

// The standard exFAT search: the volume's own structures, the backup boot
// region standing in for a damaged main one. False when stopped.
bool StandardExfatScan(Session& s) {
    s.exfat.Clear();  // an earlier sweep's folders are not this scan's
    // RunScan takes the exFAT branch before the one that sets the step for the other standard
    // scans, so it is set here.
    s.state.WizardStep = kStepBrowse;
    s.window.SetText(ctl::kDirectoriesCaption, "Directories Found");
    Status(s, kPleaseWaitScan);
    if (!WalkAndBuildExfat(s, s.state.Selection.StartSector, nullptr, true)) return false;
    ShowBrowsePage(s);
    return true;
}

// The professional exFAT search: every boot sector of the range, main or
// backup, each volume once; the analysis page lists them.
bool ProfessionalExfatScan(Session& s) {
    WindowOps& w = s.window;
    w.SetText(ctl::kDirectoriesCaption, "Directories Found");
    if (!SweepExfatBootSectors(s)) return false;
    if (!EnterFinalStage(s)) return false;
    // Unlike the FAT search, this one goes straight to the page without AnalyzeFileSystems: the
    // sweep itself has located the volumes.
    ShowFileSystemsFound(s, true);
    ShowVolumeLines(s, 0);
    return true;
}

bool ProfessionalFatScan(Session& s) {
    WindowOps& w = s.window;
    w.SetText(ctl::kDirectoriesCaption, "Directories Found");
    SweepBootSectorsAndDirectories(s);
    if (!EnterFinalStage(s)) return false;
    AnalyzeAndShowFileSystems(s, true);
    ShowVolumeLines(s, 0);
    return true;
}

// Only collects the records and tidies the controls. It shows no volumes page, because RunScan
// continues with NumberingWorker when this returns true.
bool ProfessionalNtfsScan(Session& s) {
    WindowOps& w = s.window;
    w.SetText(ctl::kDirectoriesCaption, "Files Found");
    w.Show(ctl::kBootSectorsCaption, true);
    w.Show(ctl::kBootSectorsCount, true);
    ScanDiskForMftRecords(s);
    if (!EnterFinalStage(s)) return false;
    w.Show(ctl::kSearchPartitions, false);
    w.Show(ctl::kStopSearching, false);
    w.Show(ctl::kBootSectorsCaption, false);
    w.Show(ctl::kBootSectorsCount, false);
    return true;
}

}  // namespace

void SetFileListColumns(Session& session) {
    RecordTable& list = session.tables.ResultList;
    list.SetColumns(FileRow::Columns());
    list.Clear();
}

// Body of the scan thread. It resets what the last run left, lets one driver work and then takes
// one of three ends: the continuation of a stopped scan, the closing status line, or the numbering
// after a professional NTFS search. When the whole session is ending, a stopped scan is dropped
// without building anything.
void RunScan(Session& s) {
    ScanWorkerGuard guard{s};
    WindowOps& w = s.window;
    const std::string fs = s.state.Selection.FileSystem;
    w.Enable(ctl::kBack, false);
    w.Enable(ctl::kNext, false);
    s.tables.FatEntryTable.Clear();
    s.tables.FatEntryTable2.Clear();
    s.state.VolumeNotRead = false;
    s.allocation.Clear();
    if (!s.state.FloppySelected()) w.Show(ctl::kStopSearching, true);

    // Stays true when no driver matches the file system, so such a run is not mistaken for a
    // stopped one.
    bool completed = true;
    // Becomes true only when a professional NTFS search ran to its end. It holds back the
    // volumes-page text and starts the numbering.
    bool numbering = false;
    if (fs == "exFAT") {
        completed = s.state.SearchMode == kModeStandard ? StandardExfatScan(s) : ProfessionalExfatScan(s);
    } else if (s.state.SearchMode == kModeStandard) {
        s.state.WizardStep = kStepBrowse;
        if (IsFat(fs) || fs == "FAT12") completed = StandardFatScan(s);
        else if (fs == "NTFS") completed = StandardNtfsScan(s);
    } else {
        if (IsFat(fs)) completed = ProfessionalFatScan(s);
        else if (fs == "NTFS") completed = numbering = ProfessionalNtfsScan(s);
    }
    // Both conditions are needed: a driver that returned false with no stop pending falls through
    // to the normal ending instead of the stopped one.
    if (!completed && TakeStop(s)) {
        if (!s.EndRequested()) FinishStoppedScan(s);
        return;
    }
    // A professional search ends on the volumes page, which has its own words.
    if (s.state.SearchMode == kModeStandard) Status(s, kToSaveItems);
    else if (!numbering && s.state.FileSystemsFound > 0) Status(s, "Press Next to show lost files and folder.");
    if (numbering && !s.EndRequested()) {
        // The numbering goes on in the scan's place; a stop no longer applies.
        {
            std::lock_guard<std::mutex> lock(s.workerMutex);
            s.state.ScanWorker = false;
        }
        NumberingWorker(s);
    }
}

// Second half of a professional NTFS search, reached both from a completed scan and from a stopped
// one, so it relies on nothing but the records gathered so far.
void NumberingWorker(Session& s) {
    s.window.Show(ctl::kSearchPartitions, false);
    Status(s, "Please Wait...");
    AssignMftNumbers(s, ctl::kProgressCaption, ctl::kProgress);
    s.state.ScanWorker = false;
}

void NextOnAnalysisPage(Session& s) {
    Status(s, kToSaveItems);
    // Goes in at row 0. The FAT and NTFS branches of BrowseSetup later insert their folders from
    // row 0 on, so each one pushes this row down by one: after three folders it stands three rows
    // lower. The exFAT branch empties the table first.
    if (s.state.SearchMode == kModeProfessional) EntryRow::LostFolder("0").Insert(s.tables.FatEntryTable, 0);
}

namespace {

// A deduced FAT volume has no FAT positions: look for them below cluster 0.
void FindFats(Session& s, int r) {
    RecordTable& fsTable = s.tables.FileSystemTable2;
    const bool fat32 = s.state.VolumeParams.FileSystem == "FAT32";
    const std::uint64_t distance = fat32 ? 30000 : 550;
    const std::uint64_t c0 = s.state.VolumeParams.Cluster0Start;
    // The search starts a fixed distance below cluster 0, or at sector 63 when the volume lies too
    // near the start of the disk. For FAT16 with cluster 0 at 1000 it begins at 450; with cluster
    // 0 at 400 it begins at 63.
    std::uint64_t sector = c0 > distance ? c0 - distance : 63;
    std::uint64_t first = 0, second = 0;
    std::uint8_t buf[512];
    for (; sector + 1 <= c0 && c0 > 0 && sector <= c0 - 1; ++sector) {
        if (s.StopRequested()) return;
        // Cleared for every sector, so that a read that leaves the buffer untouched cannot match
        // on the bytes of the sector before and pass for a second FAT.
        std::fill(std::begin(buf), std::end(buf), 0);
        ReadSectors(s, sector, 1, buf);
        // A FAT on a fixed disk opens with its media byte F8 followed by set bits, in FAT16 (F8 FF
        // FF FF) as in FAT32 (F8 FF FF 0F). The first match is taken as the first FAT and the next
        // one as its copy.
        if (buf[0] == 0xF8 && buf[1] == 0xFF && buf[2] == 0xFF) {
            if (first == 0) {
                first = sector;
                s.state.VolumeParams.firstFAT = sector;
                FatVolumeRow::SetFirstFat(fsTable, r, sector);
            } else {
                second = sector;
                s.state.VolumeParams.secondFAT = sector;
                FatVolumeRow::SetSecondFat(fsTable, r, sector);
                break;
            }
        }
    }
    if (first && second) {
        // The copy follows directly on the first FAT, so their distance is the size of one. With
        // FATs at 600 and 850 the size is 250, and a FAT16 root directory starts at 850 + 250 =
        // 1100; FAT32 gets 2, the usual root cluster. With only one FAT found, no size is written.
        const std::uint64_t spf = second - first;
        FatVolumeRow::SetFatSize(fsTable, r, spf, fat32 ? 2 : second + spf);
    }
}

std::vector<NtfsVolumeRow> NtfsVolumeRows(const RecordTable& volumes) {
    std::vector<NtfsVolumeRow> out;
    // No row is skipped, so an index into the result is also the row number in the volume table;
    // BrowseSetup compares it with the selected volume.
    for (int i = 0; i < volumes.RowCount(); ++i) out.push_back(NtfsVolumeRow::Read(volumes, i));
    return out;
}

// The row of the volume that holds a record's sector (the one starting last
// when several do); the first volume when none does.
int VolumeOfSector(const std::vector<NtfsVolumeRow>& ranges, std::uint64_t sector) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(ranges.size()); ++i) {
        const NtfsVolumeRow& v = ranges[static_cast<std::size_t>(i)];
        // The start sector itself does not count as inside, the end sector does. With volumes 63
        // to 1000 and 500 to 800, sector 600 lies in both and goes to the second, which starts
        // later; sector 500 goes to the first.
        if (v.start < sector && sector <= v.end && (best < 0 || v.start >= ranges[static_cast<std::size_t>(best)].start))
            best = i;
    }
    return best < 0 ? 0 : best;
}

// Record 6 ($Bitmap) of the volume starting at `start`, from its boot
// sector's $MFT cluster: the first records of the $MFT lie together. 0 when
// no boot sector of the sweep names the volume.
std::uint64_t BitmapRecordSector(Session& s, std::uint64_t start) {
    const RecordTable& boots = s.tables.FileSystemTable;
    for (int i = 0; i < boots.RowCount(); ++i) {
        const NtfsBootRow boot = NtfsBootRow::Read(boots, i);
        if (boot.sector != start || boot.sectorsPerCluster == 0 || boot.mftCluster == 0) continue;
        // For a volume at 2048 with 8 sectors per cluster and the MFT at cluster 786432, this
        // gives 2048 + 6291456 + 6 * 2 = 6293516. A record size below 2 sectors, such as an unset
        // 0, is counted as 2.
        return start + boot.mftCluster * boot.sectorsPerCluster + 6 * std::uint64_t(std::max<std::uint32_t>(s.ntfs.recordSectors, 2));
    }
    return 0;
}

void ResetFolderTree(Session& s) {
    s.window.DeleteAllItems(TreeId::Folder);
    s.window.InsertItem(TreeId::Folder, kNoItem, "Root", 2, 2);
}

}  // namespace

// Body of the browse thread. Each branch moves the rows of the selected volume into the entry
// tables, sets VolumeParams and builds the tree; the shared tail then opens the page. The controls
// are locked until that tail, since the tables and the tree change underneath them.
void BrowseSetup(Session& s) {
    struct Guard {
        Session& s;
        ~Guard() { s.state.BrowseWorker = false; }
    } guard{s};
    WindowOps& w = s.window;
    w.Enable(ctl::kFolderTreeView, false);
    w.Enable(ctl::kBack, false);
    w.Enable(ctl::kNext, false);
    w.Show(ctl::kFileSystemTreeView, false);
    w.Show(ctl::kFolderTreeView, true);
    s.state.WizardStep = kStepBrowse;
    w.ShowWaitDialog();
    // The lost-folder rows number their volumes from 1, while the volume table is indexed from 0:
    // for the third volume n is 3 and r is 2.
    const int n = s.state.SelectedFileSystem + 1;
    const int r = s.state.SelectedFileSystem;
    RecordTable& lost = s.tables.LostDirTable;
    RecordTable& entries = s.tables.FatEntryTable;
    RecordTable& fsTable = s.tables.FileSystemTable2;
    FsParams& v = s.state.VolumeParams;

    if (s.state.Selection.FileSystem == "exFAT") {
        const std::vector<ExfatVolumeState>& found = s.exfat.found;
        ResetFolderTree(s);
        s.tables.FatEntryTable.Clear();
        s.tables.FatEntryTable2.Clear();
        w.Show(ctl::kProgress, true);
        w.Show(ctl::kProgressCaption, true);
        StatusAndCaption(s, kPleaseWaitScan);
        if (r >= 0 && static_cast<std::size_t>(r) < found.size()) {
            // A copy, because the walk receives the whole session along with a pointer to this
            // state; the pointer stays valid whatever happens to the found list meanwhile.
            const ExfatVolumeState located = found[static_cast<std::size_t>(r)];
            WalkAndBuildExfat(s, located.volumeStart, &located, false);
        }
        TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
        if (root != kNoItem) w.SetItemText(TreeId::Folder, root, "Root");
    } else if (IsFat(s.state.Selection.FileSystem)) {
        int k = 0;
        for (int i = 0; i < lost.RowCount() && !s.StopRequested(); ++i) {
            const FatLostDirRow dir = FatLostDirRow::Read(lost, i);
            if (dir.fileSystem != n) continue;
            // k counts only the rows taken for this volume, so its folders lie without gaps from
            // row 0, in the order of LostDirTable.
            dir.Folder(k).Insert(entries, k);
            ++k;
        }
        FatVolumeRow volume = FatVolumeRow::Read(fsTable, r);
        v.Cluster0Start = volume.cluster0Start;
        v.FileSystem = volume.type;
        if (volume.firstFat == 0) {
            // Needs Cluster0Start and FileSystem, which is why they are set just above. It writes
            // its findings into the table row, so the row is read again; otherwise the zeros of
            // the old copy would overwrite the FAT positions below.
            FindFats(s, r);
            volume = FatVolumeRow::Read(fsTable, r);
        }
        const bool fat16 = v.FileSystem == "FAT16";
        v.firstFAT = volume.firstFat;
        v.ReserveSectors = volume.reserveSectors;
        v.RootSectors = volume.rootSectors;
        // 32 sectors of 512 bytes hold 512 entries of 32 bytes, the customary size of a FAT16 root
        // directory.
        if (v.RootSectors == 0 && fat16) v.RootSectors = 32;
        v.RootStart = volume.rootStart;
        if (v.RootStart == 0) v.RootStart = 2;
        v.secondFAT = volume.secondFat;
        v.SPC = volume.sectorsPerCluster;
        v.SPF = volume.sectorsPerFat;
        ReadFatAllocation(s);

        ResetFolderTree(s);
        w.Show(ctl::kProgress, true);
        w.Show(ctl::kProgressCaption, true);
        w.Show(ctl::kResultList, true);
        w.Enable(ctl::kResultList, false);
        StatusAndCaption(s, kSearchingLost);
        AdoptLostDirectories(s, entries, ctl::kProgress, 0);
        StatusAndCaption(s, kStoringDirectories);
        BuildFolderTree(s, entries, ctl::kProgress, FolderTreeVariant::Professional);
        TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
        if (root != kNoItem) w.SetItemText(TreeId::Folder, root, "Root");
    } else {
        RecordTable& ntfsRows = s.tables.NtfsEntryTable;
        // Which folder records are deleted, by the sector of the record.
        std::unordered_set<std::uint64_t> deletedFolders;
        for (int i = 0; i < ntfsRows.RowCount(); ++i) {
            const NtfsEntryRow entry = NtfsEntryRow::Read(ntfsRows, i);
            // The record's sector is the key shared by both tables; with it the loop below can
            // mark a lost folder as deleted.
            if (entry.IsFolder() && entry.deleted) deletedFolders.insert(entry.sector);
        }
        int k = 0;
        for (int i = 0; i < lost.RowCount() && !s.StopRequested(); ++i) {
            const NtfsLostFolderRow folder = NtfsLostFolderRow::Read(lost, i);
            if (static_cast<std::int32_t>(folder.fileSystem) != n) continue;
            EntryRow row = folder.Folder();
            if (deletedFolders.count(folder.sector)) row.deleted = "1";
            row.Insert(entries, k++);
        }
        const VolumeSummary volume = VolumeSummary::Read(fsTable, r);
        v.Cluster0Start = volume.cluster0Start;
        v.FileSystem = volume.type;
        v.SPC = volume.sectorsPerCluster;
        AdoptLostDirectories(s, entries, ctl::kProgress, 5);
        AdoptFolderCycles(entries, 5);
        ResetFolderTree(s);
        StatusAndCaption(s, kStoringDirectories);
        // FolderList may already hold nodes, so the count before the build marks where this
        // volume's folders begin.
        const std::size_t firstNode = s.fat.FolderList.Count();
        BuildFolderTree(s, entries, ctl::kProgress, FolderTreeVariant::Ntfs);
        // The folders the tree holds; a named file whose parent is none of
        // them hangs under "Lost", as a folder would.
        std::unordered_set<std::uint32_t> placed{5};
        for (std::size_t f = firstNode; f < s.fat.FolderList.Count(); ++f) placed.insert(s.fat.FolderList[f].self);
        const std::vector<NtfsVolumeRow> ranges = NtfsVolumeRows(fsTable);
        // The volume's files go to FatEntryTable2, where the file list reads
        // them; the other volumes' files stay for their own browse.
        RecordTable& files = s.tables.FatEntryTable2;
        files.Clear();
        // The loop has no step of its own: deleting row i moves the next row into its place, and
        // stepping on would skip it. Only rows that stay, the folders and the files of other
        // volumes, advance i.
        for (int i = 0; i < ntfsRows.RowCount();) {
            const NtfsEntryRow entry = NtfsEntryRow::Read(ntfsRows, i);
            if (entry.IsFolder() || VolumeOfSector(ranges, entry.sector) != r) {
                ++i;
                continue;
            }
            EntryRow file = entry.File();
            // Only named files are moved under the lost folder; one without a name keeps the
            // parent number of its record.
            if (!entry.name.empty() && !placed.count(entry.parent)) file.parent = Dec(LostFolderId);
            file.Append(files);
            ntfsRows.DeleteRow(i);
        }
        // The bitmap is read for this volume before its files are assessed, and the assessment
        // comes last because it needs FatEntryTable2 filled. The sector is 0 when no boot sector
        // names the volume.
        ReadNtfsAllocation(s, BitmapRecordSector(s, v.Cluster0Start));
        AssessNtfsFileRows(s);
    }

    SetFileListColumns(s);
    w.Enable(ctl::kFolderTreeView, true);
    w.Show(ctl::kFolderTreeView, true);
    // The browse page as the standard scan leaves it: no bar, the current folder.
    w.Show(ctl::kProgress, false);
    w.Show(ctl::kProgressCaption, false);
    w.Show(ctl::kCurrentFolderCaption, true);
    w.Show(ctl::kCurrentFolder, true);
    w.Enable(ctl::kBack, true);
    w.Enable(ctl::kNext, false);
    w.Enable(ctl::kResultList, true);
    // Cleared before the wait dialog closes, so that whatever runs once it is gone finds the
    // browse finished; the guard covers the exits before this point.
    s.state.BrowseWorker = false;
    Status(s, kToSaveItems);
    w.CloseWaitDialog();
    w.Show(ctl::kSave, true);
    w.Show(ctl::kSaveLog, true);
}

// Only raises the request; the tables are finished by the scan thread itself once its driver
// notices. If the scan has passed its final stage, nothing is raised and it runs to its end. With
// no scan running, no worker will restore the page, so Back is enabled here.
void StopSearching(Session& s) {
    WindowOps& w = s.window;
    w.Show(ctl::kStopSearching, false);
    Status(s, "Please wait..., This process will take a few minutes");
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(s.workerMutex);
        running = s.state.ScanWorker;
        if (running && s.scanStoppable) s.RequestStop();
    }
    if (!running) {
        w.Enable(ctl::kBack, true);
        w.Show(ctl::kProgress, false);
    }
}

// The flags are set before the thread exists, so a Stop pressed at once already finds a running
// scan, and a stop left from an earlier run cannot end this one. The session is captured by
// reference and must outlive the thread, which the caller owns and has to join.
std::thread StartScan(Session& session) {
    {
        std::lock_guard<std::mutex> lock(session.workerMutex);
        session.ClearStop();
        session.scanStoppable = true;
        session.state.ScanWorker = true;
    }
    return std::thread([&session] { RunScan(session); });
}

std::thread StartBrowse(Session& session) {
    // A request left over from a stopped scan would end the loops over the lost folders at their
    // first row and leave the tree without them.
    session.ClearStop();
    session.state.BrowseWorker = true;
    return std::thread([&session] { BrowseSetup(session); });
}

}  // namespace salvora
