/*
 * Converts between the text cells of the record tables and typed structs, one struct for each kind
 * of row. Reading copies a row, pads it to a known width and parses the cells by column constant;
 * writing formats numbers as decimal text and inserts a whole row. Several kinds of row share the
 * same column constants with different meanings, so a row must be read by the view that matches
 * its writer. Factories and conversions such as NtfsEntryRow to NtfsLostFolderRow to EntryRow
 * carry a finding from one table's layout to the next. The tables hold the state: a struct is a
 * snapshot, and changing it does not change its row.
 */
#include "session/row_views.h"

#include <utility>

#include "session/fat_state.h"
#include "session/tables.h"

namespace salvora {

namespace {

// The row's cells, as many as `count` (cells never set read as empty).
std::vector<std::string> RowCells(const RecordTable& table, int row, std::size_t count) {
    std::vector<std::string> cells = table.Row(row);
    // Resizing works both ways: a short row gains empty strings, and a longer one loses the cells
    // past the count.
    cells.resize(count);
    return cells;
}

// The width is part of the meaning: values past 32 bits wrap here, so sectors, sizes and VCNs go
// through U64, while clusters and MFT numbers go through U32.
std::uint32_t U32(const std::string& cell) { return DecimalToUInt32(cell); }
std::uint64_t U64(const std::string& cell) { return DecimalToUInt64(cell); }
std::int64_t I64(const std::string& cell) { return DecimalToInt64(cell); }

}  // namespace

// Cell i of the list lands in column i. A caller that passes a braced list therefore depends on
// its order matching the column constants its reader uses, and a cell left out in the middle would
// shift all that follow.
int InsertCells(RecordTable& table, int position, const std::vector<std::string>& cells) {
    return table.InsertWholeRow(position, cells);
}

// ---------------------------------------------------------------- EntryRow

EntryRow EntryRow::Read(const RecordTable& table, int row) {
    // Left non-const so that the moves below really move; from a const vector they would quietly
    // become copies.
    std::vector<std::string> c = RowCells(table, row, col::Deleted + 1);
    EntryRow e;
    e.name = std::move(c[col::Name]);
    e.sector = std::move(c[col::sector]);
    e.self = std::move(c[col::self]);
    e.parent = std::move(c[col::parent]);
    e.date = std::move(c[col::date]);
    e.time = std::move(c[col::time]);
    e.size = std::move(c[col::size]);
    e.attr = std::move(c[col::attr]);
    e.sysId = std::move(c[col::sysID]);
    e.type = std::move(c[col::Type]);
    e.deleted = std::move(c[col::Deleted]);
    return e;
}

// The order here must stay the same as in Insert, which lists the fields again, and must agree
// with the columns Read takes them from.
std::vector<std::string> EntryRow::Cells() const {
    return {name, sector, self, parent, date, time, size, attr, sysId, type, deleted};
}

int EntryRow::Insert(RecordTable& table, int position) const {
    // Views spare a copy of eleven strings for each row. They point into this object's fields, so
    // they are good for the length of the call below.
    const std::string_view cells[] = {name, sector, self, parent, date, time, size, attr, sysId, type, deleted};
    return table.InsertWholeRow(position, cells);
}

// The cast is modulo 2^32: a cell value of -1 becomes 4294967295, so numbers in the upper half of
// the range compare as unsigned.
std::uint32_t EntryRow::SelfOf(const RecordTable& table, int row) {
    return static_cast<std::uint32_t>(table.CellInt(row, col::self));
}
std::uint32_t EntryRow::ParentOf(const RecordTable& table, int row) {
    return static_cast<std::uint32_t>(table.CellInt(row, col::parent));
}
std::string EntryRow::SelfCell(const RecordTable& table, int row) { return table.Cell(row, col::self); }
std::string EntryRow::ParentCell(const RecordTable& table, int row) { return table.Cell(row, col::parent); }
// An exact, case-sensitive match: "Folder", as the file list writes it, does not count here.
bool EntryRow::IsFolderAt(const RecordTable& table, int row) { return table.Cell(row, col::Type) == "FOLDER"; }

void EntryRow::SetName(RecordTable& table, int row, const std::string& text) { table.SetCell(row, col::Name, text); }
void EntryRow::MarkDeleted(RecordTable& table, int row) { table.SetCell(row, col::Deleted, "1"); }
// Takes text rather than a number because children are matched to folders by comparing text. Pass
// the folder's own self cell or the same plain decimal form: "07" would not match "7".
void EntryRow::SetParent(RecordTable& table, int row, const std::string& text) {
    table.SetCell(row, col::parent, text);
}

EntryRow EntryRow::LostFolder(const std::string& rootParent) {
    return {"Lost", "0", Dec(LostFolderId), rootParent, "0", "0", "0", "16", "0", "FOLDER", ""};
}

// The name comes from the running number, so number 12 gives "Dir12". FatLostDirRow::Folder spells
// its prefix "DIR", which keeps the two kinds of generated name distinct.
EntryRow EntryRow::FatDirectory(std::uint32_t number, std::uint64_t sector, std::uint32_t self, std::uint32_t parent,
                                std::uint16_t date, std::uint16_t time, std::uint32_t size, std::uint8_t attr) {
    return {"Dir" + Dec(number), Dec64(sector), Dec(self), Dec(parent), Dec(date), Dec(time), Dec(size), Dec(attr),
            "0", "FOLDER", ""};
}

// The creation time goes whole into the date cell as one signed 64-bit number, so the time cell
// stays empty. A live folder gets an empty deleted cell, not "0".
EntryRow EntryRow::NtfsFolder(const std::string& name, std::uint64_t sector, std::uint32_t self, std::uint32_t parent,
                              std::int64_t created, bool deleted) {
    return {name, Dec64(sector), Dec(self), Dec(parent), DecSigned64(created), "", "0", "", "", "FOLDER",
            deleted ? "1" : ""};
}

EntryRow EntryRow::NtfsFile(const std::string& name, std::uint64_t sector, std::uint32_t self, std::uint32_t parent,
                            std::int64_t created, std::uint64_t size, bool deleted) {
    return {name, Dec64(sector), Dec(self), Dec(parent), DecSigned64(created), "", Dec64(size), "", "", "FILE",
            deleted ? "1" : ""};
}

EntryRow EntryRow::ExfatFolder(const std::string& name, std::uint64_t sector, std::uint32_t self,
                               std::uint32_t parent, std::int64_t modified, std::uint16_t attributes, bool deleted) {
    return {name, Dec64(sector), Dec(self), Dec(parent), DecSigned64(modified), "", "0", Dec(attributes), "",
            "FOLDER", deleted ? "1" : ""};
}

// The self cell holds a first cluster here but a walk number in ExfatFolder, so a file and a
// folder may carry the same self value without being related. Check the type before looking
// anything up by it.
EntryRow EntryRow::ExfatFile(const std::string& name, std::uint64_t record, std::uint32_t firstCluster,
                             std::uint32_t parent, std::int64_t modified, std::uint64_t size, std::uint16_t attributes,
                             bool deleted) {
    return {name, Dec64(record), Dec(firstCluster), Dec(parent), DecSigned64(modified), "", Dec64(size),
            Dec(attributes), "", "FILE", deleted ? "1" : ""};
}

// ---------------------------------------------------------------- FileRow

bool FileRow::IsFile() const { return EndsWith(type, "FILE") || EndsWith(type, "File") || EndsWith(type, "file"); }
bool FileRow::IsFolder() const { return EndsWith(type, "FOLDER") || EndsWith(type, "Folder"); }

// The icon has no column, so a row read back keeps the default 19 whatever it held before Insert.
FileRow FileRow::Read(const RecordTable& list, int row) {
    FileRow f;
    f.name = list.Cell(row, col::FlName);
    f.type = list.Cell(row, col::FlType);
    f.size = list.Cell(row, col::FlSize);
    f.date = list.Cell(row, col::FlDate);
    f.time = list.Cell(row, col::FlTime);
    f.debug1 = list.Cell(row, col::FlDebug1);
    f.debug2 = list.Cell(row, col::FlDebug2);
    f.debug3 = list.Cell(row, col::FlDebug3);
    f.state = list.Cell(row, col::FlState);
    f.folder = list.Cell(row, col::FlFolder);
    return f;
}

std::string FileRow::NameOf(const RecordTable& list, int row) { return list.Cell(row, col::FlName); }

// The ten cells follow the order of Columns(); a new column has to be added in both places and in
// Read.
int FileRow::Insert(RecordTable& list, int row) const {
    return InsertCells(list, row, {name, type, size, date, time, debug1, debug2, debug3, state, folder});
}

// Splits at each slash and drops empty parts. For "/A/B" the first slash is at 0 and adds nothing,
// then "A" is taken from 1 to 2 and "B" from 3 to the end at 4. Doubled or trailing slashes add no
// part, and "/" or an empty cell gives an empty list.
std::vector<std::string> FileRow::FolderPath() const {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < folder.size()) {
        std::size_t end = folder.find('/', at);
        // The last part has no slash after it, so the end of the text closes it; at then becomes
        // size + 1, which ends the loop.
        if (end == std::string::npos) end = folder.size();
        if (end > at) parts.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

const std::vector<std::string>& FileRow::Columns() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const std::vector<std::string> columns = {"Name",         "Type",         "Size",         "Date",  "Time",
                                                     "Debug Info 1", "Debug Info 2", "Debug Info 3", "State", "Folder"};
    return columns;
}

// ---------------------------------------------------------------- FileSystemTable, FileSystemTable2

FatVolumeRow FatVolumeRow::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::FsPartType + 1);
    FatVolumeRow v;
    v.sector = U64(c[col::FsSector]);
    v.sectorsPerFat = U64(c[col::FsSPF]);
    v.sectorsPerCluster = U64(c[col::FsSPC]);
    v.rootSectors = U64(c[col::FsRootSectors]);
    v.rootStart = U64(c[col::FsRootStart]);
    v.reserveSectors = U64(c[col::FsReserveSectors]);
    v.cluster0Start = U64(c[col::FsCluster0Start]);
    v.firstFat = U64(c[col::FsfirstFAT]);
    v.secondFat = U64(c[col::FssecondFAT]);
    v.endSector = U64(c[col::FsTotalSectors]);
    v.type = c[col::FsPartType];
    return v;
}

