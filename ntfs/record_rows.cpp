#include "ntfs/record_rows.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/mft_record.h"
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
    std::uint32_t size = 0;
    GetDataSize(record, size);
    const std::uint8_t flags = RecordFlags(record);

    RecordTable& t = session.tables.NtfsEntryTable;
    const int row = t.InsertRow(static_cast<int>(rowCounter), name.name);
    t.SetCell(row, col::NeSector, Dec(sector));
    t.SetCell(row, col::NeParentMFT, Dec(name.parent));
    t.SetCell(row, col::NeFsNumber, "0");
    t.SetCell(row, col::NeDate, DecSigned64(name.created));
    t.SetCell(row, col::NeSize, Dec(size));
    if (IsDirectoryFlag(flags)) {
        t.SetCell(row, col::NeType, "FOLDER");
        t.SetCell(row, col::NeSelfMFT, Dec(GetIndexRootOwner(record)));
        t.SetCell(row, col::NeFirstRun, Dec(GetIndexAllocationFirstRun(record)));
        if (flags == kFlagDeletedDir) t.SetCell(row, col::NeDeleted, "1");
    } else {
        t.SetCell(row, col::NeType, "File");
        t.SetCell(row, col::NeSelfMFT, Dec(SystemFileNumbers(name.name)));
        t.SetCell(row, col::NeFirstRun, "0");
        if (flags == kFlagDeletedFile) t.SetCell(row, col::NeDeleted, "1");
    }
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

    RecordTable& t = session.tables.MftRecordTable;
    const int row = t.InsertRow(static_cast<int>(rowCounter), Dec(sector));
    t.SetCell(row, col::MrMftReference, Dec(owner));
    t.SetCell(row, col::MrVcn, Dec(vcn));
    t.SetCell(row, col::MrFsNumber, Dec(0xFFFFFFFFu));
    ++rowCounter;
}

}  // namespace salvora
