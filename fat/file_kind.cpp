/*
 * Chooses an icon and a type text from the end of a name, and builds file list rows for folders
 * and for the entries of FatEntryTable2. The NTFS and exFAT listings share ListTableFiles, which
 * looks up the rows of one parent, turns each into a FileRow through TableFileRow and inserts it
 * into ResultList. A listing takes the first free position and returns the next one, so listings
 * can be chained.
 */
#include "fat/file_kind.h"

#include <climits>

#include "base/text.h"
#include "fat/dir_entry.h"
#include "session/session.h"

namespace salvora {

const std::array<FileKind, 16> FileKindTable = {{
    {{".DOC", ".doc", nullptr, nullptr}, 4, "Microsoft Word File", "Deleted Word File"},
    {{".PPT", ".ppt", nullptr, nullptr}, 5, "Microsoft Power Point File", "Deleted Power Point File"},
    {{".XLS", ".xls", nullptr, nullptr}, 3, "Microsoft Excel File", "Deleted Excel File"},
    {{".PDF", ".pdf", nullptr, nullptr}, 15, "PDF file", "Deleted PDF file"},
    {{".EXE", ".exe", nullptr, nullptr}, 7, "Executable file", "Deleted Executable file"},
    {{".TTF", ".ttf", ".FON", ".fon"}, 8, "Font file", "Deleted Font file"},
    {{".ZIP", ".zip", ".RAR", ".rar"}, 2, "Winzip File", "Deleted Winzip File"},
    {{".htm", "HTML", "html", nullptr}, 12, "Internet file", "Deleted Internet file"},
    {{".chm", ".CHM", nullptr, nullptr}, 13, "Help File", "Deleted Help File"},
    {{".REG", ".reg", nullptr, nullptr}, 16, "Registry file", "Deleted Registry file"},
    {{".WAV", ".wav", ".AU", ".au"}, 17, "Sound file", "Deleted Sound file"},
    {{".AVI", ".avi", nullptr, nullptr}, 18, "Video File", "Deleted Video File"},
    {{".CPP", ".cpp", nullptr, nullptr}, 9, "C++ file", "Deleted C++ file"},
    {{".H", ".h", nullptr, nullptr}, 11, "Header file", "Deleted Header file"},
    {{".TXT", ".txt", ".LOG", ".log"}, 20, "Text file", "Deleted Text file"},
    {{nullptr, nullptr, nullptr, nullptr}, 19, "File", "Deleted File"},
}};

FileKindResult ClassifyByName(std::string_view name, bool deleted) {
    // The catch-all row has only null suffixes and cannot hit in the loop, so it is the starting
    // choice and must stay last in the table. A name such as "a.Doc", in neither listed case,
    // keeps it and gets icon 19.
    const FileKind* match = &FileKindTable.back();
    for (const FileKind& kind : FileKindTable) {
        bool hit = false;
        for (const char* suffix : kind.suffixes)
            if (suffix && EndsWith(name, suffix)) hit = true;
        // The first hit ends the search, so an earlier row wins over a later one. "page.shtml"
        // ends in "html" and gets icon 12.
        if (hit) {
            match = &kind;
            break;
        }
    }
    return {match->icon, deleted ? match->deletedType : match->type};
}

int InsertFileRow(RecordTable& list, int row, const FileRow& file) { return file.Insert(list, row); }

FileRow FolderListRow(const FolderNode& n, bool deleted, bool fileTimes, bool clicked) {
    FileRow row;
    row.name = n.name;
    row.type = deleted ? (clicked ? "Deleted FOLDER" : "Deleted Folder") : (clicked ? "FOLDER" : "Folder");
    row.size = "0";
    // With fileTimes set, n.date holds date and time in one value, so both cells come from it and
    // n.time is not used. Otherwise the two fields are separate 16-bit FAT words.
    row.date = fileTimes ? FormatNtfsDate(n.date) : FormatFatDate(static_cast<std::uint16_t>(n.date));
    row.time = fileTimes ? FormatNtfsTime(n.date) : FormatFatTime(static_cast<std::uint16_t>(n.time));
    // Shown as signed numbers, so an id of 0xFFFFFFFF appears as -1.
    row.debug1 = DecSigned(static_cast<std::int32_t>(n.self));
    row.debug2 = DecSigned(static_cast<std::int32_t>(n.parent));
    row.debug3 = Dec64(n.item);
    row.icon = kFolderIcon;
    return row;
}

FileRow TableFileRow(Session& session, const EntryRow& entry) {
    FileRow file;
    file.name = CutToBufferUtf8(entry.name, kNameCellSize);
    // Judged from the name as already cut, so the kind agrees with the text the row shows.
    FileKindResult kind = ClassifyByName(file.name, entry.IsDeleted());
    file.icon = kind.icon;
    file.type = std::move(kind.type);
    file.size = entry.size;
    const std::int64_t when = entry.DateValue();
    file.date = FormatNtfsDate(when);
    file.time = FormatNtfsTime(when);
    file.debug1 = entry.sector;
    // The cells pass through a signed number and are shown unsigned, so "-1" becomes 4294967295,
    // unlike the ids in FolderListRow.
    file.debug2 = Dec(static_cast<std::uint32_t>(DecimalToInt32(entry.parent)));
    file.debug3 = Dec(static_cast<std::uint32_t>(DecimalToInt32(entry.self)));
    if (entry.IsDeleted()) {
        // A deleted file with no entry in the allocation gets the label of a default state. Live
        // files keep their state cell as it was built.
        const RecoverabilityState* judged = session.allocation.Find(entry.SectorValue());
        file.state = RecoverabilityLabel(judged ? *judged : RecoverabilityState{});
    }
    return file;
}

namespace {

// The file rows of FatEntryTable2 whose parent is `parent`, as the file list
// shows them; `systemBelow` leaves out rows whose own number is below it.
int ListTableFiles(Session& session, int firstRow, std::uint32_t parent, std::int32_t systemBelow) {
    RecordTable& source = session.tables.FatEntryTable2;
    RecordTable& list = session.tables.ResultList;
    int at = firstRow;
    // The index gives row numbers of the source table. They stay valid during the loop because the
    // inserts go to another table.
    for (int i : session.tables.FileRowsByParent.Of(source, parent)) {
        if (session.StopRequested()) break;
        const std::uint32_t self = EntryRow::SelfOf(source, i);
        // The comparison is signed: with a bound of 20, numbers 0 to 19 and those from 0x80000000
        // up are left out, and 20 is the first one listed. It comes before the full row is read,
        // so skipped rows cost little.
        if (static_cast<std::int32_t>(self) < systemBelow) continue;
        InsertFileRow(list, at, TableFileRow(session, EntryRow::Read(source, i)));
        ++at;
    }
    return at;
}

}  // namespace

int ListNtfsFiles(Session& session, int firstRow, std::uint32_t parentMft) {
    return ListTableFiles(session, firstRow, parentMft, 20);
}

int ListExfatFiles(Session& session, int firstRow, std::uint32_t folder) {
    // The lowest possible bound leaves nothing out, as small numbers are ordinary files in this
    // numbering.
    return ListTableFiles(session, firstRow, folder, INT32_MIN);
}

}  // namespace salvora