// The list is positional, from the sector to the type, and has to follow the column numbering that
// Read uses.
int FatVolumeRow::Insert(RecordTable& table, int position) const {
    return InsertCells(table, position,
                       {Dec64(sector), Dec64(sectorsPerFat), Dec64(sectorsPerCluster), Dec64(rootSectors),
                        Dec64(rootStart), Dec64(reserveSectors), Dec64(cluster0Start), Dec64(firstFat),
                        Dec64(secondFat), Dec64(endSector), type});
}

// Cells not set here stay empty rather than "0", which lets the table tell an unknown value from a
// known zero. SetFirstFat, SetSecondFat and SetFatSize can fill in the FAT cells later.
int FatVolumeRow::InsertDeduced(RecordTable& table, int position, std::uint64_t sectorsPerCluster,
                                std::uint64_t cluster0Start, const std::string& type) {
    std::vector<std::string> cells(col::FsPartType + 1);
    cells[col::FsSector] = "0";
    cells[col::FsSPC] = Dec64(sectorsPerCluster);
    cells[col::FsCluster0Start] = Dec64(cluster0Start);
    cells[col::FsPartType] = type;
    return InsertCells(table, position, cells);
}

void FatVolumeRow::SetType(RecordTable& table, int row, const std::string& type) {
    table.SetCell(row, col::FsPartType, type);
}
void FatVolumeRow::SetFirstFat(RecordTable& table, int row, std::uint64_t sector) {
    table.SetCell(row, col::FsfirstFAT, Dec64(sector));
}
void FatVolumeRow::SetSecondFat(RecordTable& table, int row, std::uint64_t sector) {
    table.SetCell(row, col::FssecondFAT, Dec64(sector));
}
// Writes both cells in one call so that the FAT size and the root position derived with it do not
// get out of step.
void FatVolumeRow::SetFatSize(RecordTable& table, int row, std::uint64_t sectorsPerFat, std::uint64_t rootStart) {
    table.SetCell(row, col::FsSPF, Dec64(sectorsPerFat));
    table.SetCell(row, col::FsRootStart, Dec64(rootStart));
}

