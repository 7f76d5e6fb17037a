#pragma once
// File kinds chosen from the end of a name, the rows of the file list, and
// the listing of an NTFS folder's files.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace salvora {

class RecordTable;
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

// One row of the file list (ResultList): Name, Type, Size, Date, Time and the
// three debug columns.
struct FileRow {
    std::string name;
    std::string type;
    std::string size;
    std::string date;
    std::string time;
    std::string debug1;  // FAT: first cluster; NTFS: sector of the MFT record
    std::string debug2;  // NTFS: parent MFT number
    std::string debug3;  // NTFS: own MFT number
    int icon = 19;       // the view shows it; ClassifyByName gives it back from name and deletion
};
// Inserts the row at position row of the list; returns its position.
int InsertFileRow(RecordTable& list, int row, const FileRow& file);

// Appends a row to ResultList, from firstRow on, for every NTFS file of
// FatEntryTable2 whose parent is parentMft (the file system's own records,
// below 20, excepted). Returns the row index after the last one written.
int ListNtfsFiles(Session& session, int firstRow, std::uint32_t parentMft);

}  // namespace salvora
