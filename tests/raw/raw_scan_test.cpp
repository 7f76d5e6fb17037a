/*
 * Carves an image of random noise with documents at known sectors and checks the names, lengths
 * and bytes of the files written. CarvingImage is built once and also works out the expected
 * result for each document; the tests share it, each with its own session and output folder. Some
 * start the scan through RawRecoveryCommand, which hands it to a worker thread, so they must call
 * WaitRawScan before looking at the folder; others call RawScan or WriteRecoveredFile directly.
 * Numbers run on across the types, so the order of the documents on the image decides their names.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "raw/raw_scan.h"
#include "raw/signatures.h"
#include "tests/raw/compound_writer.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; i += 4) {
        // One draw fills four bytes, low byte first, and the inner bound drops what is left of the
        // last draw: for n = 6 the second gives only two bytes. A longer result from the same seed
        // begins with the shorter one, hence the different seeds for the streams of one document.
        const std::uint32_t v = rng();
        for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A Word document whose CompObj stream (holding "Word.Document.8") sits in
// the mini stream, the last sector of the file.
Bytes WordDoc(std::size_t body, std::uint32_t seed) {
    CompoundWriter w;
    Bytes compObj = Text(std::string("\x01\x00\xFE\xFF\x03\x0A\x00\x00", 8) + "Microsoft Word 97-2003 Document" +
                         std::string(1, '\0') + "MSWordDoc" + std::string(1, '\0') + "Word.Document.8" +
                         std::string(1, '\0'));
    w.streams = {{"WordDocument", Random(body, seed)}, {"1Table", Random(5000, seed + 1)}, {"\x01" "CompObj", compObj}};
    return w.Build();
}

// Excel and PowerPoint documents with the directory (and its stream names) last.
Bytes SheetOrSlides(const std::string& stream, std::size_t body, std::uint32_t seed) {
    CompoundWriter w;
    // The end markers of these types are stream names, which the directory holds. With it last,
    // the markers reach to the end of the file.
    w.order = {CompoundRegion::BigStreams, CompoundRegion::MiniStream, CompoundRegion::Directory};
    w.streams = {{stream, Random(body, seed)}, {"\x05" "SummaryInformation", Random(200, seed + 1)}};
    return w.Build();
}

Bytes StoredZip(const TempDir& dir, std::size_t size, std::uint32_t seed) {
    // The seed is part of the name, so archives made in one folder need different seeds: zip works
    // on an existing archive of that name instead of starting a new one.
    const std::string name = "member" + std::to_string(seed) + ".bin";
    WriteFileBytes(dir / name, Random(size, seed));
    MustRun("cd " + ShellQuote(dir.path()) + " && zip -0 -q -X " + name + ".zip " + name);
    Bytes z = ReadFileBytes(dir / (name + ".zip"));
    EXPECT_EQ(z.at(4), 0x0A);  // version needed 1.0: a start signature
    return z;
}

// Rounds up: 1,024 bytes are 2 sectors and 1,025 are 3.
std::uint64_t Sectors(const Bytes& b) { return (b.size() + 511) / 512; }

// Sector of the last occurrence of `marker` in a document placed at `start`.
std::uint64_t LastMarkerSector(const Bytes& doc, std::uint64_t start, const SignaturePattern& marker) {
    // Runs from the last place where the marker fits down to 0. The test comes before the
    // decrement, so the loop ends without using a wrapped index. For 1,000 bytes and a marker of
    // 10, i begins at 991 and is 990 in the first pass. The document must be no shorter than the
    // marker.
    for (std::size_t i = doc.size() - marker.length + 1; i-- > 0;)
        if (std::equal(marker.bytes.begin(), marker.bytes.begin() + marker.length, doc.begin() + i))
            return start + i / 512;
    return 0;
}

struct Placed {
    std::string name;      // expected output name
    std::uint64_t start;   // first sector
    std::uint64_t end;     // expected last sector
    std::uint64_t length;  // expected bytes
};

// Documents at known sectors among random noise.
struct CarvingImage {
    TempDir dir;
    std::string image = dir / "disk.img";
    std::vector<Placed> expected;
    std::uint64_t sectors = 27000;

    CarvingImage() {
        Bytes img = Random(sectors * 512, 99);
        // Copies the document over the noise and works out what the end markers alone would give:
        // the sectors from start through the one where the last marker begins. Where something
        // else decides the length, the caller replaces it in expected.back() right after, before
        // the next call.
        auto place = [&](const Bytes& doc, std::uint64_t start, int pair, const std::string& name) {
            std::copy(doc.begin(), doc.end(), img.begin() + static_cast<std::ptrdiff_t>(start * 512));
            const std::uint64_t end = LastMarkerSector(doc, start, SignatureTable()[pair].end);
            expected.push_back({name, start, end, (end - start + 1) * 512});
            return end;
        };
        const Bytes a = WordDoc(12000, 1), w3 = WordDoc(100000, 3), big = WordDoc(6000000, 5);
        place(a, 100, 0, "DOC1.DOC");                                      // two in window 0 ...
        place(SheetOrSlides("Workbook", 8000, 2), 300, 1, "XLS2.XLS");     // ... of different types
        place(w3, 700, 0, "DOC3.DOC");                                     // crosses into window 1
        const Bytes zip4 = StoredZip(dir, 30000, 4);
        place(zip4, 1000, 5, "ZIP4.ZIP");
        expected.back().length = zip4.size();  // its end record gives its length
        // A loop in the allocation table: the length is the markers' estimate,
        // over 5 MiB and so capped.
        Bytes damaged = big;
        // k is a sector in the middle of the file, inside the long body stream. The next line
        // makes its table entry, the four bytes at 512 + 4 * k, name k itself. That counts on the
        // table's sectors lying together right after the header.
        const std::uint32_t k = static_cast<std::uint32_t>(damaged.size() / 512 / 2);
        for (int i = 0; i < 4; ++i) damaged[512 + 4 * std::size_t(k) + i] = static_cast<std::uint8_t>(k >> (8 * i));
        place(damaged, 1700, 0, "DOC5.DOC");
        // The first chunk of 10,240 bytes and 5 MiB more, 10,260 sectors in all, although the last
        // marker lies further on.
        expected.back().length = 10240 + 5242880;
        place(SheetOrSlides("PowerPoint Document", 9000, 6), 13700, 3, "PPT6.PPT");
        const Bytes zip7 = StoredZip(dir, 6000000, 7);
        place(zip7, 14500, 5, "ZIP7.ZIP");                                 // as long: written whole
        expected.back().length = zip7.size();
        EXPECT_EQ(Sectors(a), expected[0].end - 100 + 1);  // the marker is in the last sector
        EXPECT_GT(expected[2].end, 800u);
        WriteFileBytes(image, img);
        for (const Placed& p : expected) EXPECT_LT(p.end, sectors);
    }
};

// Built once: every test only reads it.
const CarvingImage& SharedImage() {
    static CarvingImage image;
    return image;
}

struct RawScanTest : ::testing::Test {
    const CarvingImage& img = SharedImage();
    TempDir out;
    TestSession t{img.image};

    void SetUp() override {
        FillFileTypeChecklist(t.session);
        for (int i = 0; i < 4; ++i) t.session.tables.FileTypeChecklist.SetRowChecked(i, true);
        t.session.raw.Request = RawRequest{};
        t.session.raw.Request.types = CheckedRawTypes(t.session);
        t.window.SetText(ctl::kRawStartStop, kRawStartCaption);
    }
    // The rows are numbered like the kRaw types. Changing the rows does not change the request, so
    // its types are read from the checklist again at the end.
    void CheckOnly(std::initializer_list<int> types) {
        for (int i = 0; i < 4; ++i) t.session.tables.FileTypeChecklist.SetRowChecked(i, false);
        for (int i : types) t.session.tables.FileTypeChecklist.SetRowChecked(i, true);
        t.session.raw.Request.types = CheckedRawTypes(t.session);
    }
    // Compares with the image and not with the source document, so it serves for files cut short
    // as well as for those filled up with noise to the end of a sector.
    void ExpectCarved(const Placed& p) {
        const std::string path = out / p.name;
        ASSERT_TRUE(fs::exists(path)) << p.name;
        Bytes got = ReadFileBytes(path);
        EXPECT_EQ(got.size(), p.length) << p.name;
        EXPECT_TRUE(got == PeekBytes(img.image, p.start * 512, p.length)) << p.name;
    }
    std::vector<std::string> OutputNames() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RawScanTest, CarvesEveryDocumentOfTheImage) {
    // The question for a folder is answered from a queue, so the answer must be there before the
    // command runs. The command returns 1 once the scan is started, not when it is done.
    t.window.QueueDestination(out.path());
    ASSERT_EQ(RawRecoveryCommand(t.session), 1);
    WaitRawScan(t.session);
    // The worker may be done before the caller looks: read what was shown.
    ASSERT_FALSE(t.window.TextHistory(ctl::kRawSearchStatus).empty());
    EXPECT_EQ(t.window.TextHistory(ctl::kRawSearchStatus).front().substr(0, 18), "Searching Disk - 1");

    std::vector<std::string> names;
    for (const Placed& p : img.expected) {
        ExpectCarved(p);
        names.push_back(p.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(OutputNames(), names);
    // The Word file is cut after its first chunk and 5 MiB; the ZIP of the
    // same size is whole and starts with the original archive.
    EXPECT_EQ(fs::file_size(out / "DOC5.DOC"), 5253120u);
    EXPECT_GT(fs::file_size(out / "ZIP7.ZIP"), 6000000u);

    // Idle again: captions, controls, progress and the emptied count list.
    EXPECT_TRUE(t.window.Messages().empty());
    EXPECT_EQ(t.window.GetText(ctl::kRawStartStop), kRawFinishedCaption);
    EXPECT_EQ(t.window.GetText(ctl::kRawSearchStatus), "");
    EXPECT_EQ(t.window.ProgressText(ctl::kRawProgress), "0 % Completed");
    EXPECT_EQ(t.window.Progress(ctl::kRawProgress), 0);
    EXPECT_FALSE(t.window.IsShown(ctl::kRawProgress));
    for (int id : {ctl::kRawFileTypes, ctl::kRawEntireDisk, ctl::kRawSectorRange, ctl::kBack})
        EXPECT_TRUE(t.window.IsEnabled(id)) << id;
    EXPECT_EQ(t.session.tables.RecoveredFilesList.RowCount(), 0);
    EXPECT_FALSE(RawScanRunning(t.session));
    auto status = t.window.TextHistory(ctl::kRawSearchStatus);
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status[1], " Searching Sector :- 0");
    // The next window starts after the Word document at 700 written whole:
    // its sectors hold no file start.
    EXPECT_EQ(status[2], " Searching Sector :- " + std::to_string(700 + Sectors(WordDoc(100000, 3))));
}

TEST_F(RawScanTest, TypesNotCheckedStillUseTheirNumbers) {
    CheckOnly({kRawWord});
    t.session.save.SaveDestination = out.path();
    RawScan(t.session);
    // The Excel file and the first archive take numbers 2 and 4 although nothing is written for
    // them.
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"DOC1.DOC", "DOC3.DOC", "DOC5.DOC"}));
    for (const Placed& p : img.expected)
        if (p.name[0] == 'D') ExpectCarved(p);
}

TEST_F(RawScanTest, RangeModeScansTheTypedRangeAndNeverReplacesEarlierFiles) {
    WriteFileBytes(out / "DOC1.DOC", Bytes(100000, 0xAB));  // left by an earlier run
    t.session.raw.Request.entireDisk = false;
    t.session.raw.Request.start = 0;
    t.session.raw.Request.end = 799;
    t.window.QueueDestination(out.path());
    ASSERT_EQ(RawRecoveryCommand(t.session), 1);
    WaitRawScan(t.session);
    // Disabled for the run (the worker may be done before the caller looks).
    EXPECT_EQ(t.window.EnableHistory(ctl::kRawStartSector), (std::vector<bool>{false, true}));
    // One window: A and X, numbered on from the earlier file, which stays as
    // it was; W3 stays open past the range and is not written.
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"DOC1.DOC", "DOC2.DOC", "XLS3.XLS"}));
    EXPECT_EQ(ReadFileBytes(out / "DOC1.DOC"), Bytes(100000, 0xAB));
    ExpectCarved({"DOC2.DOC", img.expected[0].start, img.expected[0].end, img.expected[0].length});
    ExpectCarved({"XLS3.XLS", img.expected[1].start, img.expected[1].end, img.expected[1].length});
    EXPECT_TRUE(t.window.IsEnabled(ctl::kRawStartSector));
    EXPECT_TRUE(t.window.IsEnabled(ctl::kRawEndSector));
}

// Reads pass through; the first read at or beyond `gateSector` waits until released.
class GateProvider : public BlockSourceProvider {
public:
    explicit GateProvider(std::uint64_t gateSector) : gate_(gateSector) {}
    std::shared_ptr<BlockSource> Open(const std::string& path) override {
        auto inner = files_.Open(path);
        if (!inner) return nullptr;
        // A source keeps a reference to this provider, so the provider must outlive the sources it
        // opened.
        return std::make_shared<Source>(inner, *this);
    }
    // Returns at once if the read came first, since reached_ stays set; a bare notification could
    // be missed.
    void WaitReached() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return reached_; });
    }
    // Opens the gate for good: later reads find released_ set and do not wait.
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    struct Source : BlockSource {
        Source(std::shared_ptr<BlockSource> inner, GateProvider& owner) : inner_(std::move(inner)), owner_(owner) {}
        ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override {
            // Only where the read starts counts; one that begins before the gate and runs across
            // it goes through. The wait gives up the lock, so the test can take it in WaitReached
            // and Release.
            if (offset / 512 >= owner_.gate_) {
                std::unique_lock<std::mutex> lock(owner_.m_);
                owner_.reached_ = true;
                owner_.cv_.notify_all();
                owner_.cv_.wait(lock, [&] { return owner_.released_; });
            }
            return inner_->ReadAt(offset, buffer, len);
        }
        std::uint64_t Size() const override { return inner_->Size(); }
        std::shared_ptr<BlockSource> inner_;
        GateProvider& owner_;
    };
    FileSourceProvider files_;
    std::uint64_t gate_;
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false, released_ = false;
};

TEST_F(RawScanTest, StopKeepsTheFilesWrittenAndTheNextRunNumbersOn) {
    // The gate lies between the archive at 1000 and the document at 1700, so the worker is held
    // with four files found and the fifth still unread.
    auto gate = std::make_shared<GateProvider>(1600);  // window 2
    t.session.disk.SetProvider(gate);
    t.window.QueueDestination(out.path());
    ASSERT_EQ(RawRecoveryCommand(t.session), 1);
    EXPECT_EQ(t.window.GetText(ctl::kRawStartStop), kRawStopCaption);
    // From here on the worker is held inside a read, so the scan cannot finish while the command
    // is tried.
    gate->WaitReached();
    // The run's state, not the button's caption, makes the command a stop.
    t.window.SetText(ctl::kRawStartStop, kRawStartCaption);

    t.window.QueueMessageAnswer(kIdNo);
    EXPECT_EQ(RawRecoveryCommand(t.session), 0);  // "No": goes on
    EXPECT_TRUE(RawScanRunning(t.session));
    EXPECT_EQ(RawRecoveryCommand(t.session), 1);  // "Yes"
    EXPECT_EQ(t.window.GetText(ctl::kRawStartStop), kRawStartCaption);
    EXPECT_EQ(t.window.ProgressText(ctl::kRawProgress), "0 % Completed");
    // This comes after the stop and before the wait. Released earlier, the worker might reach the
    // fifth document; not released, it would stay in its read and WaitRawScan would not return.
    gate->Release();
    WaitRawScan(t.session);
    auto msgs = t.window.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].text, msgs[1].text);
    EXPECT_EQ(msgs[1].text, "Do you want to terminate this process?");
    EXPECT_EQ(msgs[1].flags & kMbYesNo, unsigned(kMbYesNo));
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"DOC1.DOC", "DOC3.DOC", "XLS2.XLS", "ZIP4.ZIP"}));
    for (int i = 0; i < 4; ++i) ExpectCarved(img.expected[i]);
    EXPECT_FALSE(RawScanRunning(t.session));
    EXPECT_EQ(t.session.raw.FileNumber, 0u);

    // A new run numbers on past the files there (4) and replaces none.
    t.session.disk.SetProvider(std::make_shared<FileSourceProvider>());
    WriteFileBytes(out / "DOC1.DOC", Bytes(3, 1));
    CheckOnly({kRawWord});
    t.window.QueueDestination(out.path());
    ASSERT_EQ(RawRecoveryCommand(t.session), 1);
    WaitRawScan(t.session);
    EXPECT_EQ(ReadFileBytes(out / "DOC1.DOC"), Bytes(3, 1));
    // Four files are there, so numbering starts at 5. With only Word checked, the Excel file and
    // the archive still use up 6 and 8, which leaves 5, 7 and 9.
    ExpectCarved({"DOC5.DOC", img.expected[0].start, img.expected[0].end, img.expected[0].length});
    ExpectCarved({"DOC7.DOC", img.expected[2].start, img.expected[2].end, img.expected[2].length});
    ExpectCarved({"DOC9.DOC", img.expected[4].start, img.expected[4].end, img.expected[4].length});
}

TEST_F(RawScanTest, StartChecksAndTheirMessages) {
    struct Case {
        const char* name;
        bool anyType;
        bool range;
        std::uint64_t start;
        std::uint64_t end;
        bool destination;
        const char* message;
    };
    // The disk has 27,000 sectors: 27,000 passes as an end and 27,001 does not. The low 32 bits of
    // 2^40 are zeros, so an end cut to 32 bits would read as 0 and not as far too large.
    const Case cases[] = {
        {"no type", false, false, 0, 0, true, "Please select file type for recovery"},
        {"start not below end", true, true, 500, 500, true, "Start sector should be less than End sector"},
        {"end beyond the disk", true, true, 0, 27001, true, "Invalid End Sector"},
        {"end far past 2^32", true, true, 0, std::uint64_t(1) << 40, true, "Invalid End Sector"},
        {"destination cancelled", true, true, 0, 27000, false, nullptr},
    };
    for (const Case& c : cases) {
        TestSession s(img.image);
        FillFileTypeChecklist(s.session);
        if (c.anyType) s.session.raw.Request.types[kRawZip] = true;
        s.session.raw.Request.entireDisk = !c.range;
        s.session.raw.Request.start = c.start;
        s.session.raw.Request.end = c.end;
        if (c.destination) s.window.QueueDestination(out.path());
        EXPECT_EQ(RawRecoveryCommand(s.session), 0) << c.name;
        EXPECT_FALSE(RawScanRunning(s.session)) << c.name;
        auto msgs = s.window.Messages();
        // A cancelled folder choice is no error: the command gives up without a message.
        if (!c.message) {
            EXPECT_TRUE(msgs.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(msgs.size(), 1u) << c.name;
        EXPECT_EQ(msgs[0].text, c.message) << c.name;
        EXPECT_EQ(msgs[0].caption, "SalvoraDataRetriever");
        EXPECT_NE(msgs[0].flags & kMbSystemModal, 0u);
    }
    EXPECT_TRUE(OutputNames().empty());
}

TEST_F(RawScanTest, CountRowsFollowTheCheckedTypes) {
    CheckOnly({kRawExcel, kRawZip});
    t.session.save.SaveDestination = out.path();
    // Both sector numbers are included: 1000 to 1003 is 4 sectors, the size checked further down.
    // The first write lays out a row for each checked type, which is why Excel shows 0 before any
    // Excel file is written.
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1003, kRawZip, 1), 1);
    RecordTable& list = t.session.tables.RecoveredFilesList;
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Cell(0, 0), "Total Excel File(s) Recovered :  0");
    EXPECT_EQ(list.Cell(1, 0), "Total Zip File(s) Recovered :  1");
    EXPECT_EQ(WriteRecoveredFile(t.session, 300, 301, kRawExcel, 2), 1);
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1001, kRawZip, 3), 1);
    EXPECT_EQ(list.Cell(0, 0), "Total Excel File(s) Recovered :  1");
    EXPECT_EQ(list.Cell(1, 0), "Total Zip File(s) Recovered :  2");
    EXPECT_EQ(WriteRecoveredFile(t.session, 100, 101, kRawWord, 4), 0);  // not checked
    EXPECT_FALSE(fs::exists(out / "DOC4.DOC"));
    EXPECT_EQ(fs::file_size(out / "ZIP1.ZIP"), 4u * 512);
    EXPECT_EQ(WriteRecoveredFile(t.session, 10, 9, kRawZip, 5), 0);  // end before start
    EXPECT_EQ(RawOutputPath("/x/", kRawZip, 7), "/x/ZIP7.ZIP");
    EXPECT_EQ(RawOutputPath("/x", kRawPowerPoint, 12), "/x/PPT12.PPT");

    // Next run with Word and Zip: Word in row 0, Zip in row 1.
    t.session.raw.ResetRun();
    CheckOnly({kRawWord, kRawZip});
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1001, kRawZip, 1), 1);
    EXPECT_EQ(list.Cell(0, 0), "Total Word File(s) Recovered :  0");
    EXPECT_EQ(list.Cell(1, 0), "Total Zip File(s) Recovered :  1");
}

TEST_F(RawScanTest, OutputIsCreatedExclusivelyNeverThroughLinksOrOntoTheImage) {
    t.session.save.SaveDestination = out.path();
    const Bytes before = PeekBytes(img.image, 0, 4096);
    // With a hard link, opening this name for writing would empty or overwrite the image itself.
    // That is why the image's size and first 4,096 bytes are compared below.
    ASSERT_EQ(::link(img.image.c_str(), (out / "ZIP1.ZIP").c_str()), 0);  // a second name of the image
    WriteFileBytes(out.path() + "-victim", Bytes(10, 7));
    fs::create_symlink(out.path() + "-victim", out / "ZIP2.ZIP");
    fs::create_directory(out / "ZIP3.ZIP");
    // Every taken name is passed by: the file lands at the next free number.
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1001, kRawZip, 1), 1);
    EXPECT_EQ(fs::file_size(out / "ZIP4.ZIP"), 1024u);
    EXPECT_EQ(t.session.raw.FileNumber, 4u);
    EXPECT_EQ(fs::file_size(img.image), img.sectors * 512);
    EXPECT_TRUE(PeekBytes(img.image, 0, 4096) == before);
    EXPECT_EQ(ReadFileBytes(out.path() + "-victim"), Bytes(10, 7));
    EXPECT_TRUE(fs::is_symlink(out / "ZIP2.ZIP"));
    // ZIP2.ZIP is now a link to nothing. A test for existence that follows links would call the
    // name free; the next call must still pass it by and land on 5.
    fs::remove(out.path() + "-victim");
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1001, kRawZip, 2), 1);
    EXPECT_TRUE(fs::exists(out / "ZIP5.ZIP"));
}

TEST_F(RawScanTest, PastFiveHundredFilesEachFamilyHasItsFolderAndNumbersGoOnPastThem) {
    t.session.save.SaveDestination = out.path();
    // Setting the counter saves writing 499 files. The next write is the 500th and stays at the
    // top; the one after it goes into its family's folder.
    t.session.raw.FilesInRun = kFlatFiles - 1;
    EXPECT_EQ(WriteRecoveredFile(t.session, 1000, 1001, kRawZip, 1), 1);  // the 500th: still at the top
    EXPECT_EQ(WriteRecoveredFile(t.session, 100, 101, kRawWord, 2), 1);
    EXPECT_TRUE(fs::exists(out / "ZIP1.ZIP"));
    EXPECT_TRUE(fs::exists(out.path() + "/Documents/DOC2.DOC"));
    EXPECT_EQ(t.session.raw.Carved().back().name, "Documents/DOC2.DOC");

    // A later run numbers on past the files in the family folders too.
    WriteFileBytes(out / "Pictures-not-ours.txt", Bytes(1, 0));
    fs::create_directory(out / "Pictures");
    // 41 is now the highest number in the output folder and its family folders, so the next is 42.
    // The text file above begins with a family's name but is neither a folder nor a numbered file.
    WriteFileBytes(out.path() + "/Pictures/JPG41.JPG", Bytes(1, 0));
    t.session.raw.ResetRun();
    CheckOnly({kRawWord});
    RawScan(t.session);
    EXPECT_TRUE(fs::exists(out / "DOC42.DOC"));
    ExpectCarved({"DOC42.DOC", img.expected[0].start, img.expected[0].end, img.expected[0].length});
}

}  // namespace
}  // namespace salvora::testing