// Cluster size sits in the SPF cell here, whereas NtfsVolumeRow keeps it in the SPC cell and uses
// SPF for the volume's end. Reading one kind as the other gives plausible but wrong numbers.
NtfsBootRow NtfsBootRow::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::FsPartType + 1);
    NtfsBootRow b;
    b.sector = U64(c[col::FsSector]);
    b.sectorsPerCluster = U64(c[col::FsSPF]);
    b.indexRecordSectors = U64(c[col::FsSPC]);
    b.totalSectors = U64(c[col::FsRootStart]);
    b.mftCluster = U64(c[col::FsReserveSectors]);
    b.mftMirrorCluster = U64(c[col::FsCluster0Start]);
    return b;
}

// The row stops at the Cluster0Start cell; Read pads the rest, so the shorter row reads back
// without trouble.
int NtfsBootRow::Insert(RecordTable& table, int position) const {
    std::vector<std::string> cells(col::FsCluster0Start + 1);
    cells[col::FsSector] = Dec64(sector);
    cells[col::FsSPF] = Dec64(sectorsPerCluster);
    cells[col::FsSPC] = Dec64(indexRecordSectors);
    cells[col::FsRootSectors] = "2";
    cells[col::FsRootStart] = Dec64(totalSectors);
    cells[col::FsReserveSectors] = Dec64(mftCluster);
    cells[col::FsCluster0Start] = Dec64(mftMirrorCluster);
    return InsertCells(table, position, cells);
}

