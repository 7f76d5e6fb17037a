#include "scan/partition_page.h"

#include "base/text.h"
#include "disk/inventory_store.h"
#include "partition/fs_identify.h"
#include "partition/volume_params.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {
void ErrorBox(Session& session, const std::string& text) { session.window.MessageBox(text, kAppCaption, kErrorBox); }
}  // namespace

std::optional<std::int32_t> ReadSectorBox(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (digits == 0 || i != text.size()) return std::nullopt;
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::uint32_t DiskSectorsFromStore(const InventoryStore& store, int diskNumber) {
    std::string size = ReadRegistryText(store, inventory_keys::kSize, DiskValueName(diskNumber));
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(DecimalToInt64(size)) / 512);
}

bool NextOnPartitionPage(Session& session, const InventoryStore& store) {
    WindowOps& w = session.window;
    ScanState& st = session.state;
    PartitionSelection& sel = st.Selection;

    w.Show(ctl::kLoadLog, false);
    w.SetText(ctl::kStatusLine,
              "Please wait, revovery process is going on. You can stop this process by pressing Stop Search "
              "button at any moment but we recommended you that complete the whole process.");

    std::string type = w.GetText(ctl::kPartitionType);
    if (st.FloppySelected()) {
        sel.FileSystem = "FAT12";  // the floppy's one file system, whatever the box says
    } else if (type == "FAT16" || type == "FAT32" || type == "NTFS") {
        sel.FileSystem = type;
    } else if (type == "UNKNOWN") {
        ErrorBox(session, "Select partition type");
        return false;
    }  // no item chosen: the previous name stays

    auto start = ReadSectorBox(w.GetText(ctl::kStartSector));
    if (!start) {
        ErrorBox(session, "Start sector is not valid");
        return false;
    }
    std::int64_t startSector = *start;
    std::int32_t end = 0;
    if (st.SearchEntireDisk) {
        startSector = 0;
        end = static_cast<std::int32_t>(DiskSectorsFromStore(store, st.CurrentDisk));
    } else {
        auto typed = ReadSectorBox(w.GetText(ctl::kEndSector));
        if (!typed) {
            ErrorBox(session, "Ending sector is not valid");
            return false;
        }
        end = *typed;
    }
    if (end > 0) --end;  // the typed end is one past the range
    std::int64_t endSector = end;
    if (!(startSector < endSector)) {
        ErrorBox(session, "End sector should be bigger than start sector");
        return false;
    }
    if (st.SearchMode == kModeStandard && !st.FloppySelected()) {
        // A standard scan reads the volume by its own structures: one it
        // cannot read would only give an empty tree. The professional search
        // may still look for what the volume held before.
        const VolumeIdentity id = IdentifyVolume(session, static_cast<std::uint64_t>(startSector));
        if (id.kind != FsKind::Unknown && !id.Readable()) {
            ErrorBox(session, UnreadableVolumeText(id.Name()));
            return false;
        }
    }
    sel.StartSector = static_cast<std::uint64_t>(startSector);
    sel.EndSector = static_cast<std::uint64_t>(endSector);
    sel.ModeText = w.GetText(ctl::kModeText);
    sel.DiskNumber = st.CurrentDisk;

    RecordTable& list = session.tables.ResultList;
    list.Clear();
    const std::string range = Dec64(sel.StartSector) + " To " + Dec64(sel.EndSector);
    list.AppendRow("Disk Number                      " + std::to_string(st.CurrentDisk));
    list.AppendRow("Partition Number                 " + std::to_string(sel.PartitionIndex + 1));
    list.AppendRow("Partition Type                     " + sel.FileSystem);
    list.AppendRow("Search Range : " + range);
    list.AppendRow("Search Mode                     " + sel.ModeText);
    w.SetText(ctl::kAnalysisDisk, st.SelectedDiskLabel);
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
    }
    st.WizardStep = kStepAnalysis;
    return true;
}

}  // namespace salvora
