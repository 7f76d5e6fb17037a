/*
 * Drives the wizard from page to page, turning presses of buttons, radios and tree items into
 * changes of the session's ScanState, its record tables and the window's controls. WizardStep
 * decides which handler Next and Back run. The disk chosen first is kept as SelectedDiskLabel and
 * becomes CurrentDisk when the partition page is built; later steps rely on it. Long steps go
 * through RunStep, and threads started for scans and searches are handed to Adopt. Pages share
 * ResultList, so each page that fills it sets its columns and rows anew.
 */
#include "wizard/wizard.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "log/recovery_log.h"
#include "partition/file_system_items.h"
#include "partition/partition_search.h"
#include "partition/partition_table.h"
#include "raw/raw_scan.h"
#include "scan/disk_choice.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"
#include "wizard/window_template.h"

namespace salvora {

namespace {

constexpr const char* kDiskPageStatus =
    "Select disk which you want to recover then select search type (Standard or Professional) after that proceed "
    "with Next.";
constexpr const char* kPartitionPageStatus =
    "Select partition which you want to recover and then click Next button. If your partition is not in the list "
    "then click on Search More Partitions.";
constexpr const char* kRawPageStatus =
    "Tick the file types to look for, choose the whole disk or a sector range, and then click Start Recovery.";
constexpr const char* kVolumesStatus = "Press Next to show lost files and folder.";
constexpr const char* kBrowseStatus =
    "To save items, please select and press save button or right click on right hand pane.";
constexpr const char* kNotInstalled = "SalvoraDataRetriever is not installed properly,\nPlease run setup again.";
// Given for both the plain and the selected picture of a tree's root item.
constexpr int kRootImage = 2;

// Handlers loop over all three and tick the one whose id matches, which keeps the radios
// exclusive.
constexpr int kModeRadios[] = {ctl::kStandardSearch, ctl::kProfessionalSearch, ctl::kRawRecovery};
// The captions are in the list with their boxes, so ShowPartitionFields greys a box and its
// caption together.
constexpr int kPartitionFields[] = {ctl::kStartSector, ctl::kEndSector, ctl::kStartSectorCaption,
                                    ctl::kEndSectorCaption};
// The raw progress bar is left out on purpose: the page opens without it, and HidePartitionPage
// hides it by a call of its own.
constexpr int kRawPage[] = {ctl::kRawFileTypes,     ctl::kRawEntireDisk,          ctl::kRawSectorRange,
                            ctl::kRawStartSector,   ctl::kRawEndSector,           ctl::kRawStartSectorCaption,
                            ctl::kRawEndSectorCaption, ctl::kRawStartStop,        ctl::kRawRecoveredFiles,
                            ctl::kRawSearchStatus,  ctl::kRawAnyZip};
// Everything of the analysis page: the bar, its caption, the six value pairs, Stop Searching.
constexpr int kAnalysisPage[] = {ctl::kProgress, ctl::kProgressCaption, ctl::kStopSearching};

void Status(Session& s, const std::string& text) { s.window.SetText(ctl::kStatusLine, text); }

// TMPDIR when it is set and not empty, else /tmp. The result ends in a slash, so a file name can
// be appended directly: "/var/tmp" becomes "/var/tmp/". The text is never empty here, which back()
// requires.
std::string TempFolderPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Skips the four letters of "Disk" and reads the rest: "Disk2" gives 2. A label of four characters
// or fewer gives 0, so an unset label means disk 0 to the callers.
int DiskNumberOfLabel(const std::string& label) {
    return label.size() > 4 ? static_cast<int>(DecimalToInt32(label.substr(4))) : 0;
}

// The disk's size in sectors from the store, as a 64-bit decimal.
std::uint64_t StoreDiskSectors(WizardContext& z) {
    // The stored size is divided by the 512 bytes of a sector: 1000204886016 gives 1953525168. A
    // remainder smaller than a sector is dropped. CurrentDisk must be set before the call, because
    // it names the value that is read.
    const std::string size = ReadRegistryText(z.store, inventory_keys::kSize, DiskValueName(z.session.state.CurrentDisk));
    return static_cast<std::uint64_t>(DecimalToInt64(size)) / 512;
}

void ShowAll(WindowOps& w, std::initializer_list<int> ids, bool shown) {
    for (int id : ids) w.Show(id, shown);
}

// Clears away both faces of the partition step, the partition tree with its range boxes and the
// raw recovery page, so a caller need not know which was open. ResultList is not touched: the
// callers show or hide it as the next page needs.
void HidePartitionPage(WindowOps& w) {
    for (int id : kPartitionFields) w.Show(id, false);
    ShowAll(w,
            {ctl::kPartitionTreeView, ctl::kPartitionType, ctl::kPartitionTypeCaption, ctl::kSearchEntireDisk,
             ctl::kModeCaption, ctl::kModeText, ctl::kSearchPartitions, ctl::kStopSearchPartitions,
             ctl::kPartitionProgress, ctl::kPartitionProgressCaption, ctl::kLoadLog},
            false);
    for (int id : kRawPage) w.Show(id, false);
    // The line with the times needs no call here, since ShowProgressTimes shows and hides it with
    // its bar.
    w.Show(ctl::kRawProgress, false);
}

void HideAnalysisPage(WindowOps& w) {
    for (int id : kAnalysisPage) w.Show(id, false);
    // The analysis labels have consecutive ids, first and last included, so a label added to the
    // page must get an id inside this range.
    for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id) w.Show(id, false);
}

void HideBrowsePage(WindowOps& w) {
    ShowAll(w, {ctl::kFolderTreeView, ctl::kCurrentFolderCaption, ctl::kCurrentFolder, ctl::kSave, ctl::kSaveLog},
            false);
}

// The item of the partition-type box for a file-system name; empty keeps the selection.
std::string TypeBoxItem(const std::string& name, bool professional) {
    // Any other name, an empty one too, becomes "UNKNOWN" in a professional search, where the user
    // can pick the type. Otherwise the result is empty, and BuildPartitionPage then leaves the box
    // as it is.
    if (name == "FAT16" || name == "FAT32" || name == "NTFS" || name == "exFAT") return name;
    return professional ? "UNKNOWN" : std::string();
}

// Steps 1 to 6 of Next on the disk page: the partition page of the chosen disk.
// The partition page's range boxes and file system, and the whole-disk box;
// the boxes locked while the whole disk is chosen, when `locked`.
void ShowPartitionFields(WindowOps& w, bool professional, bool locked, bool entireDisk) {
    for (int id : kPartitionFields) {
        w.Show(id, true);
        // In a standard search the range is shown but cannot be edited. A professional search
        // opens it for typing, unless the whole disk is chosen and the range is fixed by that.
        w.Enable(id, professional && !locked);
    }
    w.Show(ctl::kPartitionType, professional);
    w.Show(ctl::kPartitionTypeCaption, professional);
    w.Enable(ctl::kPartitionType, professional);
    w.Show(ctl::kSearchEntireDisk, true);
    w.Enable(ctl::kSearchEntireDisk, true);
    w.SetChecked(ctl::kSearchEntireDisk, entireDisk);
}

// Opens the partition step for the disk in SelectedDiskLabel. It first settles the disk and its
// partition list, then fills the boxes and ResultList from the first partition, and last shows the
// controls, either the partition tree or the raw recovery page. Both faces end at kStepPartition
// and are told apart by SearchMode.
void BuildPartitionPage(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    const std::int16_t mode = st.SearchMode;
    const bool professional = mode == kModeProfessional;

    w.Show(ctl::kLoadLog, true);
    Status(s, mode == kModeRaw ? kRawPageStatus : kPartitionPageStatus);
    if (st.TempFolder.empty()) st.TempFolder = TempFolderPath();
    w.Show(ctl::kDiskTreeView, false);
    w.Show(ctl::kBack, true);
    w.Enable(ctl::kBack, true);
    w.Enable(ctl::kSearchPartitions, true);

    const int disk = DiskNumberOfLabel(st.SelectedDiskLabel);
    st.CurrentDisk = static_cast<std::uint16_t>(disk);
    // Cleared before the disk is chosen, so the selection at the end of this function cannot act
    // on an item left from another disk's tree.
    st.FirstPartitionItem = kNoItem;
    if (mode != kModeRaw) {
        ChooseDisk(s, z.store, disk);
        const TreeItem root = w.FirstChild(TreeId::Partition, kNoItem);
        if (root != kNoItem) w.Expand(TreeId::Partition, root);
        // The folder and file-system trees start over with the new disk. A standard search gets
        // its "Root" item at once; a professional one leaves the folder tree empty at this point.
        w.DeleteAllItems(TreeId::Folder);
        if (mode == kModeStandard) w.InsertItem(TreeId::Folder, kNoItem, "Root", kRootImage, kRootImage);
        w.DeleteAllItems(TreeId::FileSystem);
        w.InsertItem(TreeId::FileSystem, kNoItem, "File Systems", kRootImage, kRootImage);
    } else {
        // Raw recovery works without partitions. An empty list makes the lines below fall back to
        // an empty name and the range "0" to "0" instead of showing what an earlier visit found.
        st.Partitions[disk] = PartitionList{};
    }

    const PartitionList& parts = st.Partitions[disk];
    // A disk may have no partition at all, so the first entry is read only when the count allows
    // it.
    const std::string name0 = parts.count > 0 ? parts.names[0] : std::string();
    const std::string start0 = parts.count > 0 ? Dec64(parts.entries[0].start) : "0";
    const std::string end0 = parts.count > 0 ? Dec64(parts.entries[0].end) : "0";
    w.SetText(ctl::kStartSector, start0);
    w.SetText(ctl::kEndSector, end0);
    if (const std::string item = TypeBoxItem(name0, professional); !item.empty()) w.SetText(ctl::kPartitionType, item);
    if (mode == kModeStandard) w.SetText(ctl::kModeText, "Standard ");
    if (professional) w.SetText(ctl::kModeText, "Professional");

    RecordTable& list = s.tables.ResultList;
    list.SetColumns({"Details"});
    list.Clear();
    if (mode == kModeStandard) {
        list.AppendRow("Disk Number                      " + std::to_string(disk));
        list.AppendRow("Partition Number                 1");
        list.AppendRow("Partition Type                     " + name0);
        list.AppendRow("Search Mode                     Standard");
        list.AppendRow("Start Sector                        " + start0);
        list.AppendRow("End Sector                         " + end0);
    } else if (professional) {
        list.AppendRow("Partition Number : 1");
        list.AppendRow("Search Mode : Professional");
    }

    for (int id : kModeRadios) w.Show(id, false);
    if (mode == kModeRaw) {
        RecordTable& types = s.tables.FileTypeChecklist;
        FillFileTypeChecklist(s);
        // Ticks do not survive a new visit: the page opens with no file type chosen.
        for (int r = 0; r < types.RowCount(); ++r) types.SetRowChecked(r, false);
        s.tables.RecoveredFilesList.Clear();
        w.Show(ctl::kResultList, false);
        // Search and Load Log do not belong to raw recovery. Load Log was shown at the top of this
        // function, ahead of the split by mode, and is taken back here.
        w.Show(ctl::kSearchPartitions, false);
        w.Show(ctl::kLoadLog, false);
        for (int id : kRawPage) w.Show(id, true);
        // The page opens on the whole disk, and the flags say what the radio shows
        // (else Start would read the empty, disabled range boxes).
        w.SetChecked(ctl::kRawEntireDisk, true);
        w.SetChecked(ctl::kRawSectorRange, false);
        st.RawEntireDisk = true;
        st.RawRangeSelected = false;
        s.raw.Request.entireDisk = true;
        w.SetText(ctl::kRawStartStop, kRawStartCaption);
        w.Enable(ctl::kRawStartStop, true);
        for (int id : {ctl::kRawFileTypes, ctl::kRawEntireDisk, ctl::kRawSectorRange}) w.Enable(id, true);
        // The range boxes stay empty and locked while the whole disk is chosen; ChooseRawRange
        // fills and unlocks them.
        for (int id : {ctl::kRawStartSector, ctl::kRawEndSector}) {
            w.SetText(id, "");
            w.Enable(id, false);
        }
        w.SetText(ctl::kRawSearchStatus, "");
        // This choice is kept in the session, so unlike the file types it comes back as the user
        // left it.
        w.SetChecked(ctl::kRawAnyZip, s.raw.AnyZip.load());
        w.Enable(ctl::kRawAnyZip, true);
        // Start Recovery takes the place of Next on this page, and NextFromPartitionPage also
        // returns at once in raw mode.
        w.Enable(ctl::kNext, false);
    } else {
        w.Show(ctl::kPartitionTreeView, true);
        w.Enable(ctl::kPartitionTreeView, true);
        w.Show(ctl::kResultList, true);
        w.Show(ctl::kSearchPartitions, true);
        ShowPartitionFields(w, professional, false, st.SearchEntireDisk);
    }

    // Set after the tables and controls are filled, because ClickPartitionItem, LoadLogButton and
    // the partition search act only at this step.
    st.WizardStep = kStepPartition;
    if (st.FirstPartitionItem != kNoItem) w.SelectItem(TreeId::Partition, st.FirstPartitionItem);
}

// The volume lines of FileSystemTable2 row 0 on the analysis page.
void ShowFirstVolumeLines(Session& s) { ShowVolumeLines(s, 0); }

// Does nothing, and gives no message, unless one of the three modes and a disk are chosen and that
// disk is not the floppy.
void NextOnDiskPage(WizardContext& z) {
    ScanState& st = z.session.state;
    if (st.SearchMode != kModeStandard && st.SearchMode != kModeProfessional && st.SearchMode != kModeRaw) return;
    if (st.SelectedDiskLabel.empty() || st.FloppySelected()) return;
    // The partition tables are read: off the window's thread.
    z.workers.RunStep([&z] { BuildPartitionPage(z); });
}

// The page is read here, before the step begins, and the request is copied into the step, since
// the local optional is gone once this function returns. An empty request ends the press with the
// page unchanged.
void NextFromPartitionPage(WizardContext& z) {
    Session& s = z.session;
    if (s.state.SearchMode == kModeRaw) return;
    const std::optional<RangeRequest> request = ReadPartitionPage(s);
    if (!request) return;
    // The checks read the volume's boot record.
    z.workers.RunStep([&z, request = *request] {
        Session& s = z.session;
        WindowOps& w = s.window;
        // Checked before anything is hidden, so a refusal needs only the Load Log button and the
        // status text put back.
        if (!NextOnPartitionPage(s, z.store, request)) {
            // The page stays, and so do its words.
            w.Show(ctl::kLoadLog, true);
            Status(s, kPartitionPageStatus);
            return;
        }
        HidePartitionPage(w);
        w.Show(ctl::kResultList, false);
        for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id) w.Show(id, true);
        w.Show(ctl::kProgress, true);
        w.Show(ctl::kProgressCaption, true);
        // The bar, its caption and both counts are reset before StartScan. Done afterwards, these
        // lines could wipe out the first figures of the new scan.
        w.SetProgress(ctl::kProgress, 0);
        w.SetProgressText(ctl::kProgress, "");
        w.SetText(ctl::kProgressCaption, "");
        w.SetText(ctl::kDirectoriesCount, "0");
        w.SetText(ctl::kBootSectorsCount, "0");
        w.SetText(ctl::kDirectoriesCaption, "Directories Found");
        // A new scan has no log yet.
        s.state.RecoverySaved = false;
        z.workers.Adopt(StartScan(s));
    });
}

