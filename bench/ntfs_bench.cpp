// NTFS engine benchmark: a synthetic volume of N MFT records (default
// 500,000) with one folder per 50 records. Times the standard walk
// (BuildMftRunList + WalkMft) and the professional sweep with the numbering
// (ScanDiskForMftRecords + AssignMftNumbers), and reports peak memory.
// Record 6 is $Bitmap; with a deleted share, that share of the files is
// deleted, each with a run of one cluster, and the walk is timed again with
// the states of the deleted files judged ($Bitmap read, each judged).
//   bench_ntfs [records] [image path] [deleted percent, default 0]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "ntfs/allocation.h"
#include "ntfs/mft_run_list.h"
#include "ntfs/mft_scan.h"
#include "ntfs/mft_walk.h"
#include "ntfs/numbering.h"
#include "session/row_views.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

using namespace salvora;

namespace {

// Eight 512-byte sectors make a 4096-byte cluster, so one cluster holds four 1024-byte records or
// exactly one INDX block.
constexpr std::uint32_t kSpc = 8;
// Has to stay a multiple of kSpc, since the boot sector and the $MFT's own run store it divided by
// kSpc.
constexpr std::uint32_t kMftSector = 64;  // cluster 8
constexpr std::uint32_t kFolderEvery = 50;

void Put16(std::uint8_t* b, std::size_t at, std::uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void Put32(std::uint8_t* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
void Put64(std::uint8_t* b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Applies the NTFS update sequence: the last two bytes of each sector move into the array at `usa`
// and the check value 7 takes their place. The array holds one word more than there are sectors: 3
// words for a record, 9 for an INDX block. Call it last, because a later write to a sector's end
// would overwrite the check value.
void Protect(std::uint8_t* b, std::size_t size, std::size_t usa) {
    const std::size_t sectors = size / 512;
    Put16(b, 4, static_cast<std::uint16_t>(usa));
    Put16(b, 6, static_cast<std::uint16_t>(sectors + 1));
    Put16(b, usa, 7);
    for (std::size_t k = 0; k < sectors; ++k) {
        // The real bytes are saved before the next line overwrites them; a reader puts them back
        // from here.
        b[usa + 2 + 2 * k] = b[510 + 512 * k], b[usa + 3 + 2 * k] = b[511 + 512 * k];
        Put16(b, 510 + 512 * k, 7);
    }
}
std::string NameOf(std::uint32_t n, bool folder) { return (folder ? "folder_" : "file_") + std::to_string(n) + (folder ? "" : ".txt"); }
std::int64_t TimeOf(std::uint32_t n) { return 132000000000000000LL + n * 10000LL; }
// Integer division rounds down to the folder's number: file 1234 gives 24 * 50 = 1200. Records
// below 50 hang from record 5, the root.
std::uint32_t ParentOf(std::uint32_t n) { return n < kFolderEvery ? 5 : (n / kFolderEvery) * kFolderEvery; }

// A FILE record: $FILE_NAME, then $DATA (files) or an empty $I30 root and
// an allocation whose first run is `indexCluster` (folders).
struct DataLayout {
    std::uint64_t bitmapCluster = 0;  // $Bitmap's data
    std::uint64_t bitmapBytes = 0;
    std::uint64_t clusters = 0;       // of the volume
    std::uint32_t deletedPercent = 0;
};

// With 10 percent, records ending in 00 to 09 qualify, but those below 24 stay live. Callers test
// for a folder first, so record 200 stays a live folder while 201 to 209 are deleted.
bool DeletedFile(std::uint32_t n, const DataLayout& d) { return n >= 24 && n % 100 < d.deletedPercent; }

// Lays the attributes one after another from offset 56, with `at` as the running position. The
// lengths written must equal the steps `at` takes, as a reader goes from one attribute to the next
// by them.
void MakeRecord(std::uint8_t* r, std::uint32_t n, bool folder, std::uint32_t indexCluster, std::uint64_t mftClusters,
                const DataLayout& d) {
    // The caller reuses one buffer for all records. Clearing it removes the previous record and
    // supplies the zeros counted on below, such as the high bytes of names and the ends of run
    // lists.
    std::memset(r, 0, 1024);
    std::memcpy(r, "FILE", 4);
    // The first attribute starts at 56, just past the update sequence array, which takes bytes 48
    // to 53.
    Put16(r, 20, 56);
    // Bit 0 means in use and bit 1 means folder, so a deleted file has neither.
    r[22] = folder ? 3 : DeletedFile(n, d) ? 0 : 1;
    Put32(r, 28, 1024);
    std::size_t at = 56;
    const std::string name = n == 0 ? "$MFT" : n == 6 ? "$Bitmap" : NameOf(n, folder);
    const std::size_t value = 66 + 2 * name.size();
    // Attributes are padded to 8 bytes. For file_1234.txt, 13 characters, the value is 66 + 26 =
    // 92 bytes and the attribute 24 + 92 = 116, rounded up to 120.
    const std::size_t len = (24 + value + 7) & ~std::size_t(7);
    Put32(r, at, 0x30), Put32(r, at + 4, static_cast<std::uint32_t>(len)), Put32(r, at + 16, static_cast<std::uint32_t>(value));
    Put16(r, at + 20, 24);
    Put32(r, at + 24, n == 0 ? 5 : ParentOf(n));
    Put64(r, at + 32, static_cast<std::uint64_t>(TimeOf(n)));
    Put32(r, at + 24 + 56, folder ? 0x10000000u : 0x20u);
    r[at + 24 + 64] = static_cast<std::uint8_t>(name.size());
    r[at + 24 + 65] = 1;
    for (std::size_t i = 0; i < name.size(); ++i) r[at + 24 + 66 + 2 * i] = name[i];
    at += len;
    if (!folder) {
        // The run list starts at byte 64. Six bytes of run and the zero that ends the list fit in
        // 72, while nine bytes need the next multiple of 8.
        const std::uint32_t dataLength = n == 6 ? 80 : 72;  // $Bitmap's run takes 9 bytes
        Put32(r, at, 0x80), Put32(r, at + 4, dataLength), r[at + 8] = 1;
        Put16(r, at + 32, 64);
        // Live files other than $MFT and $Bitmap state a size but get no run: the zero at byte 64
        // ends their list at once.
        Put64(r, at + 48, n == 0 ? mftClusters * kSpc * 512 : n == 6 ? d.bitmapBytes : 1000 + n);
        Put64(r, at + 56, n == 6 ? d.bitmapBytes : 1000 + n);
        if (n == 0) {  // the $MFT's own run: 4-byte length, 1-byte offset
            // In a run's first byte the low half is the size of the length field and the high half
            // the size of the offset field, so 0x14 means 4 and 1.
            r[at + 64] = 0x14;
            Put32(r, at + 65, static_cast<std::uint32_t>(mftClusters));
            r[at + 69] = kMftSector / kSpc;
        } else if (n == 6) {  // 4-byte length, 4-byte offset
            r[at + 64] = 0x44;
            Put32(r, at + 65, static_cast<std::uint32_t>((d.bitmapBytes + kSpc * 512 - 1) / (kSpc * 512)));
            Put32(r, at + 69, static_cast<std::uint32_t>(d.bitmapCluster));
        } else if (DeletedFile(n, d)) {  // one cluster somewhere in the volume: 1-byte length, 4-byte offset
            r[at + 64] = 0x41;
            r[at + 65] = 1;
            // The multiplier scatters the clusters in the same way on each run, and the remainder
            // keeps them inside the volume. The 64-bit product matters above about 542,000
            // records, where 32 bits would wrap.
            Put32(r, at + 66, static_cast<std::uint32_t>(std::uint64_t(n) * 7919 % d.clusters));
        }
        at += dataLength;
    } else {
        Put32(r, at, 0x90), Put32(r, at + 4, 152), r[at + 9] = 4;
        // The value follows the 24-byte header and the 8 bytes of the name $I30.
        Put16(r, at + 20, 32);
        const char* i30 = "$I30";
        for (int i = 0; i < 4; ++i) r[at + 24 + 2 * i] = i30[i];
        at += 152;
        Put32(r, at, 0xA0), Put32(r, at + 4, 80), r[at + 8] = 1, r[at + 9] = 4;
        Put16(r, at + 32, 72);
        for (int i = 0; i < 4; ++i) r[at + 64 + 2 * i] = i30[i];
        // A run of one cluster, which is one whole INDX block.
        r[at + 72] = 0x41, r[at + 73] = 1;
        Put32(r, at + 74, indexCluster);
        at += 80;
    }
    // This type value ends the attribute list.
    Put32(r, at, 0xFFFFFFFFu);
    Protect(r, 1024, 48);
}

// The high-water mark of the whole process, in KiB on Linux. It never falls, so a later figure
// also covers the image build and the earlier passes.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The empty overrides keep the base class's handling of these calls out of the times and the
// memory figures.
class QuietWindow : public testing::RecordingWindow {
public:
    void SetText(int, const std::string&) override {}
    void SetProgress(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    // std::stoul throws on text that is not a number and nothing here catches it, so a mistyped
    // count ends the program.
    const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : 500000;
    testing::TempDir dir;
    // A path given here is overwritten with a new image, not read as an existing volume.
    const std::string image = argc > 2 ? argv[2] : dir / "bench_ntfs.img";
    // Two sectors a record, rounded up to whole clusters: 500,000 records take 125,000 clusters.
    const std::uint64_t mftClusters = (std::uint64_t(records) * 2 + kSpc - 1) / kSpc;
    const std::uint32_t indexStart = static_cast<std::uint32_t>(kMftSector + mftClusters * kSpc);
    const std::uint32_t folders = records / kFolderEvery;

    // INDX blocks of 8 sectors after the $MFT, listing every folder (as a
    // folder entry of its parent), about 30 entries a block.
    std::vector<std::uint32_t> folderNumbers;
    // Starts at 50 because record 0 is the $MFT itself, not a folder.
    for (std::uint32_t n = kFolderEvery; n < records; n += kFolderEvery) folderNumbers.push_back(n);
    const std::uint32_t perBlock = 30;
    // Rounded up: 9,999 folders need 334 blocks, the last one holding 9.
    const std::uint32_t blocks = static_cast<std::uint32_t>((folderNumbers.size() + perBlock - 1) / perBlock);
    DataLayout layout;
    layout.deletedPercent = argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 0;
    layout.bitmapCluster = (indexStart + std::uint64_t(blocks) * 8 + kSpc - 1) / kSpc;
    // The volume's clusters: the bitmap's own ones counted, a bit each.
    std::uint64_t clusters = layout.bitmapCluster + 8;
    // The bitmap needs a bit for its own clusters too, so its size and the cluster count depend on
    // each other and are repeated until they settle. With the default count, 125,350 becomes
    // 125,354 on the first round and stays there. Eight spare clusters follow the bitmap.
    for (int i = 0; i < 4; ++i)
        clusters = layout.bitmapCluster + ((clusters + 7) / 8 + kSpc * 512 - 1) / (kSpc * 512) + 8;
    layout.clusters = clusters;
    layout.bitmapBytes = (clusters + 7) / 8;
    const std::uint64_t totalSectors = clusters * kSpc;

    auto t0 = std::chrono::steady_clock::now();
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        std::vector<std::uint8_t> sector(512, 0);
        // Boot sector.
        std::memcpy(sector.data() + 3, "NTFS    ", 8);
        Put16(sector.data(), 11, 512);
        sector[13] = kSpc;
        // NTFS leaves the volume's last sector out of this count.
        Put32(sector.data(), 40, static_cast<std::uint32_t>(totalSectors - 1));
        Put32(sector.data(), 48, kMftSector / kSpc);
        Put32(sector.data(), 56, 2);
        Put32(sector.data(), 68, 1);
        sector[510] = 0x55, sector[511] = 0xAA;
        out.write(reinterpret_cast<char*>(sector.data()), 512);
        // Fills sectors 1 to 63, so that record 0 lands on kMftSector.
        std::vector<std::uint8_t> zeros((kMftSector - 1) * 512, 0);
        out.write(reinterpret_cast<char*>(zeros.data()), zeros.size());
        std::vector<std::uint8_t> rec(1024);
        for (std::uint32_t n = 0; n < records; ++n) {
            const bool folder = n == 5 || (n % kFolderEvery == 0 && n != 0);
            // Each folder gets the same index cluster, that of the first INDX block.
            MakeRecord(rec.data(), n, folder, indexStart / kSpc, mftClusters, layout);
            out.write(reinterpret_cast<char*>(rec.data()), 1024);
        }
        // The records may end inside a cluster; 1,001 of them leave six sectors, which read as
        // zeros.
        out.seekp(std::streamoff(indexStart) * 512);
        std::vector<std::uint8_t> block(4096);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            std::memset(block.data(), 0, block.size());
            std::memcpy(block.data(), "INDX", 4);
            // Counted from the index header at byte 24, so the entries begin at 24 + 40 = 64, past
            // the update sequence array in bytes 40 to 57.
            Put32(block.data(), 24, 40);
            Put32(block.data(), 32, 4096 - 24);
            std::size_t at = 64;
            // Thirty entries fit with the longest 32-bit number: 17 characters make an entry of
            // 120 bytes, and 64 + 30 * 120 = 3,664.
            for (std::uint32_t k = b * perBlock; k < std::min<std::size_t>(folderNumbers.size(), (b + 1) * perBlock); ++k) {
                const std::uint32_t n = folderNumbers[k];
                const std::string name = NameOf(n, true);
                const std::size_t len = (82 + 2 * name.size() + 7) & ~std::size_t(7);
                Put32(block.data(), at, n);
                Put16(block.data(), at + 8, static_cast<std::uint16_t>(len));
                Put32(block.data(), at + 16, ParentOf(n));
                Put64(block.data(), at + 24, static_cast<std::uint64_t>(TimeOf(n)));
                // The upper half of the 32-bit flags at byte 72, which gives 0x10000000, the
                // folder flag MakeRecord sets.
                Put16(block.data(), at + 74, 0x1000);
                block[at + 80] = static_cast<std::uint8_t>(name.size());
                block[at + 81] = 1;
                for (std::size_t i = 0; i < name.size(); ++i) block[at + 82 + 2 * i] = name[i];
                at += len;
            }
            Protect(block.data(), 4096, 40);
            out.write(reinterpret_cast<char*>(block.data()), 4096);
        }
        // $Bitmap: every other cluster claimed, then zeros to the volume's end.
        out.seekp(std::streamoff(layout.bitmapCluster * kSpc) * 512);
        // $Bitmap counts from the lowest bit, so 0x55 marks the even clusters as taken and leaves
        // the odd ones free.
        std::vector<std::uint8_t> bitmap(layout.bitmapBytes, 0x55);
        out.write(reinterpret_cast<char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
        // Brings the image to exactly totalSectors; the spare clusters keep this difference above
        // zero.
        std::vector<std::uint8_t> tail(totalSectors * 512 - static_cast<std::uint64_t>(out.tellp()), 0);
        out.write(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    // The stream closed with its block, so the build time includes the last flush and the passes
    // find the complete image.
    auto t1 = std::chrono::steady_clock::now();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("image: %u records, %u folders, %u index blocks, %.1f MiB, built in %.2f s\n", records, folders, blocks,
                totalSectors / 2048.0, secs(t0, t1));

    {
        QuietWindow window;
        Session session(window);
        session.disk.AccessMethod = 'N';
        session.disk.MapDisk(1, image);
        session.state.CurrentDisk = 1;
        auto a = std::chrono::steady_clock::now();
        // WalkMft receives only the session, so the run list has to be built first; both fall
        // within the measured time.
        BuildMftRunList(session, 0, session.CurrentDevice(), kMftSector, kSpc);
        WalkMft(session);
        auto b = std::chrono::steady_clock::now();
        std::printf("standard walk: %d folder rows, %d file rows in %.2f s (%.0f MiB/s of $MFT)\n",
                    session.tables.FatEntryTable.RowCount(), session.tables.FatEntryTable2.RowCount(), secs(a, b),
                    records / 1024.0 / secs(a, b));
    }
    {
        QuietWindow window;
        Session session(window);
        session.disk.AccessMethod = 'N';
        session.disk.MapDisk(1, image);
        session.state.CurrentDisk = 1;
        session.state.VolumeParams.SPC = kSpc;
        auto a = std::chrono::steady_clock::now();
        BuildMftRunList(session, 0, session.CurrentDevice(), kMftSector, kSpc);
        // Read ahead of the walk, so that the cluster states are there when the deleted files are
        // judged.
        ReadNtfsAllocation(session, MftSectorOf(session, 6));
        // The span from a to m covers building the run list as well as reading $Bitmap.
        auto m = std::chrono::steady_clock::now();
        WalkMft(session);
        auto b = std::chrono::steady_clock::now();
        std::size_t whole = 0;
        for (const auto& [sector, state] : session.allocation.Judged()) whole += state.state == Recoverability::Whole;
        std::printf("standard walk with states: %d file rows, %zu deleted judged (%zu whole), $Bitmap %s, "
                    "in %.2f s (of which $Bitmap %.3f s)\n",
                    session.tables.FatEntryTable2.RowCount(), session.allocation.JudgedCount(), whole,
                    session.allocation.known ? "read" : "NOT read", secs(a, b), secs(a, m));
    }
    // Printed before the sweep, whose own memory could otherwise not be told apart.
    std::printf("peak memory after the walk: %.1f MiB\n", PeakKiB() / 1024.0);
    {
        QuietWindow window;
        Session session(window);
        session.disk.AccessMethod = 'N';
        session.disk.MapDisk(1, image);
        session.state.CurrentDisk = 1;
        session.state.Selection.StartSector = 0;
        // The last sector is included, so the sweep covers the whole image.
        session.state.Selection.EndSector = totalSectors - 1;
        auto a = std::chrono::steady_clock::now();
        ScanDiskForMftRecords(session);
        auto b = std::chrono::steady_clock::now();
        // Works on the rows the scan has just collected, so it must follow it.
        AssignMftNumbers(session, ctl::kProgressCaption, ctl::kProgress);
        auto c = std::chrono::steady_clock::now();
        int named = 0;
        if (std::getenv("BENCH_DEBUG"))
            for (int i = 0; i < 120; ++i)
                if (NtfsEntryRow::Read(session.tables.NtfsEntryTable, i).IsFolder()) {
                    for (auto& c : session.tables.NtfsEntryTable.Row(i)) std::printf("%s|", c.c_str());
                    std::printf("\n");
                }
        const RecordTable& e = session.tables.NtfsEntryTable;
        for (int i = 0; i < e.RowCount(); ++i) {
            const NtfsEntryRow row = NtfsEntryRow::Read(e, i);
            // Record n lies at sector 64 + 2n, so its number comes back from the sector: 264 / 2 -
            // 32 = 100.
            if (row.IsFolder() && row.self == row.sector / 2 - kMftSector / 2) ++named;
        }
        std::printf("professional sweep: %d records, %d index blocks in %.2f s; numbering in %.2f s; "
                    "%d folders numbered right, %d volume(s)\n",
                    e.RowCount(), session.ntfs.indexRows, secs(a, b), secs(b, c), named, session.state.FileSystemsFound);
    }
    std::printf("peak memory: %.1f MiB\n", PeakKiB() / 1024.0);
    return 0;
}
