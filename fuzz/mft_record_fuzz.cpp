// One 1024-byte MFT record: the update-sequence fixup, the attribute walk
// and everything taken from it (file names in every namespace, the data size
// and place, the attribute list, the index root's owner, the first run of the
// index allocation, the mapping pairs of the data), and the rows the
// professional sweep makes of it.
// Input: the record's bytes (padded with zeros, cut at 1024).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/record_rows.h"
#include "save/save_engine.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzSession* fs = new FuzzSession(std::make_shared<SparseDisk>(1));
    MftRecordBuffer record{};
    std::copy_n(data, std::min(size, record.size()), record.begin());
    const MftRecordBuffer raw = record;
    ApplyUpdateSequence(record);

    FileNameInfo name;
    for (int ns = kNsPosix; ns <= kNsWin32AndDos; ++ns) FindFileName(record, ns, name);
    FindPreferredFileName(record, name);
    std::uint64_t dataSize = 0;
    GetDataSize(record, dataSize);
    const DataAttribute at = LocateDataAttribute(record);
    if (at.found && at.offset >= record.size()) __builtin_trap();
    if (at.location == kDataNonResident) {
        FileRunList runs;
        DecodeFileRuns(record, at.offset, runs);
    }
    RecordNumberList numbers;
    CollectAttributeList(record, numbers);
    if (numbers.count > RecordNumberList::kCapacity) __builtin_trap();
    GetIndexRootOwner(record);
    GetIndexAllocationFirstRun(record);

    HasAttributeList(record);
    FileRecordFacts facts;
    facts.Add(record);
    LinkNames(facts.names);

    // An extension record makes no row; any other record at least one.
    Session& s = fs->session;
    s.tables.NtfsEntryTable.Clear();
    s.ntfs.extensions.clear();
    s.ntfs.pendingBases.clear();
    std::uint32_t rows = 0;
    AddNtfsEntryRowFromBytes(s, rows, 0, raw);
    JoinExtensionRecords(s, rows);
    if ((BaseRecordOf(record) != 0) != (rows == 0)) __builtin_trap();
    if (rows != static_cast<std::uint32_t>(s.tables.NtfsEntryTable.RowCount())) __builtin_trap();
    return 0;
}
