#pragma once
// File kinds chosen from the end of a name, the rows of the file list, and
// the listing of an NTFS folder's files.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "session/row_views.h"

namespace salvora {

class RecordTable;
struct FolderNode;
struct Session;

inline constexpr int kFolderIcon = 1;

struct FileKind {
    std::array<const char*, 4> suffixes;  // unused places are nullptr
    int icon;
    const char* type;
    const char* deletedType;
};
// Tried in order; the last row matches every name.
extern const std::array<FileKind, 16> FileKindTable;

struct FileKindResult {
    int icon = 19;
    std::string type;
};
// Suffixes compare byte for byte, case-sensitively.
FileKindResult ClassifyByName(std::string_view name, bool deleted);

// Inserts the row at position row of the list (FileRow::Insert); returns its position.
int InsertFileRow(RecordTable& list, int row, const FileRow& file);

// Where a folder's listing writes its rows and which it keeps.
struct FileListing {
    RecordTable* list = nullptr;        // nullptr: ResultList
    std::function<bool(FileRow&)> keep;  // sees each row as built, may fill its folder; false leaves it out
    std::function<bool()> stopped;       // empty: the session's stop request
};

// A subfolder's row in the file list: "FOLDER" after a click in the tree,
// "Folder" otherwise; NTFS and exFAT folders keep whole FILETIMEs.
FileRow FolderListRow(const FolderNode& node, bool deleted, bool fileTimes, bool clicked);

// The file list's row of an NTFS or exFAT file row of FatEntryTable2, its
// state judged from the scan's allocation when it is deleted.
FileRow TableFileRow(Session& session, const EntryRow& entry);

// Appends a row to ResultList, from firstRow on, for every NTFS file of
// FatEntryTable2 whose parent is parentMft (the file system's own records,
// below 20, excepted). Returns the row index after the last one written.
int ListNtfsFiles(Session& session, int firstRow, std::uint32_t parentMft);
// The same for an exFAT folder of the walk's numbering (0: the root): every
// file row whose parent it is. The first column after the name gives the
// file's record in ExfatState::files.
int ListExfatFiles(Session& session, int firstRow, std::uint32_t folder);

}  // namespace salvora