NtfsVolumeRow NtfsVolumeRow::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::FsPartType + 1);
    return {U64(c[col::FsSector]), U64(c[col::FsSPF]), U64(c[col::FsSPC])};
}

// Start is written twice because VolumeSummary takes the cluster origin from the Cluster0Start
// cell for every file system. For a volume from 2048 to 10240, both of those cells hold "2048" and
// SPF holds "10240".
int NtfsVolumeRow::Append(RecordTable& table) const {
    std::vector<std::string> cells(col::FsPartType + 1);
    cells[col::FsSector] = Dec64(start);
    cells[col::FsSPF] = Dec64(end);
    cells[col::FsSPC] = Dec64(sectorsPerCluster);
    cells[col::FsCluster0Start] = Dec64(start);
    cells[col::FsPartType] = "NTFS";
    return InsertCells(table, table.RowCount(), cells);
}

// Unlike the NTFS row, the end goes in the TotalSectors cell, and SPF stays empty.
int ExfatVolumeRow::Append(RecordTable& table) const {
    std::vector<std::string> cells(col::FsPartType + 1);
    cells[col::FsSector] = Dec64(start);
    cells[col::FsSPC] = Dec64(sectorsPerCluster);
    cells[col::FsCluster0Start] = Dec64(start);
    cells[col::FsTotalSectors] = Dec64(end);
    cells[col::FsPartType] = "exFAT";
    return InsertCells(table, table.RowCount(), cells);
}

// Uses only the three cells that the FAT, NTFS and exFAT volume writers all fill with the same
// meaning, so it needs no check of the type first. A new kind of volume row must fill them too.
VolumeSummary VolumeSummary::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::FsPartType + 1);
    return {c[col::FsPartType], U64(c[col::FsCluster0Start]), U64(c[col::FsSPC])};
}

