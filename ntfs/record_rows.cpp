#include "ntfs/record_rows.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/mft_record.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

void AddNtfsEntryRowFromBytes(Session& session, std::uint32_t& rowCounter, std::uint32_t sector,
                              std::span<const std::uint8_t> rawRecord) {
    MftRecordBuffer record{};
    std::copy_n(rawRecord.begin(), std::min(rawRecord.size(), record.size()), record.begin());
    ApplyUpdateSequence(record);

    FileNameInfo name;
    FindPreferredFileName(record, name);  // none: empty name, parent 0, time 0
    std::uint64_t size = 0;
    GetDataSize(record, size);
    const std::uint8_t flags = RecordFlags(record);

    // Records of NTFS 3.1 carry their own number at 44 (the update sequence
    // then starts at 48 or later); older ones leave it to the numbering.
    const LeView header(record);
    const std::uint32_t ownNumber = header.u16(4) >= 48 ? header.u32(44) : 0;

    NtfsEntryRow row;
    row.name = name.name;
    row.sector = sector;
    row.parent = name.parent;
    row.created = name.created;
    row.size = size;
    if (IsDirectoryFlag(flags)) {
        row.type = "FOLDER";
        row.self = GetIndexRootOwner(record);
        // An empty or deleted folder has no index entry to name it.
        if (row.self == 0) row.self = ownNumber;
        row.firstRun = GetIndexAllocationFirstRun(record);
        row.deleted = flags == kFlagDeletedDir;
    } else {
        row.type = "File";
        row.self = SystemFileNumbers(name.name);
        if (row.self == 0) row.self = ownNumber;
        row.firstRun = 0;
        row.deleted = flags == kFlagDeletedFile;
    }
    row.Insert(session.tables.NtfsEntryTable, static_cast<int>(rowCounter));
    ++rowCounter;
}

void AddNtfsEntryRow(Session& session, std::uint32_t& rowCounter, std::uint32_t sector) {
    MftRecordBuffer raw{};
    ReadSectors(session, sector, kMftRecordSectors, raw.data());
    AddNtfsEntryRowFromBytes(session, rowCounter, sector, raw);
    session.window.SetText(ctl::kDirectoriesCount, Dec(rowCounter));
}

void AddIndexBlockRow(Session& session, std::uint32_t& rowCounter, std::uint32_t sector,
                      std::span<const std::uint8_t> header) {
    const std::uint64_t size = std::uint64_t(LeView(header).u32(32)) + 24;
    if (size > kMaxIndexBlockBytes) return;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size), 0);
    ReadSectors(session, sector, static_cast<std::uint32_t>(size / 512), block.data());
    ApplyUpdateSequence(block);

    const LeView v(block);
    const std::uint32_t vcn = v.u32(16);
    const std::uint64_t first = std::uint64_t(v.u32(24)) + 24;
    if (first + 20 > size) return;
    const std::uint32_t owner = v.u32(static_cast<std::size_t>(first + 16));
    if (owner < 5 || owner == 0xFFFFFFFFu) return;

    MftRecordRow{sector, owner, vcn, 0xFFFFFFFFu}.Insert(session.tables.MftRecordTable, static_cast<int>(rowCounter));
    ++rowCounter;
}

}  // namespace salvora