// Has a meaning only after a professional search that found at least one file system. While a scan
// or a browse preparation runs the press is ignored, so two of them cannot fill the same tables.
void NextOnAnalysis(WizardContext& z) {
    Session& s = z.session;
    if (s.state.SearchMode != kModeProfessional || s.state.FileSystemsFound == 0) return;
    if (s.state.ScanWorker || s.state.BrowseWorker) return;
    NextOnAnalysisPage(s);
    // The browse builds a new list of files, so an earlier save of the log no longer covers it and
    // leaving offers to save again.
    s.state.RecoverySaved = false;
    z.workers.Adopt(StartBrowse(s));
}

// The partition the partition page has chosen: the tree's selection, else the first.
int ChosenPartition(Session& s) {
    // Returns an index counted from 0. It is also 0 when the disk number is out of range, nothing
    // is selected or the selection is the disk's own item, even if the list is empty; the caller
    // still has to compare it with the count.
    const ScanState& st = s.state;
    if (st.CurrentDisk >= kMaxDisks) return 0;
    const PartitionList& parts = st.Partitions[st.CurrentDisk];
    const TreeItem selected = s.window.SelectedItem(TreeId::Partition);
    for (int i = 0; i < parts.count && i < kMaxPartitions; ++i)
        if (selected != kNoItem && parts.entries[i].item == selected) return i;
    return 0;
}

