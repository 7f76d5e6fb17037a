#include "scan/partition_page.h"

#include "base/text.h"
#include "disk/inventory_store.h"
#include "disk/sector_reader.h"
#include "partition/fs_identify.h"
#include "partition/volume_params.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {
void ErrorBox(Session& session, const std::string& text) { session.window.MessageBox(text, kAppCaption, kErrorBox); }
}  // namespace

std::optional<std::uint64_t> ReadSectorBox(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (digits == 0 || i != text.size()) return std::nullopt;
    return value;
}

std::string ClippedRangeText(std::uint64_t lastSector) {
    return "The partition runs past the end of the disk; searching up to sector " + Dec64(lastSector);
}

std::string PastEndText(std::uint64_t startSector, std::uint64_t diskSectors) {
    return "Start sector " + Dec64(startSector) + " is past the end of the disk (" + Dec64(diskSectors) +
           " sectors)";
}

std::uint64_t DiskSectorsFromStore(const InventoryStore& store, int diskNumber) {
    std::string size = ReadRegistryText(store, inventory_keys::kSize, DiskValueName(diskNumber));
    return DecimalToUInt64(size) / 512;
}

std::string WholeDiskFileSystem(Session& session) {
    const ScanState& st = session.state;
    const VolumeIdentity id = IdentifyVolume(session, 0);
    if (id.Readable()) return id.Name();
    if (st.CurrentDisk < kMaxDisks) {
        const PartitionList& parts = st.Partitions[st.CurrentDisk];
        for (int i = 0; i < parts.count && i < kMaxPartitions; ++i)
            if (IsReadableName(parts.names[i])) return parts.names[i];
    }
    return {};
}

std::optional<RangeRequest> ReadPartitionPage(Session& session) {
    WindowOps& w = session.window;
    RangeRequest r;
    r.fileSystem = w.GetText(ctl::kPartitionType);
    r.entireDisk = session.state.SearchEntireDisk;
    r.modeText = w.GetText(ctl::kModeText);
    if (r.entireDisk) return r;
    const auto start = ReadSectorBox(w.GetText(ctl::kStartSector));
    if (!start) {
        ErrorBox(session, "Start sector is not valid");
        return std::nullopt;
    }
    const auto end = ReadSectorBox(w.GetText(ctl::kEndSector));
    if (!end) {
        ErrorBox(session, "Ending sector is not valid");
        return std::nullopt;
    }
    r.start = *start;
    r.end = *end;
    return r;
}

bool NextOnPartitionPage(Session& session, const InventoryStore& store) {
    const std::optional<RangeRequest> request = ReadPartitionPage(session);
    return request && NextOnPartitionPage(session, store, *request);
}

