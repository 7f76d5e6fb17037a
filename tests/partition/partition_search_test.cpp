/*
 * Runs the search for lost partitions over images whose table was wiped or that hold hand-made
 * boot sectors, and checks the partition list, the tree and the page's controls. Expected ranges
 * come from mmls, run before the wipe, and from the boot sectors themselves. The disk geometry
 * reaches the search through a store filled by GeometryStore. SearchMorePartitions returns a
 * worker thread that has to be joined before its results are examined, while ScanCylinders is
 * called directly to compare the sectors read, in order, with a computed list. A window that
 * presses Stop during a progress update covers interruption.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <mutex>
#include <sstream>

#include "partition/partition_search.h"
#include "partition/partition_table.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

namespace keys = inventory_keys;
constexpr std::uint32_t kCyl = 16065;  // sectors of a 255 x 63 cylinder

// A store holding disk 1's geometry.
InventoryStore GeometryStore(const TempDir& dir, std::uint32_t c, std::uint32_t h, std::uint32_t s) {
    // The keys are created before their values are set. The store lives under `dir`, so `dir` must
    // outlast it.
    InventoryStore store(dir / "registry");
    for (const char* key : {keys::kCylinder, keys::kHead, keys::kSectorsPerTrack}) store.CreateKey(key);
    store.SetString(keys::kCylinder, "Disk1", std::to_string(c));
    store.SetString(keys::kHead, "Disk1", std::to_string(h));
    store.SetString(keys::kSectorsPerTrack, "Disk1", std::to_string(s));
    return store;
}

struct SearchSession {
    TestSession t;
    explicit SearchSession(const std::string& image) : t(image, 1) {
        t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
        t.session.state.SearchMode = kModeProfessional;
    }
    PartitionList& List() { return t.session.state.Partitions[1]; }
};

std::map<std::uint32_t, std::uint32_t> MmlsStarts(const std::string& image) {
    std::map<std::uint32_t, std::uint32_t> out;
    std::istringstream in(MustRun("mmls " + ShellQuote(image)));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string index, slot;
        std::uint64_t start = 0, end = 0, length = 0;
        if (!(row >> index >> slot >> start >> end >> length)) continue;
        // Metadata and unallocated rows have numbers too and are told apart by slot. 32 bits are
        // enough for the small images used here.
        if (slot != "Meta" && slot.find("---") != 0) out[static_cast<std::uint32_t>(start)] = static_cast<std::uint32_t>(length);
    }
    return out;
}

// Reads a little-endian number of at most 4 bytes, since more would shift past the 32-bit result.
// It lets the tests take volume sizes from boot sectors independently of the code under test.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t off, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t(b[off + i]) << (8 * i);
    return v;
}

TEST(PartitionSearchTest, FindsTheVolumesOfAWipedTable) {
    TempDir dir;
    const std::string image = dir / "wiped.img";
    CreateSparseFile(image, 48ull * 1024 * 1024);  // 98304 sectors: 7 cylinders, the last one partial
    // The starts cover both probe places of a cylinder: 63 and 64323 = 4 * 16065 + 63 lie one
    // track in, and 32130 = 2 * 16065 is on a cylinder boundary.
    MustRun("printf 'label: dos\\nunit: sectors\\nstart=63,size=16002,type=6\\nstart=32130,size=32130,type=7\\n"
            "start=64323,size=32066,type=c\\n' | sfdisk -q " + ShellQuote(image));
    MakeFat(image, 63, 16002, 16, "-s 2");  // small enough for the 16-bit count
    MakeNtfs(image, 32130, 32130);
    MakeFat(image, 64323, 32066, 32);
    // mmls has to run before the next line clears sector 0, as it reads the table stored there.
    const auto mmls = MmlsStarts(image);
    PokeZeros(image, 0, 512);

    SearchSession s(image);
    InventoryStore store = GeometryStore(dir, 7, 255, 63);
    std::thread worker = SearchMorePartitions(s.t.session, store);
    ASSERT_TRUE(worker.joinable());
    // The worker fills the list and the window, so neither may be examined until it is joined;
    // destroying a std::thread that is still joinable would also end the program.
    worker.join();

    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( FAT16 )\n  Partition - 2 ( NTFS )\n  Partition - 3 ( FAT32 )\n");
    const PartitionList& l = s.List();
    ASSERT_EQ(l.count, 3);
    std::map<std::uint32_t, std::uint32_t> found;
    for (int i = 0; i < 3; ++i) found[l.entries[i].start] = l.entries[i].end - l.entries[i].start;
    // Same starts as mmls read from the table before it was wiped; sizes from
    // the boot sectors, which fit inside the partitions.
    ASSERT_EQ(found.size(), mmls.size());
    for (auto [start, length] : found) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(mmls.count(start));
        EXPECT_LE(length, mmls.at(start));
        EXPECT_GT(length, mmls.at(start) - 64);
    }
    const auto fat16 = PeekBytes(image, 63 * 512, 512);
    // The 32-bit count at offset 32 is zero, so the expected size comes from the 16-bit count at
    // 19. NTFS keeps its count at 40.
    EXPECT_EQ(Le(fat16, 32, 4), 0u);
    EXPECT_EQ(l.entries[0].end, 63 + Le(fat16, 19, 2));
    EXPECT_EQ(l.entries[1].end, 32130 + Le(PeekBytes(image, 32130ull * 512, 512), 40, 4));
    // mkfs.fat keeps a FAT32 volume this small in the 16-bit count as well.
    const auto fat32 = PeekBytes(image, 64323ull * 512, 512);
    EXPECT_EQ(l.entries[2].end, 64323 + (Le(fat32, 32, 4) ? Le(fat32, 32, 4) : Le(fat32, 19, 2)));

    // The page after a search that ran to its end.
    RecordingWindow& w = s.t.window;
    EXPECT_EQ(w.GetText(ctl::kPartitionType), "FAT16");
    EXPECT_EQ(w.GetText(ctl::kStartSector), "63");
    EXPECT_EQ(w.GetText(ctl::kEndSector), std::to_string(l.entries[0].end));
    EXPECT_EQ(w.TextHistory(ctl::kPartitionType).front(), "UNKNOWN");
    EXPECT_EQ(w.GetText(ctl::kPartitionProgressCaption), "Searching Partition...");
    EXPECT_EQ(w.Progress(ctl::kPartitionProgress), 100);
    EXPECT_TRUE(w.IsEnabled(ctl::kNext));
    EXPECT_TRUE(w.IsShown(ctl::kSearchPartitions));
    EXPECT_FALSE(w.IsShown(ctl::kPartitionProgress));
    EXPECT_TRUE(w.IsShown(ctl::kEndSectorCaption));
    EXPECT_FALSE(s.t.session.state.PartitionSearchWorker.load());
}

// Which sectors the search reads.
class ReadLog : public BlockSourceProvider {
public:
    class Source : public BlockSource {
    public:
        Source(std::shared_ptr<BlockSource> inner, ReadLog& log) : inner_(std::move(inner)), log_(log) {}
        ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override {
            // One lock covers the log entry and the read itself, so entries stay in the order the
            // reads are made. A read is logged once, by its first sector, whatever its length.
            std::lock_guard<std::mutex> lock(log_.mutex_);
            log_.sectors_.push_back(offset / 512);
            return inner_->ReadAt(offset, buffer, len);
        }
        std::uint64_t Size() const override { return inner_->Size(); }

    private:
        std::shared_ptr<BlockSource> inner_;
        ReadLog& log_;
    };
    std::shared_ptr<BlockSource> Open(const std::string& path) override {
        auto inner = files_.Open(path);
        return inner ? std::make_shared<Source>(inner, *this) : nullptr;
    }
    std::vector<std::uint64_t> Sectors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sectors_;
    }

private:
    FileSourceProvider files_;
    std::mutex mutex_;
    std::vector<std::uint64_t> sectors_;
};

// The reads of a search: sector b + S, then b, of every cylinder, and each
// 1 MiB-aligned sector of the disk that no cylinder probe reads, in disk order.
std::vector<std::uint64_t> ExpectedReads(std::uint64_t cylinders, std::uint64_t perCylinder, std::uint64_t s,
                                         std::uint64_t diskSectors) {
    std::vector<std::uint64_t> reads;
    std::uint64_t k = 0, a = 0;
    // Merges two ascending sequences: k counts cylinders and a steps through the aligned sectors,
    // until both run out.
    while (k < cylinders || a < diskSectors) {
        // A cylinder goes first when its base is not beyond a. With 16065 sectors each, 14336 is
        // still read before cylinder 1, whose probes at 16128 and 16065 come before 16384.
        if (k < cylinders && (a >= diskSectors || k * perCylinder <= a)) {
            reads.push_back(k * perCylinder + s);
            reads.push_back(k * perCylinder);
            ++k;
            continue;
        }
        // Within the cylinders, an aligned sector on a base, or s past one, is read by the
        // cylinder probes and must not appear twice. Sector 0 is the plain case.
        const bool probed = a < cylinders * perCylinder && (a % perCylinder == 0 || a % perCylinder == s);
        if (!probed) reads.push_back(a);
        a += 2048;
    }
    return reads;
}

TEST(PartitionSearchTest, ProbesTwoSectorsPerCylinderAfterTranslating) {
    struct Case {
        std::uint32_t c, h, s;
        std::vector<std::uint64_t> reads;
    };
    const std::uint64_t disk = 4 * kCyl;  // 64260 sectors
    // The disk is one cylinder longer than the geometry reports, so the aligned probes must go on
    // beyond the last reported cylinder to the disk's end.
    const std::vector<std::uint64_t> threeCylinders = ExpectedReads(3, kCyl, 63, disk);
    // The start of the list, written out.
    ASSERT_GE(threeCylinders.size(), 12u);
    // Checked against literal numbers, so that a mistake in ExpectedReads cannot hide the same one
    // in the search.
    EXPECT_EQ(std::vector<std::uint64_t>(threeCylinders.begin(), threeCylinders.begin() + 12),
              (std::vector<std::uint64_t>{63, 0, 2048, 4096, 6144, 8192, 10240, 12288, 14336, kCyl + 63, kCyl, 16384}));
    // In the last case a cylinder has 16 * 63 = 1008 sectors, which puts its cylinder probes at
    // 63, 0, 1071 and 1008.
    const Case cases[] = {
        {3, 255, 63, threeCylinders},
        {100, 16, 32, threeCylinders},  // 51200 sectors: 3 whole cylinders of 255 x 63
        {0, 255, 63, ExpectedReads(0, kCyl, 63, disk)},  // no geometry: the aligned probes alone
        {2, 16, 63, ExpectedReads(2, 1008, 63, disk)},   // 63 sectors per track: kept as reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        TempDir dir;
        const std::string image = dir / "empty.img";
        CreateSparseFile(image, disk * 512);
        SearchSession s(image);
        auto log = std::make_shared<ReadLog>();
        // The log takes the place of the file provider before the scan. ScanCylinders runs without
        // a worker here, so there is nothing to join.
        s.t.session.disk.SetProvider(log);
        ScanCylinders(s.t.session, GeometryStore(dir, c.c, c.h, c.s));
        EXPECT_EQ(log->Sectors(), c.reads);
        EXPECT_EQ(s.List().count, 0);
    }
    // Without cylinders sector 0 is an aligned probe like any other.
    EXPECT_EQ(ExpectedReads(0, kCyl, 63, disk)[0], 0u);
}

// Partitions of today's tools start on 1 MiB boundaries: with the table
// wiped, the cylinder probes miss them and the aligned probes find them.
TEST(PartitionSearchTest, FindsAlignedVolumesOfAWipedTable) {
    TempDir dir;
    const std::string image = dir / "aligned.img";
    CreateSparseFile(image, 64ull * 1024 * 1024);
    MustRun("printf 'label: dos\\nunit: sectors\\nstart=2048,size=20480,type=c\\n"
            "start=22528,size=16384,type=7\\nstart=38912,size=8192,type=83\\n"
            "start=47104,size=16384,type=7\\n' | sfdisk -q " + ShellQuote(image));
    MakeFat(image, 2048, 20480, 32);
    MakeNtfs(image, 22528, 16384);
    for (const auto& [start, sectors, mkfs] :
         {std::tuple<std::uint64_t, std::uint64_t, std::string>{38912, 8192, "mkfs.ext4 -q -F"},
          {47104, 16384, "mkfs.exfat"}}) {
        const std::string part = dir / "part.img";
        CreateSparseFile(part, sectors * 512);
        MustRun(mkfs + " " + ShellQuote(part) + " >/dev/null");
        CopyInto(image, start * 512, part);
    }
    const auto mmls = MmlsStarts(image);
    PokeZeros(image, 0, 512);

    SearchSession s(image);
    // 64 MiB is 131072 sectors, a little over 8 cylinders, so 9 counts the partial last one.
    std::thread worker = SearchMorePartitions(s.t.session, GeometryStore(dir, 9, 255, 63));
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( FAT32 )\n  Partition - 2 ( NTFS )\n  Partition - 3 ( ext4 )\n"
              "  Partition - 4 ( exFAT )\n");
    const PartitionList& l = s.List();
    ASSERT_EQ(l.count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto start = static_cast<std::uint32_t>(l.entries[i].start);
        ASSERT_TRUE(mmls.count(start));
        EXPECT_LE(l.entries[i].end - start, mmls.at(start));
        EXPECT_GE(l.entries[i].end - start, mmls.at(start) - 8);  // NTFS keeps its last sector back
    }
    EXPECT_EQ(s.t.window.Progress(ctl::kPartitionProgress), 100);
}

TEST(PartitionSearchTest, BootSectorRecognitionAndSizes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> pokes;
        const char* expected;
        std::uint64_t sectors;
    };
    auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::char_traits<char>::length(t)); };
    // The digits of the label decide: `16` at 57 or `32` at 85, and 32 wins where both are
    // present. Counts are little-endian, D0 07 = 2000 and 88 13 = 5000, and a nonzero 32-bit count
    // takes precedence. With 0x1000 = 4096 at offset 11 the count is in 4096-byte sectors, so the
    // result is multiplied by 8 to give 512-byte ones. The last case puts `1` at 57 but no `6`
    // after it.
    const Case cases[] = {
        {"small FAT16", {{57, text("16")}, {19, {0xD0, 0x07}}}, "FAT16", 2000},
        {"FAT16 with a 32-bit count", {{57, text("16")}, {19, {0xD0, 0x07}}, {32, {0x88, 0x13, 0, 0}}}, "FAT16", 5000},
        {"FAT32", {{85, text("32")}, {57, text("16")}, {32, {0, 0, 1, 0}}}, "FAT32", 65536},
        {"NTFS keeps all 64 bits", {{3, text("NTFS")}, {40, {0x10, 0, 0, 0, 1, 0, 0, 0}}}, "NTFS", 0x1'0000'0010ull},
        {"FAT32 of 4096-byte sectors", {{85, text("32")}, {11, {0x00, 0x10}}, {32, {0, 0, 1, 0}}}, "FAT32", 65536 * 8},
        {"no label", {{54, text("FAT1")}}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> sector(512, 0);
        for (const auto& [off, bytes] : c.pokes) std::copy(bytes.begin(), bytes.end(), sector.begin() + long(off));
        ProbedVolume v = ProbeBootSector(LeView(sector.data(), sector.size()));
        EXPECT_EQ(v.name, c.expected);
        EXPECT_EQ(v.sectors, c.sectors);
    }
}

// A window whose user presses Stop Search Partitions half-way through.
class StoppingWindow : public RecordingWindow {
public:
    // Set after construction, because Session needs the window first; while it is null nothing is
    // pressed.
    Session* session = nullptr;
    void SetProgress(int id, int position) override {
        RecordingWindow::SetProgress(id, position);
        // pressed_ is set before the call, so the button is pressed once even if stopping reports
        // progress itself, and a search that goes on after No is not interrupted again.
        if (id == ctl::kPartitionProgress && position >= 50 && !pressed_ && session) {
            pressed_ = true;
            StopSearchPartitions(*session);
        }
    }

private:
    bool pressed_ = false;
};

std::string NtfsSectors(const TempDir& dir) {
    // Hand-made NTFS boot sectors in cylinders 0 and 5 of a 7-cylinder disk.
    const std::string image = dir / "two.img";
    CreateSparseFile(image, std::uint64_t(7) * kCyl * 512);
    // Sector 63 is in the first half of the 112455 sectors and 5 * 16065 = 80325 in the second, so
    // a stop at half-way falls between the two finds.
    for (std::uint64_t start : {std::uint64_t(63), std::uint64_t(5) * kCyl}) {
        PokeBytes(image, start * 512 + 3, {'N', 'T', 'F', 'S'});
        PokeBytes(image, start * 512 + 40, {0x00, 0x10});
        PokeBytes(image, start * 512 + 510, {0x55, 0xAA});
    }
    return image;
}

TEST(PartitionSearchTest, StopInTheMiddleKeepsWhatWasFound) {
    for (int answer : {kIdYes, kIdNo}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        const std::string image = NtfsSectors(dir);
        StoppingWindow w;
        // Built by hand, as SearchSession brings its own window and this test needs the one that
        // presses Stop.
        Session session(w);
        w.session = &session;
        session.disk.AccessMethod = 'N';
        session.disk.MapDisk(1, image);
        session.state.CurrentDisk = 1;
        session.state.SearchMode = kModeProfessional;
        w.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
        // The question comes up during the search, so its answer has to be waiting before the
        // worker starts.
        w.QueueMessageAnswer(answer);

        std::thread worker = SearchMorePartitions(session, GeometryStore(dir, 7, 255, 63));
        ASSERT_TRUE(worker.joinable());
        worker.join();

        ASSERT_EQ(w.Messages().size(), 1u);
        EXPECT_EQ(w.Messages()[0].text, "Do you want to stop searching partition");
        EXPECT_EQ(w.Messages()[0].caption, "Oruv Windows");
        const bool stopped = answer == kIdYes;
        // Yes ends the search with the volume at 63 alone; No lets it run on to the one at 80325.
        EXPECT_EQ(session.state.Partitions[1].count, stopped ? 1 : 2);
        EXPECT_EQ(w.DumpTree(TreeId::Partition),
                  stopped ? "Disk 1\n  Partition - 1 ( NTFS )\n"
                          : "Disk 1\n  Partition - 1 ( NTFS )\n  Partition - 2 ( NTFS )\n");
        EXPECT_EQ(w.IsEnabled(ctl::kNext), !stopped);  // a stop leaves Next as the search left it
        EXPECT_TRUE(w.IsEnabled(ctl::kBack));
        EXPECT_TRUE(w.IsEnabled(ctl::kLoadLog));
        EXPECT_TRUE(w.IsShown(ctl::kSearchPartitions));
        EXPECT_TRUE(w.IsEnabled(ctl::kSearchPartitions));
        EXPECT_FALSE(w.IsShown(ctl::kStopSearchPartitions));
        EXPECT_FALSE(w.IsShown(ctl::kPartitionProgressCaption));
        EXPECT_TRUE(w.IsShown(ctl::kPartitionType));
        if (stopped) {
            EXPECT_EQ(w.GetText(ctl::kStatusLine),
                      "Please click on back button or again click on Search More Partitions and complete that process.");
        }
        EXPECT_FALSE(session.state.PartitionSearchWorker.load());
    }
}

TEST(PartitionSearchTest, OnlyOneSearchAndOnlyOnDeviceFiles) {
    TempDir dir;
    const std::string image = NtfsSectors(dir);
    SearchSession s(image);
    InventoryStore store = GeometryStore(dir, 7, 255, 63);
    // Pretends that a search is running. The refusal shows as a thread that cannot be joined.
    s.t.session.state.PartitionSearchWorker = true;
    EXPECT_FALSE(SearchMorePartitions(s.t.session, store).joinable());
    // Cleared so that the next refusal comes from the access method and not from this flag.
    s.t.session.state.PartitionSearchWorker = false;
    s.t.session.disk.AccessMethod = 'F';
    EXPECT_FALSE(SearchMorePartitions(s.t.session, store).joinable());
    EXPECT_EQ(s.List().count, 0);
    // Nothing runs: Stop asks nothing.
    StopSearchPartitions(s.t.session);
    EXPECT_TRUE(s.t.window.Messages().empty());
}

}  // namespace
}  // namespace salvora::testing
