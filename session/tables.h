#pragma once
// The ten record tables with their fixed columns.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/record_table.h"

namespace salvora {

enum class TableId {
    FatEntryTable,
    FatEntryTable2,
    LostDirTable,
    FileSystemTable,
    FileSystemTable2,
    MftRecordTable,
    NtfsEntryTable,
    ResultList,
    FileTypeChecklist,
    RecoveredFilesList,
};

// Column positions, in header order.
namespace col {
// FatEntryTable, FatEntryTable2
enum Entry { Name, sector, self, parent, date, time, size, attr, sysID, Type, Deleted };
// LostDirTable
enum LostDir { LdSector, LdSelfCluster, LdParentCluster, LdFileSystem, LdDate, LdTime, LdFirstRun };
// FileSystemTable, FileSystemTable2
enum FileSys { FsSector, FsSPF, FsSPC, FsRootSectors, FsRootStart, FsReserveSectors, FsCluster0Start, FsfirstFAT,
               FssecondFAT, FsTotalSectors, FsPartType };
// MftRecordTable
enum MftRecord { MrSector, MrMftReference, MrVcn, MrFsNumber };
// NtfsEntryTable
enum NtfsEntry { NeName, NeSector, NeParentMFT, NeSelfMFT, NeSize, NeType, NeFsNumber, NeDate, NeFirstRun, NeDeleted };
// ResultList with the file-list columns
enum FileList { FlName, FlType, FlSize, FlDate, FlTime, FlDebug1, FlDebug2, FlDebug3, FlState, FlFolder };
}  // namespace col

// The rows of an entry table by their parent's number, built again only
// when the table has changed since: a folder's listing then reads its own
// rows, not every row of a volume that may hold millions.
class RowsByParent {
public:
    // The rows whose parent cell names `parent`, in table order.
    std::vector<int> Of(const RecordTable& table, std::uint32_t parent);

private:
    std::mutex mutex_;
    std::uint64_t version_ = ~std::uint64_t(0);
    std::unordered_map<std::uint32_t, std::vector<int>> rows_;
};

struct Tables {
    Tables();
    RecordTable FatEntryTable;
    RecordTable FatEntryTable2;
    RecordTable LostDirTable;
    RecordTable FileSystemTable;
    RecordTable FileSystemTable2;
    RecordTable MftRecordTable;
    RecordTable NtfsEntryTable;
    RecordTable ResultList;
    RecordTable FileTypeChecklist;
    RecordTable RecoveredFilesList;
    // FatEntryTable2's file rows by folder.
    RowsByParent FileRowsByParent;

    RecordTable& Get(TableId id);
};

}  // namespace salvora