bool NextOnPartitionPage(Session& session, const InventoryStore& store, const RangeRequest& request) {
    WindowOps& w = session.window;
    ScanState& st = session.state;
    PartitionSelection& sel = st.Selection;

    w.Show(ctl::kLoadLog, false);
    w.SetText(ctl::kStatusLine,
              "Please wait, recovery process is going on. You can stop this process by pressing Stop Search "
              "button at any moment but we recommend that you complete the whole process.");

    std::string type = request.fileSystem;
    if (request.entireDisk && !IsReadableName(type)) {
        const std::string found = WholeDiskFileSystem(session);
        if (!found.empty()) type = found;
    }
    if (st.FloppySelected()) {
        sel.FileSystem = "FAT12";  // the floppy's one file system, whatever the box says
    } else if (IsReadableName(type)) {
        sel.FileSystem = type;
    } else if (type == "UNKNOWN") {
        ErrorBox(session, "Select partition type");
        return false;
    }  // no item chosen: the previous name stays

    // The disk's own size first; the store's for a disk that cannot be sized.
    std::uint64_t diskSectors = CurrentDiskSectors(session);
    std::uint64_t startSector = request.start;
    std::uint64_t end = request.end;  // one past the range
    if (request.entireDisk) {
        startSector = 0;
        end = diskSectors != 0 ? diskSectors : DiskSectorsFromStore(store, st.CurrentDisk);
    }
    if (end > 0) --end;
    const std::uint64_t endSector = end;
    if (!(startSector < endSector)) {
        ErrorBox(session, "End sector should be bigger than start sector");
        return false;
    }
    // A partition entry, a typed range or the store's size may say more than
    // the disk holds: beyond its end every read is zeros, so the search stops
    // at the last sector, and says so once.
    std::uint64_t lastSector = endSector;
    if (diskSectors > 0) {
        if (startSector >= diskSectors) {
            ErrorBox(session, PastEndText(startSector, diskSectors));
            return false;
        }
        if (endSector >= diskSectors) {
            lastSector = diskSectors - 1;
            w.MessageBox(ClippedRangeText(lastSector), kAppCaption, kMbOk | kMbIconInformation);
        }
    }
    if (st.SearchMode == kModeStandard && !st.FloppySelected()) {
        // A standard scan reads the volume by its own structures: one it
        // cannot read would only give an empty tree. The professional search
        // may still look for what the volume held before.
        const VolumeIdentity id = IdentifyVolume(session, startSector);
        if (id.kind != FsKind::Unknown && !id.Readable()) {
            ErrorBox(session, UnreadableVolumeText(id.Name()));
            return false;
        }
        // exFAT shares its partition type code with NTFS, so the type box may
        // say NTFS: its boot sector says what it is.
        if (id.kind == FsKind::ExFat) sel.FileSystem = "exFAT";
    }
    sel.StartSector = startSector;
    sel.EndSector = lastSector;
    st.VolumePastRange = 0;
    sel.ModeText = request.modeText;
    sel.DiskNumber = st.CurrentDisk;

    RecordTable& list = session.tables.ResultList;
    list.Clear();
    const std::string range = Dec64(sel.StartSector) + " To " + Dec64(sel.EndSector);
    list.AppendRow("Disk Number                      " + std::to_string(st.CurrentDisk));
    list.AppendRow("Partition Number                 " + std::to_string(sel.PartitionIndex + 1));
    list.AppendRow("Partition Type                     " + sel.FileSystem);
    list.AppendRow("Search Range : " + range);
    list.AppendRow("Search Mode                     " + sel.ModeText);
    // The disk as the disk tree names it; the floppy by its own label.
    const TreeItem diskItem = st.CurrentDisk < kMaxDisks ? st.DiskItems[st.CurrentDisk] : kNoItem;
    const std::string diskName = diskItem != kNoItem && !st.FloppySelected() ? w.GetItemText(TreeId::Disk, diskItem) : "";
    w.SetText(ctl::kAnalysisDisk, diskName.empty() ? st.SelectedDiskLabel : diskName);
    w.SetText(ctl::kAnalysisRange, range);
    w.SetText(ctl::kAnalysisFileSystem, sel.FileSystem);
    w.SetText(ctl::kAnalysisMode, sel.ModeText);

    if (st.SearchMode == kModeStandard) {
        if (sel.FileSystem == "FAT16" || sel.FileSystem == "FAT32") {
            st.BootRecordValid = ValidateVolume(session);
        } else if (sel.FileSystem == "NTFS") {
            // Kept for the scan, which then knows it walked no valid MFT.
            st.BootRecordValid = ValidateVolume(session);
            if (!st.BootRecordValid)
                w.MessageBox("Recovery is not possible in Standard Search use Professional Search", "", kMbOk);
        }
        if (st.BootRecordValid && st.VolumePastRange != 0) {
            const std::string cut = "The " + sel.FileSystem + " volume is " + Dec64(st.VolumePastRange) +
                                    " sectors longer than its partition, which ends at sector " +
                                    Dec64(sel.EndSector) +
                                    ". The search keeps within the partition: folders past its end are not "
                                    "listed, and files there are saved short.";
            list.AppendRow("Volume cut short: " + Dec64(st.VolumePastRange) + " sectors past the partition");
            w.MessageBox(cut, kAppCaption, kMbIconInformation);
        }
    }
    st.WizardStep = kStepAnalysis;
    return true;
}

}  // namespace salvora
