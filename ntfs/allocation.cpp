/*
 * Builds a map of claimed clusters from $Bitmap, then weighs the clusters of deleted files against
 * it. ReadNtfsAllocation has to run first: until it marks session.allocation known,
 * AssessNtfsRecord returns a default state and AssessNtfsFileRows returns without reading a
 * record. AssessNtfsFileRows rereads the records of deleted rows from disk, passes each to
 * AssessNtfsRecord and notes the result under the record's sector.
 */
#include "ntfs/allocation.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "session/row_views.h"
#include "session/session.h"

namespace salvora {

namespace {

// $Bitmap is read at most this large: 2^32 clusters, the most NTFS addresses.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t(1) << 29;
// Sectors per read, 512 KiB in bytes, which covers 4,194,304 clusters; a stop request is noticed
// between two such reads.
constexpr std::uint32_t kChunkSectors = 1024;

}  // namespace

void ReadNtfsAllocation(Session& s, std::uint64_t bitmapRecordSector) {
    VolumeAllocation& a = s.allocation;
    a.Clear();
    const FsParams& v = s.state.VolumeParams;
    if (bitmapRecordSector == 0 || v.SPC == 0) return;
    MftRecordBuffer record;
    ReadMftRecord(s, bitmapRecordSector, record);
    if (!HasSignature(record, "FILE")) return;
    // Number 0 passes as well as 6, so only a record that states some other number is turned away.
    if (const std::uint32_t own = OwnRecordNumber(record); own != 0 && own != 6) return;
    const DataAttribute data = LocateDataAttribute(record);
    const LeView rec(record);
    // The value at offset 16 is the starting VCN. A nonzero one marks a later piece of the
    // attribute, whose runs would not begin at the bitmap's first byte.
    if (!data.found || data.location != kDataNonResident || rec.u64(data.offset + 16) != 0) return;
    const std::uint64_t bytes = rec.u64(data.offset + 48);
    if (bytes == 0 || bytes > kMaxBitmapBytes) return;
    const std::size_t pairs = data.offset + rec.u16(data.offset + 32);
    if (pairs >= record.size()) return;
    std::vector<DataRun> runs;
    DecodeDataRuns(std::span<const std::uint8_t>(record).subspan(pairs), MappingPairRules{}, runs);

    // Filled locally and moved into the session only once complete, so every early return below
    // leaves the allocation as Clear() left it.
    ClusterBitmap map(bytes * 8);
    const std::uint64_t clusterBytes = v.SPC * 512;
    std::vector<std::uint8_t> buf(std::size_t(kChunkSectors) * 512);
    std::uint64_t done = 0;  // bytes of the bitmap placed
    for (const DataRun& run : runs) {
        if (done >= bytes) break;
        const std::uint64_t runBytes = std::min(run.length * clusterBytes, bytes - done);
        if (run.sparse) {
            done += runBytes;  // a sparse part says nothing is claimed there; NTFS never writes one
            continue;
        }
        const std::uint64_t first = v.Cluster0Start + std::uint64_t(run.firstCluster) * v.SPC;
        for (std::uint64_t o = 0; o < runBytes; o += buf.size()) {
            if (s.StopRequested()) return;
            const std::uint64_t take = std::min<std::uint64_t>(buf.size(), runBytes - o);
            // Rounded up to whole sectors: a last part of 1000 bytes reads 2 sectors, of which
            // only the 1000 bytes are loaded.
            const auto sectors = static_cast<std::uint32_t>((take + 511) / 512);
            if (ReadSectors(s, first + o / 512, sectors, buf.data()) != 1) return;
            // One bit stands for one cluster, so the byte position times 8 is the first cluster of
            // this piece.
            map.LoadBytes(buf.data(), static_cast<std::size_t>(take), (done + o) * 8);
        }
        done += runBytes;
    }
    if (done < bytes) return;  // the runs end before the bitmap does
    a.claimed = std::move(map);
    a.known = true;
}

RecoverabilityState AssessNtfsRecord(const Session& s, std::span<const std::uint8_t> record) {
    const VolumeAllocation& a = s.allocation;
    const std::uint64_t spc = s.state.VolumeParams.SPC;
    if (!a.known || spc == 0) return {};
    const DataAttribute data = LocateDataAttribute(record);
    // Without $DATA here, an attribute list may still place it in another record, so the state
    // stays unknown; with no list there are no clusters to lose.
    if (!data.found) return HasAttributeList(record) ? RecoverabilityState{} : JudgeRecoverability(0, 0, false);
    if (data.location == kDataResident) return JudgeRecoverability(0, 0, false);
    const LeView rec(record);
    if (data.location != kDataNonResident || rec.u64(data.offset + 16) != 0) return {};
    const std::uint64_t clusterBytes = spc * 512;
    const std::uint64_t size = std::min(rec.u64(data.offset + 48), rec.u64(data.offset + 56));
    const bool compressed = (rec.u16(data.offset + 12) & 0x00FF) != 0;
    const std::size_t pairs = data.offset + rec.u16(data.offset + 32);
    if (pairs >= record.size()) return {};
    // One list per thread, kept: a walk judges hundreds of thousands of records.
    thread_local std::vector<DataRun> runs;
    runs.clear();
    DecodeDataRuns(record.subspan(pairs), MappingPairRules{}, runs);

    // Rounded up to whole clusters: 5000 bytes in 4096-byte clusters need 2. For a compressed file
    // the maximum keeps the loop going through every run, since its byte size does not tell how
    // many clusters it occupies.
    const std::uint64_t needed = compressed ? UINT64_MAX : (size + clusterBytes - 1) / clusterBytes;
    std::uint64_t vcn = 0, clusters = 0, claimed = 0;
    bool firstSeen = false, firstClaimed = false;
    for (const DataRun& run : runs) {
        if (vcn >= needed) break;
        const std::uint64_t take = std::min(run.length, needed - vcn);
        if (!run.sparse) {
            const auto lcn = static_cast<std::uint64_t>(run.firstCluster);
            // The first cluster that is really stored is judged separately, as its loss is passed
            // on apart from the totals.
            if (!firstSeen) {
                firstSeen = true;
                firstClaimed = a.claimed.Claimed(lcn);
            }
            clusters += take;
            claimed += a.claimed.ClaimedIn(lcn, take);
        }
        // Sparse runs advance the position too, so a hole counts as covered without adding to
        // either total.
        vcn += take;
    }
    // With 10 clusters needed and runs for 6, the other 4 are added to both totals. If no stored
    // run was seen at all, the first cluster counts as claimed as well.
    if (!compressed && vcn < needed) {
        if (HasAttributeList(record)) return {};
        const std::uint64_t missing = needed - vcn;
        clusters += missing;
        claimed += missing;
        if (!firstSeen) firstClaimed = true;
    }
    return JudgeRecoverability(clusters, claimed, firstClaimed);
}

void AssessNtfsFileRows(Session& s) {
    VolumeAllocation& a = s.allocation;
    if (!a.known) return;
    RecordTable& files = s.tables.FatEntryTable2;
    // Each record once, in disk order; the links of a file share it.
    std::vector<std::uint64_t> sectors;
    for (int i = 0; i < files.RowCount(); ++i)
        if (files.Cell(i, col::Deleted) == "1") sectors.push_back(EntryRow::Read(files, i).SectorValue());
    // Sorting puts equal sectors side by side, which std::unique needs to drop the duplicates.
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    MftRecordBuffer record;
    for (std::uint64_t sector : sectors) {
        if (s.StopRequested()) break;
        if (sector == 0 || a.Find(sector)) continue;
        ReadMftRecord(s, sector, record);
        if (HasSignature(record, "FILE")) a.Note(sector, AssessNtfsRecord(s, record));
    }
    // Reached after a stop as well, so the states noted up to then are sealed too.
    a.Seal();
}

}  // namespace salvora
