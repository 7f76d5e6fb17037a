/*
 * Works out where the $MFT lies on the disk and turns record numbers into sectors. BuildMftRunList
 * checks records 5 and 0, decodes the runs of record 0's $DATA and, when an attribute list names
 * further $DATA parts, starts over and decodes the runs record by record in list order.
 * MftSectorOf searches those runs, and the rebuild itself leans on it to find each later part
 * through the parts already decoded. Runs and geometry live in session.ntfs, so the build must
 * come before a lookup through the session.
 */
#include "ntfs/mft_run_list.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "session/session.h"

namespace salvora {

namespace {

struct MftReader {
    Session& session;
    const std::string& device;

    std::uint32_t recordSectors;

    void Record(std::uint64_t sector, MftRecordBuffer& record) {
        record.ResizeSectors(recordSectors);
        // Zeroed first, so that a read delivering nothing cannot leave the previous record, with
        // its valid signature, in the buffer.
        record.fill(0);
        ReadSectors(session, device, sector, record.Sectors(), record.data());
        // Must precede any parsing: on disk the last two bytes of each 512-byte sector hold the
        // update sequence number instead of data.
        ApplyUpdateSequence(record);
    }
};

// First attribute of a type (any name), walking as the record routines do.
std::optional<std::size_t> FirstAttributeOfType(const LeView& rec, std::uint32_t wanted) {
    const std::size_t size = rec.size();
    // Taken as signed, so an offset of 0x8000 or more counts as negative and yields no attribute.
    const std::int16_t first = static_cast<std::int16_t>(rec.u16(20));
    if (first < 0 || static_cast<std::size_t>(first) + 1 >= size) return std::nullopt;
    std::size_t off = static_cast<std::size_t>(first);
    for (;;) {
        auto type = rec.get<std::uint32_t>(off);
        if (!type || *type == 0 || *type == 0xFFFFFFFFu) return std::nullopt;
        if (*type == wanted) return off;
        auto length = rec.get<std::uint32_t>(off + 4);
        // A zero length would keep the loop on one attribute for ever. A length above the record
        // size is refused before it is added, so off stays below twice that size and cannot wrap.
        if (!length || *length == 0 || *length > size) return std::nullopt;
        off += *length;
        if (off + 1 >= size) return std::nullopt;
    }
}

// The mapping pairs of the record's first $DATA attribute, taken at offset 64
// of the attribute and bounded by the attribute and the record.
std::span<const std::uint8_t> DataRuns(const MftRecordBuffer& record) {
    const LeView rec(record);
    auto off = FirstAttributeOfType(rec, kAttrData);
    if (!off) return {};
    // With the attribute at 256 and a length of 72 the pairs take bytes 320 to 327; a length of 64
    // or less leaves an empty span.
    const std::size_t end = std::min<std::size_t>(*off + rec.u32(*off + 4), record.size());
    const std::size_t runs = *off + 64;
    if (runs >= end) return {};
    return std::span<const std::uint8_t>(record).subspan(runs, end - runs);
}

// Collects the record numbers of the $DATA (0x80) entries of an attribute
// list's value bytes.
void CollectDataEntries(std::span<const std::uint8_t> value, std::vector<std::uint32_t>& numbers) {
    const LeView v(value);
    std::size_t entry = 0;
    while (numbers.size() < kMaxMftExtensionRecords) {
        if (!v.has(entry, 6)) return;
        const std::uint16_t length = v.u16(entry + 4);
        // A non-resident list arrives as whole sectors, so filler may follow its last entry; a
        // zero length there ends the walk.
        if (length == 0) return;
        if (v.u8(entry) == kAttrData) {
            // The low 32 bits of the entry's file reference, the width MftSectorOf takes for a
            // record number.
            auto number = v.get<std::uint32_t>(entry + 16);
            if (!number) return;
            numbers.push_back(*number);
        }
        entry += length;
    }
}

}  // namespace

std::uint64_t MftSectorOf(const MftRunList& runs, std::uint32_t n, std::uint32_t recordSectors) {
    const std::uint64_t t = std::uint64_t(recordSectors) * n;
    if (runs.Count() == 0 || t >= runs.TotalSectors()) return 0;
    // First run whose end lies beyond t.
    std::size_t lo = 0, hi = runs.Count() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (t < runs.EndOffset(mid)) hi = mid;
        else lo = mid + 1;
    }
    // EndOffset counts sectors from the start of the $MFT. With runs of 100 sectors at 1000 and 50
    // at 5000, record 60 of 2 sectors has t = 120, falls in the second run and gives 5000 + (120 -
    // 100) = 5020.
    const std::uint64_t before = lo == 0 ? 0 : runs.EndOffset(lo - 1);
    return runs.Start(lo) + (t - before);
}

