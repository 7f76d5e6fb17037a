#include "ntfs/record_rows.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

// What the records of one file give its rows; a folder's index from the
// first record that has one.
struct FileParts {
    bool folder = false;
    FileRecordFacts facts;
    std::uint32_t indexOwner = 0;
    std::uint64_t firstRun = 0;

    void Add(std::span<const std::uint8_t> record) {
        facts.Add(record);
        if (!folder) return;
        if (indexOwner == 0) indexOwner = GetIndexRootOwner(record);
        if (firstRun == 0) firstRun = GetIndexAllocationFirstRun(record);
    }
};

// Whether `part` is an extension record of the file of `base` (number
// `number`), not of an earlier file that had that number: in use as the base
// is, and while in use naming the base's sequence number.
bool PartOfFile(std::span<const std::uint8_t> base, std::span<const std::uint8_t> part, std::uint32_t number) {
    if (!HasSignature(part, "FILE") || BaseRecordOf(part) != number) return false;
    const bool inUse = (RecordFlags(base) & 1) != 0;
    if (((RecordFlags(part) & 1) != 0) != inUse) return false;
    return !inUse || LeView(part).u16(38) == LeView(base).u16(16);
}

// Inserts the rows of the file whose base record is `base` at `position`;
// returns how many.
std::uint32_t InsertRows(Session& session, std::uint32_t position, std::uint64_t sector,
                         std::span<const std::uint8_t> base, FileParts& parts) {
    const std::uint8_t flags = RecordFlags(base);
    const std::uint32_t own = OwnRecordNumber(base);
    std::vector<FileNameInfo> names = LinkNames(std::move(parts.facts.names));
    if (names.empty()) names.emplace_back();  // no name: empty, parent 0, time 0
    NtfsEntryRow row;
    row.sector = sector;
    row.size = parts.facts.size;
    if (parts.folder) {
        names.resize(1);
        row.type = "FOLDER";
        // An empty or deleted folder has no index entry to name it.
        row.self = parts.indexOwner != 0 ? parts.indexOwner : own;
        row.firstRun = parts.firstRun;
        row.deleted = flags == kFlagDeletedDir;
    } else {
        row.type = "File";
        row.deleted = flags == kFlagDeletedFile;
    }
    RecordTable& table = session.tables.NtfsEntryTable;
    std::uint32_t n = 0;
    // A file with several names (hard links) is listed in each of its folders.
    for (FileNameInfo& name : names) {
        row.name = std::move(name.name);
        row.parent = name.parent;
        row.created = name.created;
        if (!parts.folder) {
            row.self = SystemFileNumbers(row.name);
            if (row.self == 0) row.self = own;
        }
        row.Insert(table, static_cast<int>(position + n++));
    }
    return n;
}

}  // namespace

void AddNtfsEntryRowFromBytes(Session& session, std::uint32_t& rowCounter, std::uint64_t sector,
                              std::span<const std::uint8_t> rawRecord) {
    MftRecordBuffer record(rawRecord.size());
    std::copy_n(rawRecord.begin(), std::min(rawRecord.size(), record.size()), record.begin());
    ApplyUpdateSequence(record);

    NtfsState& ntfs = session.ntfs;
    const std::uint32_t own = OwnRecordNumber(record);
    if (const std::uint32_t base = BaseRecordOf(record); base != 0) {
        // A part of its base record's file, never a file of its own.
        if (own != 0) ntfs.extensions.push_back({base, own, sector});
        return;
    }
    FileParts parts;
    parts.folder = IsDirectoryFlag(RecordFlags(record));
    parts.Add(record);
    const std::uint32_t rows = InsertRows(session, rowCounter, sector, record, parts);
    // Its other records may lie anywhere in the sweep, before or after it.
    if (own != 0 && HasAttributeList(record)) ntfs.pendingBases.push_back({rowCounter, rows, sector, own});
    rowCounter += rows;
}

void JoinExtensionRecords(Session& session, std::uint32_t& rowCounter) {
    NtfsState& ntfs = session.ntfs;
    std::sort(ntfs.extensions.begin(), ntfs.extensions.end(), [](const SweptExtension& a, const SweptExtension& b) {
        return std::tie(a.base, a.number, a.sector) < std::tie(b.base, b.number, b.sector);
    });
    RecordTable& table = session.tables.NtfsEntryTable;
    MftRecordBuffer base{};
    MftRecordBuffer part{};
    // From the last row up, so the rows of the bases still to do keep their places.
    for (auto p = ntfs.pendingBases.rbegin(); p != ntfs.pendingBases.rend(); ++p) {
        auto [lo, hi] = std::equal_range(
            ntfs.extensions.begin(), ntfs.extensions.end(), SweptExtension{p->number, 0, 0},
            [](const SweptExtension& a, const SweptExtension& b) { return a.base < b.base; });
        if (lo == hi) continue;
        ReadMftRecord(session, p->sector, base);
        if (!HasSignature(base, "FILE")) continue;  // unreadable now: its rows stay
        FileParts parts;
        parts.folder = IsDirectoryFlag(RecordFlags(base));
        parts.Add(base);
        std::size_t tried = 0, joined = 0;
        for (auto at = lo; at != hi && tried < kMaxExtensionRecords; ++tried) {
            // Each number once: of its records, the one nearest the base.
            const std::uint64_t sector = SweptExtensionSector(ntfs, p->number, at->number, p->sector);
            const std::uint32_t number = at->number;
            while (at != hi && at->number == number) ++at;
            ReadMftRecord(session, sector, part);
            if (!PartOfFile(base, part, p->number)) continue;
            parts.Add(part);
            ++joined;
        }
        if (joined == 0) continue;
        for (std::uint32_t k = 0; k < p->rows; ++k) table.DeleteRow(static_cast<int>(p->row));
        const std::uint32_t rows = InsertRows(session, p->row, p->sector, base, parts);
        rowCounter = rowCounter - p->rows + rows;
    }
    ntfs.pendingBases.clear();
}

void AddNtfsEntryRow(Session& session, std::uint32_t& rowCounter, std::uint64_t sector) {
    MftRecordBuffer raw(kMaxMftRecordBytes);
    ReadSectors(session, sector, raw.Sectors(), raw.data());
    raw.Resize(LeView(raw).u32(28));
    AddNtfsEntryRowFromBytes(session, rowCounter, sector, raw);
    session.window.SetText(ctl::kDirectoriesCount, Dec(rowCounter));
}

void AddIndexBlockRow(Session& session, std::uint32_t& rowCounter, std::uint64_t sector,
                      std::span<const std::uint8_t> header) {
    const std::uint64_t size = std::uint64_t(LeView(header).u32(32)) + 24;
    if (size > kMaxIndexBlockBytes) return;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size), 0);
    ReadSectors(session, sector, static_cast<std::uint32_t>(size / 512), block.data());
    ApplyUpdateSequence(block);

    const LeView v(block);
    const std::uint64_t vcn = v.u64(16);
    const std::uint64_t first = std::uint64_t(v.u32(24)) + 24;
    if (first + 20 > size) return;
    const std::uint32_t owner = v.u32(static_cast<std::size_t>(first + 16));
    if (owner < 5 || owner == 0xFFFFFFFFu) return;

    MftRecordRow{sector, owner, vcn, 0xFFFFFFFFu}.Insert(session.tables.MftRecordTable, static_cast<int>(rowCounter));
    ++rowCounter;
}

}  // namespace salvora