// The partition page as the user left it: its tree and its choice, the boxes
// as they were, and the detail lines of the chosen partition.
void ShowPartitionPageAgain(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    const bool professional = st.SearchMode == kModeProfessional;
    HideAnalysisPage(w);
    HideBrowsePage(w);
    w.Show(ctl::kFileSystemTreeView, false);
    w.Show(ctl::kPartitionTreeView, true);
    // With the whole disk chosen, the tree and the partition search stay locked, just as
    // ToggleSearchEntireDisk left them.
    w.Enable(ctl::kPartitionTreeView, !st.SearchEntireDisk);
    w.Show(ctl::kLoadLog, true);
    w.SetText(ctl::kCurrentFolder, "");

    const int disk = st.CurrentDisk;
    const int index = ChosenPartition(s);
    // An out-of-range disk number borrows list 0 so that the index stays inside the array, and the
    // test on the next line covers a list with no entries.
    const PartitionList& parts = st.Partitions[disk < kMaxDisks ? disk : 0];
    const std::string name = index < parts.count ? parts.names[static_cast<std::size_t>(index)] : std::string();
    RecordTable& list = s.tables.ResultList;
    list.SetColumns({"Details"});
    list.Clear();
    if (professional) {
        // The index counts from 0 and the text from 1, so the first partition reads as number 1.
        list.AppendRow("Partition Number : " + std::to_string(index + 1));
        list.AppendRow("Search Mode : Professional");
    } else {
        list.AppendRow("Disk Number                      " + std::to_string(disk));
        list.AppendRow("Partition Number                 " + std::to_string(index + 1));
        list.AppendRow("Partition Type                     " + name);
        list.AppendRow("Search Mode                     Standard");
        // Taken from the boxes and not from the partition's entry, so the line agrees with the
        // range the user sees on the page.
        list.AppendRow("Start Sector                        " + w.GetText(ctl::kStartSector));
        list.AppendRow("End Sector                         " + w.GetText(ctl::kEndSector));
    }
    w.Show(ctl::kResultList, true);
    w.Show(ctl::kSearchPartitions, true);
    w.Enable(ctl::kSearchPartitions, !st.SearchEntireDisk);
    ShowPartitionFields(w, professional, st.SearchEntireDisk, st.SearchEntireDisk);
    w.Show(ctl::kModeCaption, false);
    w.Show(ctl::kModeText, false);
    w.Show(ctl::kBack, true);
    w.Enable(ctl::kBack, true);
    w.Enable(ctl::kNext, true);
    st.WizardStep = kStepPartition;
    Status(s, kPartitionPageStatus);
}

