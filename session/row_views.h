#pragma once
// Typed views over the rows that engines hand to each other through the
// record tables. The tables keep their text cells, since logs and lists are
// built from them; a view names each cell of one kind of row by what it
// holds there (which is not always what the column's header says), reads
// numbers with the wrapping decimal conversions of base/text.h, and writes
// cells in the forms the tables have always held. Where a cell passes from
// one table to another unchanged, or its text itself is compared, the view
// keeps the text and offers the number beside it, so copies stay exact.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record_table.h"
#include "base/recoverability.h"
#include "base/text.h"
#include "window/window_ops.h"

namespace salvora {

// Inserts a whole row at position (clamped to the row count), as inserting
// its first cell and setting the others does; returns its position.
int InsertCells(RecordTable& table, int position, const std::vector<std::string>& cells);

// ---------------------------------------------------------------- FatEntryTable, FatEntryTable2

// A folder row of FatEntryTable or a file row of FatEntryTable2. Which cells
// a writer fills differs by writer (a standard FAT search, the NTFS walk, a
// professional browse, a recovery log); the factories below give each form.
struct EntryRow {
    std::string name;
    std::string sector;  // FAT: first sector of the directory; NTFS: sector of the MFT record
    std::string self;    // own cluster (FAT) or MFT record number (NTFS)
    std::string parent;  // the parent's self; folders find their children by this text
    std::string date;    // FAT: raw 16-bit date; NTFS: creation FILETIME
    std::string time;    // FAT: raw 16-bit time
    std::string size;
    std::string attr;
    std::string sysId;
    std::string type;     // "FOLDER" or "FILE"
    std::string deleted;  // "1" for a deleted folder or file (a log may hold other numbers)

    std::uint32_t SelfNumber() const { return DecimalToUInt32(self); }
    std::uint32_t ParentNumber() const { return DecimalToUInt32(parent); }
    std::int64_t DateValue() const { return DecimalToInt64(date); }
    std::int64_t TimeValue() const { return DecimalToInt64(time); }
    // Sizes are 64-bit: NTFS files pass 4 GiB.
    std::uint64_t SizeValue() const { return DecimalToUInt64(size); }
    std::uint64_t SectorValue() const { return DecimalToUInt64(sector); }
    std::uint32_t DeletedValue() const { return DecimalToUInt32(deleted); }
    bool IsFolder() const { return type == "FOLDER"; }
    bool IsDeleted() const { return deleted == "1"; }

    static EntryRow Read(const RecordTable& table, int row);
    std::vector<std::string> Cells() const;
    int Insert(RecordTable& table, int position) const;
    int Append(RecordTable& table) const { return Insert(table, table.RowCount()); }

    // Single cells, for the scans over every row that a full Read would slow.
    static std::uint32_t SelfOf(const RecordTable& table, int row);
    static std::uint32_t ParentOf(const RecordTable& table, int row);
    static std::string SelfCell(const RecordTable& table, int row);
    static std::string ParentCell(const RecordTable& table, int row);
    static bool IsFolderAt(const RecordTable& table, int row);

    // The cells the later stages change in place.
    static void SetName(RecordTable& table, int row, const std::string& name);
    static void MarkDeleted(RecordTable& table, int row);
    static void SetParent(RecordTable& table, int row, const std::string& parent);

    // The pseudo-folder "Lost" (own number LostFolderId) under the root
    // `rootParent` ("0" on FAT, "5" from the NTFS walk).
    static EntryRow LostFolder(const std::string& rootParent);
    // A directory found by the standard FAT search, from its "." entry.
    static EntryRow FatDirectory(std::uint32_t number, std::uint64_t sector, std::uint32_t self, std::uint32_t parent,
                                 std::uint16_t date, std::uint16_t time, std::uint32_t size, std::uint8_t attr);
    // A folder or file of the NTFS walk.
    static EntryRow NtfsFolder(const std::string& name, std::uint64_t sector, std::uint32_t self,
                               std::uint32_t parent, std::int64_t created, bool deleted);
    static EntryRow NtfsFile(const std::string& name, std::uint64_t sector, std::uint32_t self, std::uint32_t parent,
                             std::int64_t created, std::uint64_t size, bool deleted);
    // A folder or file of the exFAT walk. Folders are numbered in the order
    // the walk meets them (the root is 0), since a deleted folder's first
    // cluster may be a live folder's now; `sector` holds the entry set's
    // sector for a folder, and for a file its record in ExfatState::files.
    static EntryRow ExfatFolder(const std::string& name, std::uint64_t sector, std::uint32_t self,
                                std::uint32_t parent, std::int64_t modified, std::uint16_t attributes, bool deleted);
    static EntryRow ExfatFile(const std::string& name, std::uint64_t record, std::uint32_t firstCluster,
                              std::uint32_t parent, std::int64_t modified, std::uint64_t size,
                              std::uint16_t attributes, bool deleted);
};

// ---------------------------------------------------------------- ResultList

// A row of the file list (ResultList with the file-list columns): a file or
// a subfolder of the folder shown. The writer form is text, as the list shows
// it; the readers take the numbers behind the debug columns.
struct FileRow {
    std::string name;
    std::string type;  // the kind's text, "Deleted ..." for a deleted one; "Folder"/"Deleted Folder"
    std::string size;
    std::string date;
    std::string time;
    std::string debug1;  // FAT: first cluster; NTFS: sector of the MFT record; folder: its own number
    std::string debug2;  // NTFS: parent MFT number; folder: its parent's number; FAT: the long name that was
                         // not valid when the short name stands in for it
    std::string debug3;  // NTFS: own MFT number; folder: its tree item
    std::string state;   // a deleted file's recoverability (RecoverabilityLabel); empty for the others
    std::string folder;  // a search over the whole scan: the row's folder ("/A/B", "/" for the root); empty when
                         // the list shows one folder
    int icon = 19;       // the view shows it; ClassifyByName gives it back from name and deletion

