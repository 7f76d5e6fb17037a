/*
 * Sweeps the selected sector range once, sorts sectors by signature into boot sectors, FILE
 * records and INDX blocks, and adds table rows for the hits. ScanDiskForMftRecords resets the
 * counters and leftovers in session.ntfs, runs Sweep and then joins extension records to their
 * files, which needs the rows of the whole sweep. Sweep reads chunk by chunk but handles stop
 * requests and progress block by block, and the counters in session.ntfs feed the labels.
 */
#include "ntfs/mft_scan.h"

#include <algorithm>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/mft_record.h"
#include "ntfs/record_rows.h"
#include "partition/volume_params.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

constexpr std::uint32_t kBlockSectors = 16;    // the unit the range is examined in
constexpr std::uint32_t kChunkBlocks = 128;    // blocks per read request (1 MiB)
constexpr std::uint32_t kLabelEverySectors = 1000;
// What a record of the largest size still needs when only its first sector lies in the chunk: 7
// more sectors for 4096 bytes.
constexpr std::uint32_t kTailSectors = kMaxMftRecordBytes / 512 - 1;

void AddBootSectorRow(Session& session, const LeView& boot, std::uint64_t lba) {
    const NtfsBootGeometry g = DecodeNtfsBootGeometry(boot);
    NtfsBootRow row;
    row.sector = lba;
    row.sectorsPerCluster = g.sectorsPerCluster;
    row.indexRecordSectors = g.indexRecordSectors;
    row.totalSectors = g.totalSectors;
    row.mftCluster = g.mftCluster;
    row.mftMirrorCluster = g.mftMirrorCluster;
    // The counter doubles as the index of the next row, so it is raised only after the insert.
    row.Insert(session.tables.FileSystemTable, static_cast<int>(session.ntfs.bootSectors));
    ++session.ntfs.bootSectors;
    session.window.SetText(ctl::kBootSectorsCount, Dec(session.ntfs.bootSectors));
}

// The sweep itself; it ends early on a stop.
void Sweep(Session& session) {
    WindowOps& w = session.window;
    NtfsState& ntfs = session.ntfs;

    const std::uint64_t first = session.state.Selection.StartSector;
    const std::uint64_t end = session.state.Selection.EndSector;
    const std::string endText = Dec64(end);
    w.SetText(ctl::kDirectoriesCount, "0");
    w.SetText(ctl::kBootSectorsCount, "0");
    w.SetText(ctl::kProgressCaption, "Sector  0 / " + endText);

    // Extra sectors per chunk, so a FILE record starting in the chunk's last
    // sectors is whole, of whichever size.
    std::vector<std::uint8_t> chunk;
    std::uint32_t sinceLabel = 0;
    std::uint32_t shownEntries = 0;
    int lastPercent = -1;
    for (std::uint64_t base = first; base < end; base += std::uint64_t(kBlockSectors) * kChunkBlocks) {
        // Rounded up to whole blocks: with 100 sectors left this gives 7 blocks or 112 sectors, so
        // the last block may reach up to 15 sectors past the end of the range.
        const std::uint64_t blocks = std::min<std::uint64_t>(kChunkBlocks, (end - base + kBlockSectors - 1) / kBlockSectors);
        const std::uint32_t sectors = static_cast<std::uint32_t>(blocks * kBlockSectors);
        chunk.assign(std::size_t(sectors + kTailSectors) * 512, 0);
        ReadSectors(session, base, sectors + kTailSectors, chunk.data());
        // Only the blocks are searched for signatures. The tail sectors are read again as the
        // start of the next chunk, so a record beginning there is not listed twice.
        for (std::uint32_t b = 0; b < blocks; ++b) {
            if (session.StopRequested()) return;
            const std::uint64_t i = base + std::uint64_t(b) * kBlockSectors;
            for (std::uint32_t k = 0; k < kBlockSectors; ++k) {
                const std::size_t at = (std::size_t(b) * kBlockSectors + k) * 512;
                const LeView sector(chunk.data() + at, 512);
                const std::uint64_t lba = i + k;
                if (sector.u8(510) == 0x55 && sector.u8(511) == 0xAA) {
                    if (sector.matches(3, "NTFS")) AddBootSectorRow(session, sector, lba);
                } else if (sector.matches(0, "FILE") && IsMftRecordSize(sector.u32(28))) {
                    // The record's own size field at offset 28 decides how many bytes go along,
                    // and it is checked before the span is built; a record starting near the
                    // chunk's end runs on into the tail sectors.
                    AddNtfsEntryRowFromBytes(session, ntfs.entryRows, lba,
                                             std::span<const std::uint8_t>(chunk.data() + at, sector.u32(28)));
                } else if (sector.matches(0, "INDX")) {
                    AddIndexBlockRow(session, ntfs.indexRows, lba, sector.bytes());
                }
            }
            sinceLabel += kBlockSectors;
            // Blocks add 16 sectors each, so the label moves after 63 blocks, at 1008 sectors.
            if (sinceLabel >= kLabelEverySectors) {
                w.SetText(ctl::kProgressCaption, "Sector  " + Dec64(i) + " / " + endText);
                sinceLabel = 0;
                if (shownEntries != ntfs.entryRows) {
                    shownEntries = ntfs.entryRows;
                    w.SetText(ctl::kDirectoriesCount, Dec(shownEntries));
                }
            }
            // Measured from sector 0 of the disk, not from the start of the range: a range from
            // 500 to 1000 opens at 50 %. The outer loop needs base < end, so end cannot be 0 here.
            const int percent = static_cast<int>(i * 100 / end);
            if (percent != lastPercent) {
                lastPercent = percent;
                w.SetProgress(ctl::kProgress, percent);
                w.SetProgressText(ctl::kProgress, std::to_string(percent) + " % Completed");
            }
        }
        // Catches up after each chunk with rows added since the last label refresh.
        if (shownEntries != ntfs.entryRows) {
            shownEntries = ntfs.entryRows;
            w.SetText(ctl::kDirectoriesCount, Dec(shownEntries));
        }
    }
}

}  // namespace

void ScanDiskForMftRecords(Session& session) {
    NtfsState& ntfs = session.ntfs;
    // These restart together: the boot counter is also a row index, and extension data left from
    // an earlier sweep would otherwise be joined to the new rows.
    ntfs.entryRows = 0;
    ntfs.indexRows = 0;
    ntfs.bootSectors = 0;
    ntfs.extensions.clear();
    ntfs.pendingBases.clear();
    Sweep(session);
    // Also after a stop: the files found so far get all the names and sizes
    // their records found so far give.
    JoinExtensionRecords(session, ntfs.entryRows);
    session.window.SetText(ctl::kDirectoriesCount, Dec(ntfs.entryRows));
}

}  // namespace salvora