// Undoes the partition step for both the partition and the raw recovery page, then rebuilds the
// disk page around CurrentDisk. The choice of the whole disk is dropped, because it belonged to
// the range boxes of the page being left.
void BackToDiskPage(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    HidePartitionPage(w);
    w.SetChecked(ctl::kRawSectorRange, false);
    for (int id : {ctl::kRawStartSector, ctl::kRawEndSector, ctl::kRawSearchStatus}) w.SetText(id, "");
    st.SearchEntireDisk = false;
    w.SetChecked(ctl::kSearchEntireDisk, false);
    // The remembered item goes together with the tree's items, since it would otherwise name one
    // that no longer exists.
    w.DeleteAllItems(TreeId::Partition);
    st.FirstPartitionItem = kNoItem;
    // The disk page as it was left: the disk chosen in its tree with its
    // details, the mode that was chosen, and Next.
    st.SelectedDiskLabel = "Disk" + std::to_string(st.CurrentDisk);
    RecordTable& list = s.tables.ResultList;
    list.SetColumns({"Disk Details"});
    ShowDiskDetails(s, z.store, st.CurrentDisk);
    w.Show(ctl::kResultList, true);
    const std::int16_t mode = st.SearchMode;
    const int chosen = mode == kModeStandard ? ctl::kStandardSearch
                       : mode == kModeRaw    ? ctl::kRawRecovery
                                             : ctl::kProfessionalSearch;
    // A mode that is neither standard nor raw is written back as professional, so the state agrees
    // with the radio ticked below.
    if (mode != kModeStandard && mode != kModeRaw) st.SearchMode = kModeProfessional;
    for (int id : kModeRadios) {
        w.Show(id, true);
        w.Enable(id, true);
        w.SetChecked(id, id == chosen);
    }
    w.Enable(ctl::kNext, true);
    w.Show(ctl::kDiskTreeView, true);
    // The disk page is the first one, so there is nothing to go back to.
    w.Show(ctl::kBack, false);
    st.WizardStep = kStepDisk;
    Status(s, kDiskPageStatus);
}

// Leaves the volumes page and throws away what the scan found. The tables, the item list, the tree
// and the remembered first item are emptied together, because FileSystemItems pairs each volume
// with its row by position and leftovers would mix with the next scan's volumes.
void BackToPartitionPage(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    Tables& t = s.tables;
    for (RecordTable* table : {&t.NtfsEntryTable, &t.MftRecordTable, &t.LostDirTable, &t.FileSystemTable,
                               &t.FatEntryTable, &t.FatEntryTable2, &t.FileSystemTable2})
        table->Clear();
    s.state.SelectedFileSystem = 0;
    s.state.FileSystemItems.clear();
    w.DeleteAllItems(TreeId::FileSystem);
    w.InsertItem(TreeId::FileSystem, kNoItem, "File Systems", kRootImage, kRootImage);
    s.fat.FirstFileSystemItem = kNoItem;
    ShowPartitionPageAgain(z);
}

// Leaves a standard search's file list. A standard search has no volumes page, so this goes
// straight to the partition page. The folder tree gets its "Root" item again, as
// BuildPartitionPage set it up for this mode.
void BackFromStandardBrowse(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    w.DeleteAllItems(TreeId::Folder);
    w.InsertItem(TreeId::Folder, kNoItem, "Root", kRootImage, kRootImage);
    s.fat.FolderList.Clear();
    s.tables.FatEntryTable.Clear();
    s.tables.FatEntryTable2.Clear();
    s.tables.ResultList.Clear();
    // The open folder was an item of the tree that has just been emptied.
    z.view.OpenFolderItem = kNoItem;
    // The run list describes the volume just left and must not carry over to the next one.
    if (s.state.VolumeParams.FileSystem == "NTFS") s.ntfs.mftRuns.Clear();
    ShowPartitionPageAgain(z);
}