    std::uint64_t SizeValue() const { return DecimalToUInt64(size); }
    // Where a file's bytes are found: its first cluster or its MFT record's sector.
    std::uint64_t Location() const { return DecimalToUInt64(debug1); }
    // A folder row's own number and tree item.
    std::uint32_t FolderSelf() const { return DecimalToUInt32(debug1); }
    TreeItem FolderItem() const { return static_cast<TreeItem>(DecimalToInt64(debug3)); }
    bool IsFile() const;    // the type ends in "FILE", "File" or "file"
    bool IsFolder() const;  // the type ends in "FOLDER" or "Folder"
    bool IsDeleted() const { return StartsWith(type, "Deleted"); }
    Recoverability StateValue() const { return RecoverabilityOf(state); }
    // The folder cell as path components (none for the root or one folder's list).
    std::vector<std::string> FolderPath() const;

    // The file list's columns, as the browse page and a loaded log set them.
    static const std::vector<std::string>& Columns();

    // Cells read one by one: the list may still carry other columns.
    static FileRow Read(const RecordTable& list, int row);
    static std::string NameOf(const RecordTable& list, int row);
    // Inserts the row at position row of the list; returns its position.
    int Insert(RecordTable& list, int row) const;
};

// ---------------------------------------------------------------- FileSystemTable, FileSystemTable2

// A FAT boot sector found by the professional sweep (FileSystemTable), or a
// FAT volume of FileSystemTable2: copied from such a row, or deduced from
// its directories (sector 0; SPF, the root, reserved sectors, FATs and end
// empty until the browse finds the FATs).
struct FatVolumeRow {
    std::uint64_t sector = 0;  // the boot sector
    std::uint64_t sectorsPerFat = 0;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t rootSectors = 0;  // FAT32: 0
    std::uint64_t rootStart = 0;    // FAT16: root sector; FAT32: root cluster
    std::uint64_t reserveSectors = 0;
    std::uint64_t cluster0Start = 0;
    std::uint64_t firstFat = 0;
    std::uint64_t secondFat = 0;
    std::uint64_t endSector = 0;  // "TotalSectors": the boot sector + its total count
    std::string type;             // "FAT16" or "FAT32"

    static FatVolumeRow Read(const RecordTable& table, int row);
    int Insert(RecordTable& table, int position) const;
    // A deduced volume: sector "0", the cluster size, cluster 0 and the type.
    static int InsertDeduced(RecordTable& table, int position, std::uint64_t sectorsPerCluster,
                             std::uint64_t cluster0Start, const std::string& type);
    static void SetType(RecordTable& table, int row, const std::string& type);
    // The FAT positions the browse found below cluster 0.
    static void SetFirstFat(RecordTable& table, int row, std::uint64_t sector);
    static void SetSecondFat(RecordTable& table, int row, std::uint64_t sector);
    static void SetFatSize(RecordTable& table, int row, std::uint64_t sectorsPerFat, std::uint64_t rootStart);
};

// An NTFS boot sector found by the professional sweep (FileSystemTable). Its
// cells hold other values than the headers say.
struct NtfsBootRow {
    std::uint64_t sector = 0;              // "Sector"
    std::uint64_t sectorsPerCluster = 0;   // "SPF"
    std::uint64_t indexRecordSectors = 0;  // "SPC"
    std::uint64_t totalSectors = 0;        // "Root Start": the boot sector's total, in 512-byte sectors
    std::uint64_t mftCluster = 0;          // "Reserve Sectors"
    std::uint64_t mftMirrorCluster = 0;    // "Cluster0Start"
    // "Root Sectors" is always "2"; the FAT cells and "PartType" stay empty.

    static NtfsBootRow Read(const RecordTable& table, int row);
    int Insert(RecordTable& table, int position) const;
};

// An NTFS volume confirmed by the numbering (FileSystemTable2).
struct NtfsVolumeRow {
    std::uint64_t start = 0;              // "Sector" and "Cluster0Start"
    std::uint64_t end = 0;                // "SPF": start + total sectors, or the range end
    std::uint64_t sectorsPerCluster = 0;  // "SPC"
    // "PartType" is "NTFS".

