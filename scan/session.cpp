/*
 * Sets the column headings of the session's tables and answers small lookups over its state: the
 * floppy test, a number typed in a window control, a table by id and the current disk's device
 * name. Tables are handed out by reference, so callers asking for the same id work on the same
 * rows.
 */
#include "scan/session.h"

#include "scan/text.h"

namespace salvora {

bool ScanState::FloppySelected() const {
    // Only the last six characters count, case included, so 1.44" Floppy matches; a shorter label
    // is compared whole.
    std::string_view label = SelectedDiskLabel;
    if (label.size() > 6) label = label.substr(label.size() - 6);
    return label == "Floppy";
}

std::uint32_t WindowOps::GetNumber(int id, bool* ok) {
    std::string text = GetText(id);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool digits = i < text.size() && text[i] >= '0' && text[i] <= '9';
    // Blank text, "abc" or "-5" gives 0 with ok false, which tells a missing number from a typed
    // one. ok may be null.
    if (ok) *ok = digits;
    return digits ? DecimalToUInt32(text) : 0;
}

// Each numbered twin has the same columns in the same order as its first table; change both lists
// together.
Tables::Tables()
    : FatEntryTable({"Name", "sector", "self", "parent", "date", "time", "size", "attr", "sysID", "Type", "Deleted"}),
      FatEntryTable2({"Name", "sector", "self", "parent", "date", "time", "size", "attr", "sysID", "Type", "Deleted"}),
      LostDirTable({"Sector", "Self Cluster", "Parent Cluster", "File System", "Date", "Time", "First Run"}),
      FileSystemTable({"Sector", "SPF", "SPC", "Root Sectors", "Root Start", "Reserve Sectors", "Cluster0Start",
                       "firstFAT", "secondFAT", "TotalSectors", "PartType"}),
      FileSystemTable2({"Sector", "SPF", "SPC", "Root Sectors", "Root Start", "Reserve Sectors", "Cluster0Start",
                        "firstFAT", "secondFAT", "TotalSectors", "PartType"}),
      MftRecordTable({"sector", "mftReference", "vcn", "fsNumber"}),
      NtfsEntryTable(
          {"name", "Sector", "parentMFT", "selfMFT", "size", "type", "fsNumber", "date", "First Run", "Deleted"}),
      ResultList({"Disk Details"}),
      FileTypeChecklist({"File Types"}),
      RecoveredFilesList({" Files Recovered"}) {}

RecordTable& Tables::Get(TableId id) {
    switch (id) {
        case TableId::FatEntryTable: return FatEntryTable;
        case TableId::FatEntryTable2: return FatEntryTable2;
        case TableId::LostDirTable: return LostDirTable;
        case TableId::FileSystemTable: return FileSystemTable;
        case TableId::FileSystemTable2: return FileSystemTable2;
        case TableId::MftRecordTable: return MftRecordTable;
        case TableId::NtfsEntryTable: return NtfsEntryTable;
        case TableId::ResultList: return ResultList;
        case TableId::FileTypeChecklist: return FileTypeChecklist;
        case TableId::RecoveredFilesList: break;
    }
    return RecoveredFilesList;
}

Session::Session(WindowOps& w) : window(w) {}

const std::string& Session::CurrentDevice() const {
    // A number of kMaxDisks or more falls back to disk 0, keeping the index inside DeviceName.
    std::size_t index = state.CurrentDisk < kMaxDisks ? state.CurrentDisk : 0;
    return disk.DeviceName[index];
}

}  // namespace salvora