// Returns to the volumes page without a new scan, so another volume can be browsed. The files the
// browse had taken are first written back as rows at the end of NtfsEntryTable; only then are the
// browse tables emptied.
void BackFromProfessionalBrowse(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    Status(s, kVolumesStatus);
    RecordTable& files = s.tables.FatEntryTable2;
    RecordTable& ntfs = s.tables.NtfsEntryTable;
    const int count = files.RowCount();
    w.Show(ctl::kProgress, true);
    w.Show(ctl::kProgressCaption, true);
    for (int k = 0; k < count; ++k) {
        // The file goes back to the sweep's records, as the browse took it.
        const EntryRow file = EntryRow::Read(files, k);
        NtfsEntryRow entry;
        entry.name = file.name;
        entry.sector = file.SectorValue();
        entry.self = file.SelfNumber();
        entry.parent = file.ParentNumber();
        entry.created = file.DateValue();
        entry.size = file.SizeValue();
        entry.deleted = file.IsDeleted();
        entry.type = "FILE";
        // Inserting at the row count appends, so the files return in their browse order after the
        // records already there.
        entry.Insert(ntfs, ntfs.RowCount());
        // The window shows the last figure on its timer: no call waits for it.
        const int remaining = static_cast<int>(std::int64_t(count - k - 1) * 100 / count);
        // With 200 files and k at 49, the caption reads "Removed 50 / 200" and the bar (200 - 50)
        // * 100 / 200 = 75 % Remaining. The product is made in 64 bits so that a long list cannot
        // overflow it, and the loop never runs with a count of zero.
        w.SetText(ctl::kProgressCaption, "Removed " + std::to_string(k + 1) + " / " + std::to_string(count));
        w.SetProgressText(ctl::kProgress, std::to_string(remaining) + " % Remaining");
    }
    // Emptied only now, since the loop above still read its files from FatEntryTable2.
    s.fat.FolderList.Clear();
    s.tables.FatEntryTable.Clear();
    files.Clear();
    w.DeleteAllItems(TreeId::Folder);
    HideBrowsePage(w);
    w.Show(ctl::kProgress, false);
    w.Show(ctl::kProgressCaption, false);
    w.Show(ctl::kFileSystemTreeView, true);
    RecordTable& list = s.tables.ResultList;
    list.SetColumns({" Partition Details "});
    list.Clear();
    // The selected volume is found by its position in FileSystemItems. With the tree's root or
    // nothing selected the search fails and the first volume is used; the end of the list must not
    // be turned into a row number.
    const auto at = std::find(s.state.FileSystemItems.begin(), s.state.FileSystemItems.end(),
                              s.window.SelectedItem(TreeId::FileSystem));
    const int chosen = at == s.state.FileSystemItems.end() ? 0 : static_cast<int>(at - s.state.FileSystemItems.begin());
    if (chosen < s.tables.FileSystemTable2.RowCount()) ShowVolumeLines(s, chosen);
    else ShowFirstVolumeLines(s);
    w.Show(ctl::kResultList, true);
    // The lines shown are the first volume's in this case, so the selection is moved to match
    // them.
    if (at == s.state.FileSystemItems.end() && s.fat.FirstFileSystemItem != kNoItem)
        w.SelectItem(TreeId::FileSystem, s.fat.FirstFileSystemItem);
    w.Enable(ctl::kNext, s.state.FileSystemsFound != 0);
    z.view.OpenFolderItem = kNoItem;
    s.state.WizardStep = kStepAnalysis;
    if (s.state.VolumeParams.FileSystem == "NTFS") s.ntfs.mftRuns.Clear();
}

}  // namespace

// ---- opening ------------------------------------------------------------------

DiskListingResult OpenMainWindow(WizardContext& z, const OpeningOptions& options) {
    Session& s = z.session;
    WindowOps& w = s.window;
    s.state.InstallDir = ReadRegistryText(z.store, inventory_keys::kInstall, inventory_keys::kInstallDirValue);
    if (s.state.InstallDir.empty()) w.MessageBox(kNotInstalled, kAppCaption, kErrorBox);

    s.tables.ResultList.SetColumns({"Disk Details"});
    s.tables.FileTypeChecklist.SetColumns({"File Types"});
    FillFileTypeChecklist(s);
    s.tables.RecoveredFilesList.SetColumns({" Files Recovered"});

    // ClickDiskItem accepts clicks at this step but does not record the disk in SelectedDiskLabel,
    // so showing a disk during startup does not count as the user's choice.
    s.state.WizardStep = kStepStartup;
    DiskListingOptions listing;
    listing.imageFiles = options.imageFiles;
    listing.toolPath = options.toolPath;
    DiskListingResult result = ListDisks(s, z.store, listing);

    for (int id : {ctl::kSave, ctl::kSaveLog, ctl::kLoadLog}) w.Show(id, false);
    s.state.TempFolder = TempFolderPath();
    Status(s, kDiskPageStatus);
    return result;
}

// Tries each disk number by opening its device for reading and closing it at once; nothing is
// read. Numbers without a path, paths that have vanished and image files, which are not block
// devices, are passed over.
std::vector<RefusedDevice> UnreadableDevices(Session& session, bool withRights) {
    std::vector<RefusedDevice> refused;
    for (int n = 0; n < kMaxDisks; ++n) {
        const std::string path = session.disk.PathOfDisk(n);
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        // Copied at once, because a later call may overwrite errno. In the test below, FirstDenial
        // is asked only for a rights error and only when withRights is set, so a call without that
        // flag does not use up the first report of a path.
        const int error = errno;
        // A lack of rights is told here, and the reads that fail later do not tell it again.
        if (IsRightsError(error) && (!withRights || !session.disk.FirstDenial(path))) continue;
        refused.push_back({path, error});
    }
    return refused;
}