std::string VolumeSummary::TypeOf(const RecordTable& table, int row) { return table.Cell(row, col::FsPartType); }

// ---------------------------------------------------------------- LostDirTable

FatLostDirRow FatLostDirRow::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::LdFirstRun + 1);
    FatLostDirRow d;
    d.sector = U64(c[col::LdSector]);
    d.self = U32(c[col::LdSelfCluster]);
    d.parent = U32(c[col::LdParentCluster]);
    d.fileSystem = DecimalToInt32(c[col::LdFileSystem]);
    // Date and time keep their low 16 bits only, which is enough for anything Insert wrote, since
    // the fields are 16 bits wide there as well.
    d.date = static_cast<std::uint16_t>(U32(c[col::LdDate]));
    d.time = static_cast<std::uint16_t>(U32(c[col::LdTime]));
    return d;
}

int FatLostDirRow::Insert(RecordTable& table, int position) const {
    return InsertCells(table, position,
                       {Dec64(sector), Dec(self), Dec(parent), DecSigned(fileSystem), Dec(date), Dec(time)});
}

// Written signed, so the "none fits" value is stored as "-1" and Read gets the same number back.
// The NTFS rows mark an unresolved volume with a different number.
void FatLostDirRow::SetFileSystem(RecordTable& table, int row, std::int32_t number) {
    table.SetCell(row, col::LdFileSystem, DecSigned(number));
}

EntryRow FatLostDirRow::Folder(int number) const {
    return {"DIR" + std::to_string(number), Dec64(sector), Dec(self), Dec(parent), Dec(date), Dec(time), "0", "16",
            "", "FOLDER", ""};
}

// Shares its columns with FatLostDirRow, but the time cell is a name and the date cell a 64-bit
// time. Nothing in the row says which kind it is, so the caller has to know.
NtfsLostFolderRow NtfsLostFolderRow::Read(const RecordTable& table, int row) {
    std::vector<std::string> c = RowCells(table, row, col::LdFirstRun + 1);
    NtfsLostFolderRow f;
    f.sector = U64(c[col::LdSector]);
    f.self = U32(c[col::LdSelfCluster]);
    f.parent = U32(c[col::LdParentCluster]);
    f.fileSystem = I64(c[col::LdFileSystem]);
    f.created = I64(c[col::LdDate]);
    f.name = std::move(c[col::LdTime]);
    f.firstRun = U64(c[col::LdFirstRun]);
    return f;
}

int NtfsLostFolderRow::Append(RecordTable& table) const {
    return InsertCells(table, table.RowCount(),
                       {Dec64(sector), Dec(self), Dec(parent), DecSigned64(fileSystem), DecSigned64(created), name,
                        Dec64(firstRun)});
}

// The number is 64 bits wide so that 4294967295 stays positive and is written as those digits; a
// signed 32-bit value could not hold it.
void NtfsLostFolderRow::SetFileSystem(RecordTable& table, int row, std::int64_t number) {
    table.SetCell(row, col::LdFileSystem, DecSigned64(number));
}

// The sector, first run and volume number are not carried over, so a caller that still needs them
// must take them from this struct.
EntryRow NtfsLostFolderRow::Folder() const {
    return {name, "", Dec(self), Dec(parent), DecSigned64(created), "", "", "16", "", "FOLDER", ""};
}

// The name takes the sector cell and the entry's row index takes the self cell, so
// NtfsLostFolderRow::Read must not be used on such a row: it would parse the name as a sector and
// the index as an MFT number. The volume, time and first-run cells stay empty.
std::vector<std::string> NtfsUnnumberedFolderRow::Cells() const {
    std::vector<std::string> cells(col::LdFirstRun + 1);
    cells[col::LdSector] = name;
    // This is a position in another table, so it points at the right entry only while no row is
    // inserted or removed before it there.
    cells[col::LdSelfCluster] = DecSigned(entryRow);
    cells[col::LdParentCluster] = Dec(parent);
    cells[col::LdDate] = DecSigned64(created);
    return cells;
}

