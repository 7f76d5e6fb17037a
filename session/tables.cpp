/*
 * Names the columns of the record tables, finds a table by its TableId, and answers which rows
 * belong to a parent. The parent index is filled on demand: a lookup compares the table's version
 * with the one last indexed, rebuilds on a difference, and otherwise answers from memory. One
 * mutex covers both steps.
 */
#include "session/tables.h"

#include <string_view>

#include "base/text.h"

namespace salvora {

// Each list must keep the order of its enum in col, because cells are also addressed by position:
// "parent" is fourth here and col::parent is 3.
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

// Only the version is remembered, not the table, so one index must serve one table. The result is
// a copy, which a later rebuild cannot change.
std::vector<int> RowsByParent::Of(const RecordTable& table, std::uint32_t parent) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before the pass: a change made meanwhile builds the index again next time.
    const std::uint64_t version = table.Version();
    if (version != version_) {
        rows_.clear();
        // Rows come in ascending order: parents 5, 7, 5 in rows 0 to 2 give parent 5 the rows 0
        // and 2.
        table.ForEachCell(col::parent, [this](int row, std::string_view cell) {
            rows_[static_cast<std::uint32_t>(DecimalToInt32(cell))].push_back(row);
        });
        version_ = version;
    }
    auto it = rows_.find(parent);
    return it == rows_.end() ? std::vector<int>{} : it->second;
}

}  // namespace salvora