// Devices refused for lack of rights share one sentence with one piece of advice, as in "/dev/sda,
// /dev/sdb". Every other error gets its own line with the system's reason. A blank line parts the
// two groups, and an empty list gives an empty text.
std::string UnreadableDevicesText(const std::vector<RefusedDevice>& devices) {
    std::string rights, others;
    for (const RefusedDevice& d : devices) {
        if (IsRightsError(d.error)) rights += (rights.empty() ? "" : ", ") + d.path;
        else others += (others.empty() ? "" : "\n") + std::string("Cannot read ") + d.path + ": " +
                       std::strerror(d.error) + ".";
    }
    std::string text;
    if (!rights.empty())
        text = "Cannot read " + rights +
               ": permission denied.\nReading a disk needs the rights to open it: run the program as root (with "
               "sudo), or add your user to the \"disk\" group (sudo usermod -aG disk $USER) and log in again. Disk "
               "image files can be read without them.";
    if (!others.empty()) text += (text.empty() ? "" : "\n\n") + others;
    return text;
}

// Without a reason the sentence simply ends after the path.
std::string RefusedImageText(const std::string& path, const std::string& refusal) {
    return "Cannot read the disk image " + path + (refusal.empty() ? std::string(".") : ":\n" + refusal + ".");
}

// ---- the pages ----------------------------------------------------------------

void Next(WizardContext& z) {
    switch (z.session.state.WizardStep) {
        case kStepDisk: NextOnDiskPage(z); break;
        case kStepPartition: NextFromPartitionPage(z); break;
        case kStepAnalysis: NextOnAnalysis(z); break;
        default: break;  // the browse page has nothing after it
    }
}

void Back(WizardContext& z) {
    ScanState& st = z.session.state;
    // These workers use the tables and trees that Back empties, so the press is ignored until they
    // have ended.
    if (st.ScanWorker || st.BrowseWorker || st.PartitionSearchWorker || st.RawRecoveryWorker) return;
    // Every Back empties tables that may hold millions of rows.
    switch (st.WizardStep) {
        case kStepPartition: z.workers.RunStep([&z] { BackToDiskPage(z); }); break;
        case kStepAnalysis: z.workers.RunStep([&z] { BackToPartitionPage(z); }); break;
        case kStepBrowse:
            // A professional search passed through the volumes page and returns to it; the other
            // modes return to the partition page.
            if (st.SearchMode == kModeProfessional) z.workers.RunStep([&z] { BackFromProfessionalBrowse(z); });
            else z.workers.RunStep([&z] { BackFromStandardBrowse(z); });
            break;
        default: break;
    }
}

// Works on the disk page only. An id that is not one of the three radios changes nothing, neither
// the mode nor the ticks.
void ChooseSearchMode(WizardContext& z, int radioId) {
    Session& s = z.session;
    WindowOps& w = s.window;
    if (s.state.WizardStep != kStepDisk) return;
    std::int16_t mode = kModeNone;
    if (radioId == ctl::kStandardSearch) mode = kModeStandard;
    if (radioId == ctl::kProfessionalSearch) mode = kModeProfessional;
    if (radioId == ctl::kRawRecovery) mode = kModeRaw;
    if (mode == kModeNone) return;
    s.state.SearchMode = mode;
    for (int id : kModeRadios) w.SetChecked(id, id == radioId);
    w.Enable(ctl::kNext, true);
}

// Ticking sets the range to the whole disk, from 0 to its sector count, and locks the boxes, the
// tree and the partition search, which would otherwise alter that range. Unticking unlocks them
// and brings back a partition's details.
void ToggleSearchEntireDisk(WizardContext& z, bool checked) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    if (checked) {
        w.Enable(ctl::kSearchPartitions, false);
        w.Enable(ctl::kPartitionTreeView, false);
        w.SetText(ctl::kStartSector, "0");
        w.SetText(ctl::kEndSector, Dec64(StoreDiskSectors(z)));
        w.Enable(ctl::kStartSector, false);
        w.Enable(ctl::kEndSector, false);
    } else {
        for (int id : {ctl::kSearchPartitions, ctl::kPartitionTreeView, ctl::kStartSector, ctl::kEndSector,
                       ctl::kPartitionType})
            w.Enable(id, true);
        const PartitionList& parts = st.Partitions[st.CurrentDisk];
        // The first partition comes back, whichever was chosen before the box was ticked, and the
        // tree's selection is moved to it so that both agree.
        ShowPartitionDetails(s, parts.count > 0 ? parts.names[0] : std::string(), 0, st.CurrentDisk);
        if (st.WizardStep == kStepPartition && st.FirstPartitionItem != kNoItem)
            w.SelectItem(TreeId::Partition, st.FirstPartitionItem);
    }
    st.SearchEntireDisk = checked;
    w.SetChecked(ctl::kSearchEntireDisk, checked);
}