// ---------------------------------------------------------------- MftRecordTable

MftRecordRow MftRecordRow::Read(const RecordTable& table, int row) {
    const std::vector<std::string> c = RowCells(table, row, col::MrFsNumber + 1);
    return {U64(c[col::MrSector]), U32(c[col::MrMftReference]), U64(c[col::MrVcn]), U32(c[col::MrFsNumber])};
}

// The volume number is written unsigned, so the untied value 4294967295 reads back unchanged
// through U32.
int MftRecordRow::Insert(RecordTable& table, int position) const {
    return InsertCells(table, position, {Dec64(sector), Dec(owner), Dec64(vcn), Dec(fsNumber)});
}

// ---------------------------------------------------------------- NtfsEntryTable

NtfsEntryRow NtfsEntryRow::Read(const RecordTable& table, int row) {
    std::vector<std::string> c = RowCells(table, row, col::NeDeleted + 1);
    NtfsEntryRow e;
    e.name = std::move(c[col::NeName]);
    e.sector = U64(c[col::NeSector]);
    e.parent = U32(c[col::NeParentMFT]);
    e.self = U32(c[col::NeSelfMFT]);
    // Parsed as signed and then reinterpreted, so a cell of "-1" becomes 18446744073709551615
    // rather than an error; ordinary sizes come through unchanged.
    e.size = static_cast<std::uint64_t>(I64(c[col::NeSize]));
    e.type = std::move(c[col::NeType]);
    e.created = I64(c[col::NeDate]);
    e.firstRun = U64(c[col::NeFirstRun]);
    e.deleted = c[col::NeDeleted] == "1";
    return e;
}

// Cells are set by column constant rather than by position, since the struct's fields are not in
// the same order as the columns.
int NtfsEntryRow::Insert(RecordTable& table, int position) const {
    std::vector<std::string> cells(col::NeDeleted + 1);
    cells[col::NeName] = name;
    cells[col::NeSector] = Dec64(sector);
    cells[col::NeParentMFT] = Dec(parent);
    cells[col::NeSelfMFT] = Dec(self);
    cells[col::NeSize] = Dec64(size);
    cells[col::NeType] = type;
    cells[col::NeFsNumber] = "0";
    cells[col::NeDate] = DecSigned64(created);
    cells[col::NeFirstRun] = Dec64(firstRun);
    // Only a deleted record gets a mark; Read takes anything other than "1" as live.
    if (deleted) cells[col::NeDeleted] = "1";
    return InsertCells(table, position, cells);
}

std::uint32_t NtfsEntryRow::SelfOf(const RecordTable& table, int row) {
    return static_cast<std::uint32_t>(table.CellInt(row, col::NeSelfMFT));
}

std::uint64_t NtfsEntryRow::SectorOf(const RecordTable& table, int row) {
    return U64(table.Cell(row, col::NeSector));
}

// Changes the table only: an NtfsEntryRow read earlier keeps its old number and has to be read
// again before File or LostFolder is called on it.
void NtfsEntryRow::SetSelf(RecordTable& table, int row, std::uint32_t self) {
    table.SetCell(row, col::NeSelfMFT, Dec(self));
}

// Always writes the type as "FILE", whatever this entry's own type says, so the caller must pick
// out folders first. The first run has no cell in the result.
EntryRow NtfsEntryRow::File() const {
    return {name, Dec64(sector), Dec(self), Dec(parent), DecSigned64(created), "", Dec64(size), "", "", "FILE",
            deleted ? "1" : ""};
}

// The values follow the field order of NtfsLostFolderRow, where self comes before parent, the
// reverse of this struct. Both are 32-bit numbers, so swapping them would still compile. The 0 is
// the volume number before one is assigned; size and the deleted mark are dropped.
NtfsLostFolderRow NtfsEntryRow::LostFolder() const { return {sector, self, parent, 0, created, name, firstRun}; }

}  // namespace salvora