    static NtfsVolumeRow Read(const RecordTable& table, int row);
    int Append(RecordTable& table) const;
};

// An exFAT volume a professional sweep located (FileSystemTable2); its
// geometry is in ExfatState::found, in the same order.
struct ExfatVolumeRow {
    std::uint64_t start = 0;              // "Sector" and "Cluster0Start": the boot sector
    std::uint64_t end = 0;                // "TotalSectors": start + the volume's sectors
    std::uint64_t sectorsPerCluster = 0;  // "SPC"
    // "PartType" is "exFAT".

    int Append(RecordTable& table) const;
};

// What every volume row of FileSystemTable2 shows: its type, where its
// clusters start and their size.
struct VolumeSummary {
    std::string type;                     // "PartType"
    std::uint64_t cluster0Start = 0;      // "Cluster0Start" (NTFS: the volume's first sector)
    std::uint64_t sectorsPerCluster = 0;  // "SPC"

    static VolumeSummary Read(const RecordTable& table, int row);
    static std::string TypeOf(const RecordTable& table, int row);
};

// ---------------------------------------------------------------- LostDirTable

// A FAT directory found by the professional sweep, and the volume the
// analysis gave it.
struct FatLostDirRow {
    std::uint64_t sector = 0;
    std::uint32_t self = 0;     // own cluster, both halves ("." entry)
    std::uint32_t parent = 0;   // parent cluster, both halves (".." entry)
    std::int32_t fileSystem = 0;  // 0, then the volume number from 1, or -1 where none fits
    std::uint16_t date = 0;     // raw FAT date and time of the "." entry
    std::uint16_t time = 0;

    static FatLostDirRow Read(const RecordTable& table, int row);
    int Insert(RecordTable& table, int position) const;
    static void SetFileSystem(RecordTable& table, int row, std::int32_t number);
    // Its folder row for the professional browse: "DIR<number>", size "0", attribute "16".
    EntryRow Folder(int number) const;
};

// An NTFS folder of the numbering (phase 3 on): the "Time" cell holds its
// name.
struct NtfsLostFolderRow {
    std::uint64_t sector = 0;     // its MFT record
    std::uint32_t self = 0;       // MFT number
    std::uint32_t parent = 0;     // the parent's MFT number
    std::int64_t fileSystem = 0;  // 0, then the volume number (4294967295 while unresolved)
    std::int64_t created = 0;     // "Date"
    std::string name;             // "Time"
    std::uint64_t firstRun = 0;   // first cluster of its index allocation

    static NtfsLostFolderRow Read(const RecordTable& table, int row);
    int Append(RecordTable& table) const;
    static void SetFileSystem(RecordTable& table, int row, std::int64_t number);
    // Its folder row for the professional browse: attribute "16", no sector.
    EntryRow Folder() const;
};

// A folder of NtfsEntryTable still without its MFT number, as phase 0 of the
// numbering parks it in LostDirTable.
struct NtfsUnnumberedFolderRow {
    std::string name;          // "Sector"
    std::int32_t entryRow = 0; // "Self Cluster": its row of NtfsEntryTable
    std::uint32_t parent = 0;  // "Parent Cluster"
    std::int64_t created = 0;  // "Date"

    std::vector<std::string> Cells() const;
};

// ---------------------------------------------------------------- MftRecordTable

// An INDX block found by the professional sweep.
struct MftRecordRow {
    std::uint64_t sector = 0;
    std::uint32_t owner = 0;     // "mftReference": the directory the block belongs to
    std::uint64_t vcn = 0;
    std::uint32_t fsNumber = 0;  // 4294967295 until tied to a volume

    static MftRecordRow Read(const RecordTable& table, int row);
    int Insert(RecordTable& table, int position) const;
};

// ---------------------------------------------------------------- NtfsEntryTable

// A FILE record found by the professional sweep.
struct NtfsEntryRow {
    std::string name;
    std::uint64_t sector = 0;
    std::uint32_t parent = 0;  // "parentMFT"
    std::uint32_t self = 0;    // "selfMFT": folders the owner of their index root, files 0 or a system number
    std::uint64_t size = 0;
    std::string type;          // "FOLDER" or "File"
    std::int64_t created = 0;  // "date"
    std::uint64_t firstRun = 0;
    bool deleted = false;
    // "fsNumber" is "0".

    bool IsFolder() const { return type == "FOLDER"; }

    static NtfsEntryRow Read(const RecordTable& table, int row);
    int Insert(RecordTable& table, int position) const;
    static std::uint32_t SelfOf(const RecordTable& table, int row);
    static std::uint64_t SectorOf(const RecordTable& table, int row);
    static void SetSelf(RecordTable& table, int row, std::uint32_t self);
    // Its file row of FatEntryTable2 for the professional browse.
    EntryRow File() const;
    // Its folder row of LostDirTable for the numbering (phase 3).
    NtfsLostFolderRow LostFolder() const;
};

}  // namespace salvora