// Three flags record this choice: RawEntireDisk, RawRangeSelected and the request's entireDisk.
// They must change together, because TakeRawRequest decides by RawRangeSelected whether the boxes
// are read.
void ChooseRawRange(WizardContext& z, int radioId) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    if (radioId == ctl::kRawEntireDisk) {
        for (int id : {ctl::kRawStartSector, ctl::kRawEndSector}) {
            w.Enable(id, false);
            w.SetText(id, "");
        }
        st.RawEntireDisk = true;
        st.RawRangeSelected = false;
        s.raw.Request.entireDisk = true;
    } else if (radioId == ctl::kRawSectorRange) {
        for (int id : {ctl::kRawStartSector, ctl::kRawEndSector, ctl::kRawStartSectorCaption,
                       ctl::kRawEndSectorCaption})
            w.Enable(id, true);
        // A selected floppy counts as 2880 sectors, which is 1474560 bytes at 512 each; for other
        // disks the store gives the size. The number also becomes the end offered in the box.
        const std::uint64_t sectors = st.FloppySelected() ? 2880 : StoreDiskSectors(z);
        w.SetText(ctl::kRawStartSector, "0");
        w.SetText(ctl::kRawEndSector, Dec64(sectors));
        s.raw.DiskSectors = sectors;
        s.raw.Request.entireDisk = false;
        st.RawEntireDisk = false;
        st.RawRangeSelected = true;
    } else {
        // Leaves before the radios are touched, so an unknown id cannot clear both ticks.
        return;
    }
    w.SetChecked(ctl::kRawEntireDisk, radioId == ctl::kRawEntireDisk);
    w.SetChecked(ctl::kRawSectorRange, radioId == ctl::kRawSectorRange);
}

// Shows the clicked disk and makes the page ready for Next. The order matters: the label is stored
// first, and the disk number, the floppy test and the model lookup that follow work from the state
// it leaves.
void ClickDiskItem(WizardContext& z, TreeItem item) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    if (st.WizardStep != kStepDisk && st.WizardStep != kStepStartup) return;
    const std::string text = item == kNoItem ? std::string() : w.GetItemText(TreeId::Disk, item);
    // A press beside the items, or on one without text, falls back to the tree's first item.
    if (text.empty()) {
        w.SelectItem(TreeId::Disk, w.FirstChild(TreeId::Disk, kNoItem));
        return;
    }
    // The disk is the item's, whatever its text says: the text is for the user.
    const int clicked = DiskOfItem(st, item);
    // An item that stands for no disk is selected in the tree but changes no details and no stored
    // choice.
    if (clicked < 0) {
        w.SelectItem(TreeId::Disk, item);
        return;
    }
    if (st.WizardStep == kStepDisk) st.SelectedDiskLabel = DiskValueName(clicked);
    w.SelectItem(TreeId::Disk, item);
    const int disk = DiskNumberOfLabel(st.SelectedDiskLabel);
    if (!st.FloppySelected()) {
        ShowDiskDetails(s, z.store, disk);
        // Every click on a disk other than the floppy returns the mode to professional, even if
        // another radio was ticked before.
        st.SearchMode = kModeProfessional;
        for (int id : kModeRadios) {
            w.Show(id, true);
            w.Enable(id, true);
            w.SetChecked(id, id == ctl::kProfessionalSearch);
        }
        w.Enable(ctl::kNext, true);
    } else {
        s.tables.ResultList.Clear();
    }
    st.DiskModel = ReadRegistryText(z.store, inventory_keys::kModel, DiskValueName(disk));
}

// Finds the partition behind the item and shows its details. The selection moves only after a
// match, so a press on the disk's own item, or during a partition search, leaves both the tree and
// the boxes as they were.
void ClickPartitionItem(WizardContext& z, TreeItem item) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    if (st.WizardStep != kStepPartition) return;
    if (item == kNoItem) {
        w.SelectItem(TreeId::Partition, w.FirstChild(TreeId::Partition, kNoItem));
        return;
    }
    const std::string text = w.GetItemText(TreeId::Partition, item);
    if (text.empty() || StartsWith(text, "Disk") || st.PartitionSearchWorker) return;
    // The disk comes from the text of the parent item, such as "Disk1", and is checked against the
    // table's size before it is used as an index.
    const int disk = DiskNumberOfLabel(w.GetItemText(TreeId::Partition, w.Parent(TreeId::Partition, item)));
    if (disk < 0 || disk >= kMaxDisks) return;
    const PartitionList& parts = st.Partitions[disk];
    for (int i = 0; i < parts.count && i < kMaxPartitions; ++i) {
        // Matched by the tree item and not by its text, since two partitions may well have the
        // same name.
        if (parts.entries[i].item != item) continue;
        w.SelectItem(TreeId::Partition, item);
        ShowPartitionDetails(s, parts.names[i], i, disk);
        return;
    }
}

void ClickFileSystemItem(WizardContext& z, TreeItem item) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ScanState& st = s.state;
    if (st.WizardStep != kStepAnalysis) return;
    if (item == kNoItem) {
        w.SelectItem(TreeId::FileSystem, w.FirstChild(TreeId::FileSystem, kNoItem));
        return;
    }
    w.SelectItem(TreeId::FileSystem, item);
    // The item can be selected during a scan or a browse preparation, but the volume's lines wait
    // until the worker has ended.
    if (st.ScanWorker || st.BrowseWorker) return;
    // The volume is the item's place among the volumes' items, whatever its text says.
    const auto at = std::find(st.FileSystemItems.begin(), st.FileSystemItems.end(), item);
    if (at == st.FileSystemItems.end()) return;
    // Counted from 1 here while table rows count from 0: the third item has n = 3 and shows row 2.
    // An item without a row in the table yet is ignored.
    const int n = static_cast<int>(at - st.FileSystemItems.begin()) + 1;
    RecordTable& volumes = s.tables.FileSystemTable2;
    if (n < 1 || n > volumes.RowCount()) return;
    s.tables.ResultList.Clear();
    ShowVolumeLines(s, n - 1);
}