std::uint64_t MftSectorOf(const Session& session, std::uint32_t n) {
    return MftSectorOf(session.ntfs.mftRuns, n, session.ntfs.recordSectors);
}

void BuildMftRunList(Session& session, std::uint64_t volumeStart, const std::string& deviceName,
                     std::uint64_t mftSector, std::uint64_t spc, std::uint32_t recordSectors) {
    MftRunList& runs = session.ntfs.mftRuns;
    runs.Clear();
    session.ntfs.volumeStart = volumeStart;
    session.ntfs.sectorsPerCluster = spc;
    session.ntfs.recordSectors = recordSectors;
    MftReader reader{session, deviceName, recordSectors};

    MftRecordBuffer record;
    reader.Record(mftSector + 5 * std::uint64_t(recordSectors), record);  // record 5, the root directory
    if (!HasSignature(record, "FILE")) return;
    reader.Record(mftSector, record);
    if (!HasSignature(record, "FILE")) return;

    DecodeMappingPairs(DataRuns(record), volumeStart, spc, runs, false);

    // Extension records named by the attribute list of record 0.
    std::vector<std::uint32_t> numbers;
    const LeView rec(record);
    if (auto list = FirstAttributeOfType(rec, kAttrAttributeList)) {
        const std::size_t off = *list;
        // In a resident attribute offset 20 holds the value offset, 24 when the attribute has no
        // name. In a non-resident one the same bytes belong to the upper half of the starting VCN,
        // which is 0 for a list starting at VCN 0.
        if (rec.u16(off + 20) == 24) {
            const std::size_t end = std::min<std::size_t>(off + rec.u16(off + 4), record.size());
            if (off + 24 < end)
                CollectDataEntries(std::span<const std::uint8_t>(record).subspan(off + 24, end - off - 24), numbers);
        } else {
            const std::int16_t mp = static_cast<std::int16_t>(rec.u16(off + 32));
            const std::size_t end = std::min<std::size_t>(off + rec.u32(off + 4), record.size());
            if (mp > 0 && off + static_cast<std::size_t>(mp) < end) {
                MftRunList listRuns(kMaxAttributeListRuns);
                const std::size_t at = off + static_cast<std::size_t>(mp);
                DecodeMappingPairs(std::span<const std::uint8_t>(record).subspan(at, end - at), volumeStart, spc,
                                   listRuns, false);
                // The list's bytes, run after run, capped well above any real list.
                std::vector<std::uint8_t> bytes;
                std::vector<std::uint8_t> sector(512);
                // Both loops test the cap before each read, so at 512 bytes a sector no more than
                // 512 sectors are read.
                for (std::size_t i = 0; i < listRuns.Count() && bytes.size() < kMaxAttributeListBytes; ++i) {
                    for (std::uint64_t s = 0; s < listRuns.Length(i) && bytes.size() < kMaxAttributeListBytes; ++s) {
                        // A stop here keeps the runs decoded from record 0 alone.
                        if (session.StopRequested()) return;
                        std::fill(sector.begin(), sector.end(), 0);
                        ReadSectors(session, deviceName, listRuns.Start(i) + s, 1, sector.data());
                        bytes.insert(bytes.end(), sector.begin(), sector.end());
                    }
                }
                CollectDataEntries(bytes, numbers);
            }
        }
    }
    // Without $DATA entries the runs decoded above from record 0 stand.
    if (numbers.empty()) return;

    // Rebuild the runs from the records that hold the parts of $DATA, in list order.
    runs.Clear();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (session.StopRequested()) return;
        std::uint64_t sector;
        if (i == 0) {
            // The runs are empty at this point, so the first part is placed by counting straight
            // on from mftSector; number 0 gives record 0 itself.
            sector = mftSector + std::uint64_t(recordSectors) * numbers[0];
        } else {
            // Looked up in the parts decoded so far, which is why list order matters: a part must
            // lie in the range the earlier ones cover. A miss ends the build and keeps the runs
            // gathered up to here.
            sector = MftSectorOf(runs, numbers[i], recordSectors);
            if (sector == 0) return;
        }
        reader.Record(sector, record);
        if (!HasSignature(record, "FILE")) return;
        DecodeMappingPairs(DataRuns(record), volumeStart, spc, runs, true);
    }
}

}  // namespace salvora
