#pragma once
// The ten record tables with their fixed columns.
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

    RecordTable& Get(TableId id);
};

}  // namespace salvora