// Meant to be called again and again with the current time. Each clock is told whether its bar is
// visible and how far it stands, also while hidden, and gives back the text for the line below the
// bar.
void ShowProgressTimes(WizardContext& z, std::int64_t nowMs) {
    WindowOps& w = z.session.window;
    const struct {
        int bar;
        int times;
        // A reference, so that Observe works on the clock kept in the context; a copy would forget
        // everything between two calls.
        ProgressClock& clock;
    } bars[] = {{ctl::kProgress, ctl::kProgressTimes, z.clocks.analysis},
                {ctl::kRawProgress, ctl::kRawProgressTimes, z.clocks.raw}};
    for (const auto& b : bars) {
        const bool shown = w.IsControlShown(b.bar);
        const std::string text = b.clock.Observe(shown, w.GetProgress(b.bar), nowMs);
        // Text and visibility are written only when they differ, which spares the window needless
        // updates on calls that change nothing.
        if (w.GetText(b.times) != text) w.SetText(b.times, text);
        if (w.IsControlShown(b.times) != shown) w.Show(b.times, shown);
    }
}

// ---- buttons that start or stop workers ----------------------------------------

void StopSearchingCommand(WizardContext& z) { StopSearching(z.session); }

void SearchMorePartitionsCommand(WizardContext& z) {
    if (z.session.state.WizardStep != kStepPartition) return;
    z.workers.Adopt(SearchMorePartitions(z.session, z.store));
}

void StopSearchPartitionsCommand(WizardContext& z) { StopSearchPartitions(z.session); }

// Loads a log only from the partition page of a standard or professional search. The loading runs
// on its own thread, which also sets the controls at the end, so the session it refers to must
// outlive that thread.
void LoadLogButton(WizardContext& z) {
    Session& s = z.session;
    if (s.state.SearchMode == kModeRaw || s.state.WizardStep != kStepPartition) {
        z.workers.Adopt(LoadLogCommand(s));  // refuses with its message, or does nothing
        return;
    }
    PrepareLogLoad(s);
    s.window.Show(ctl::kPartitionTreeView, false);
    z.workers.Adopt(std::thread([&s] {
        const bool loaded = LoadRecoveryLog(s) != 0;
        WindowOps& w = s.window;
        // Success needs both a loaded log and the browse step; in any other case the partition
        // page is put back.
        if (loaded && s.state.WizardStep == kStepBrowse) {
            // What was loaded is a log already: leaving does not offer to save it again.
            s.state.RecoverySaved = true;
            // One loop does both jobs: the comparison is true for the result list alone, so that
            // is shown and the partition page's controls are hidden.
            for (int id : {ctl::kSearchEntireDisk, ctl::kStartSectorCaption, ctl::kEndSectorCaption,
                           ctl::kPartitionTypeCaption, ctl::kResultList})
                w.Show(id, id == ctl::kResultList);
            Status(s, kBrowseStatus);
        } else {
            // Back on the partition page: its tree, not the disk page's.
            w.Show(ctl::kDiskTreeView, false);
            w.Show(ctl::kPartitionTreeView, true);
            w.Show(ctl::kLoadLog, true);
            Status(s, kPartitionPageStatus);
        }
    }));
}

void SaveLogButton(WizardContext& z) {
    // The log is written from every row of the tables.
    z.workers.RunStep([&z] { SaveLogCommand(z.session); });
}

void ToggleRawAnyZip(WizardContext& z, bool checked) {
    // Kept in the session, from which BuildPartitionPage ticks the box again at the next visit.
    z.session.raw.AnyZip = checked;
    z.session.window.SetChecked(ctl::kRawAnyZip, checked);
}

namespace {

// A sector box: blanks, an optional sign, digits, blanks; read in 64 bits.
bool ReadSectorBox(WindowOps& w, int id, std::int64_t& value) {
    const std::string text = w.GetText(id);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // The sign is stepped over in the same expression that reads it, so the digits begin at i
    // whichever sign was there.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t digits = i;
    std::uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + std::uint64_t(text[i] - '0');
        if (v > std::uint64_t(INT64_MAX)) return false;
    }
    // No digit was read: an empty box, blanks alone or a lone sign is refused.
    if (i == digits) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    // Only blanks may follow the number, so "12a" and "12 3" are refused and not cut down to 12.
    if (i != text.size()) return false;
    value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

}  // namespace

// Turns the page's choices into the session's raw request. For the whole disk the boxes are not
// read. For a range both must hold a number that is not negative; the first bad one is reported
// and the answer is false, which keeps RawStartStopButton from starting a run.
bool TakeRawRequest(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    RawRequest& req = s.raw.Request;
    req.types = CheckedRawTypes(s);
    req.entireDisk = !s.state.RawRangeSelected;
    if (req.entireDisk) return true;
    std::int64_t start = 0, end = 0;
    if (!ReadSectorBox(w, ctl::kRawEndSector, end) || end < 0) {
        w.MessageBox("Invalid End Sector", kAppCaption, kErrorBox);
        // Only the end has a natural value to offer, the disk's sector count; a bad start is left
        // in its box for the user to correct.
        w.SetText(ctl::kRawEndSector, Dec64(RawDiskSectors(s)));
        return false;
    }
    if (!ReadSectorBox(w, ctl::kRawStartSector, start) || start < 0) {
        w.MessageBox("Invalid Start Sector", kAppCaption, kErrorBox);
        return false;
    }
    // Negative values were refused above, so the conversion to unsigned keeps the numbers. Start
    // and end are stored only once both boxes have passed.
    req.start = static_cast<std::uint64_t>(start);
    req.end = static_cast<std::uint64_t>(end);
    return true;
}

void RawStartStopButton(WizardContext& z) {
    if (z.session.state.SearchMode != kModeRaw) return;
    // A click while a run goes on stops it; otherwise the page's choices
    // become the run's request.
    if (!RawScanRunning(z.session) && !TakeRawRequest(z)) return;
    // The same command serves both presses, so the request has to be complete before this call
    // when no run is going on.
    RawRecoveryCommand(z.session);
}

}  // namespace salvora
