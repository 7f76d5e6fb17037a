// The log's bytes, its damage handling and the save and load commands, on
// hand-built sessions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "log/recovery_log.h"
#include "session/fat_state.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

// Independent little-endian assembly of the expected bytes.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Adds the characters alone; a caller writes the length before them where the log has one.
    Bytes& Text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Low byte first: Le(0x1'0000'0001, 8) gives 01 00 00 00 01 00 00 00. The width must not
    // exceed 8, as shifting by 64 bits or more is undefined.
    Bytes& Le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& U8(std::uint8_t v) { return Le(v, 1); }
    Bytes& U32(std::uint32_t v) { return Le(v, 4); }
    Bytes& U64(std::uint64_t v) { return Le(v, 8); }
};

// A small NTFS browse page: two folders, two files.
void FillNtfsSession(Session& s) {
    // Must stay in step with GoldenNtfsLog, which spells out the bytes this session should give.
    ScanState& st = s.state;
    st.DiskModel = "WDC WD5000";
    st.SearchMode = kModeProfessional;
    st.CurrentDisk = 1;
    st.WizardStep = kStepBrowse;
    // The end sector needs more than 32 bits, so a field written too narrow would show.
    st.Selection = {1, 0, "NTFS", "Professional", 63, 0x1'0000'0001ull};
    // No number occurs twice in the two sets, so swapped fields would change the bytes.
    st.ComputedParams = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "NTFS"};
    st.VolumeParams = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, "NTFS"};
    FolderNode alpha;
    alpha.name = "Alpha";
    alpha.self = 64;
    alpha.parent = 5;
    alpha.date = -2;
    alpha.time = 0;
    s.fat.FolderList.Append(alpha);
    FolderNode lost;
    lost.name = "Lost";
    lost.self = LostFolderId;
    lost.parent = 5;
    lost.deleted = true;
    s.fat.FolderList.Append(lost);
    RecordTable& files = s.tables.FatEntryTable2;
    // The empty texts and "FILE" are not stored: a file record keeps the name, three numbers, the
    // date, the size and the deleted mark. An empty mark is written as 0.
    files.AppendRow(std::vector<std::string>{"plan.txt", "4242", "70", "64", "132000000000000000", "", "123", "", "", "FILE", ""});
    // Extreme values of the stored fields: date -1 becomes eight FF bytes, and 4294967295 is the
    // largest size that fits 32 bits.
    files.AppendRow(std::vector<std::string>{"x", "1", "71", "64", "-1", "", "4294967295", "", "", "FILE", "1"});
}

// Written by hand instead of with the encoder, so that a mistake there cannot hide itself. The
// model and the file names have a four-byte length before them, the file-system and mode texts a
// one-byte length, and the signature none. A change here moves the offsets used in kDamages.
std::vector<std::uint8_t> GoldenNtfsLog() {
    Bytes e;
    e.Text("SalvoraDataRetriever").U32(10).Text("WDC WD5000");
    e.U8(2).U8(1).U8(1).U8(0);
    e.U8(4).Text("NTFS").U8(12).Text("Professional");
    e.U64(63).U64(0x1'0000'0001ull);
    // The computed parameters go in without their file-system name; only the volume's name is
    // written, after its twelve numbers.
    for (std::uint32_t v = 1; v <= 12; ++v) e.U32(v);
    for (std::uint32_t v = 21; v <= 32; ++v) e.U32(v);
    e.U8(4).Text("NTFS");
    e.U32(2);
    // The length covers the name and 25 fixed bytes (4 + 4 + 8 + 8 + 1), here 5 + 25 = 30. ~1 is
    // the date -2 in two's complement.
    e.U32(30).Text("Alpha").U32(64).U32(5).U64(~std::uint64_t(1)).U64(0).U8(0);
    e.U32(29).Text("Lost").U32(0x0FFFFFFF).U32(5).U64(0).U64(0).U8(1);
    e.U32(2);
    // File records give the length of the name alone; 28 fixed bytes follow it.
    e.U32(8).Text("plan.txt").U32(4242).U32(70).U32(64).U64(132000000000000000ull).U32(123).U32(0);
    e.U32(1).Text("x").U32(1).U32(71).U32(64).U64(~std::uint64_t(0)).U32(0xFFFFFFFF).U32(1);
    return e.b;
}

TEST(RecoveryLogFormat, GoldenBytesOfAnNtfsLog) {
    TempDir dir;
    TestSession t;
    FillNtfsSession(t.session);
    ASSERT_EQ(WriteRecoveryLog(t.session, dir / "a.WNF"), 1);
    EXPECT_EQ(ReadFileBytes(dir / "a.WNF"), GoldenNtfsLog());
    EXPECT_EQ(t.session.save.SaveDestination, dir / "a.WNF");

    LogReadResult r = DecodeRecoveryLog(GoldenNtfsLog());
    ASSERT_EQ(r.status, LogReadStatus::Ok);
    EXPECT_EQ(r.log.folders.size(), 2u);
    EXPECT_EQ(r.log.folders[0].date, -2);
    EXPECT_EQ(r.log.files[1].date, -1);
    // Encoding what was decoded must give the same bytes, so no stored field is lost on the way.
    EXPECT_EQ(EncodeRecoveryLog(r.log), GoldenNtfsLog());
}

TEST(RecoveryLogFormat, FatLogHasNoFileCountAndLongTextsAreCut) {
    RecoveryLog log;
    log.volume.FileSystem = "FAT32";
    // The length of this text is a single byte, hence the cut to 255.
    log.fileSystem = std::string(300, 'F');
    log.folders.push_back({std::string(2000, 'n'), 2, 0, 1, 2, 0});
    log.files.push_back({"ignored", 1, 2, 3, 4, 5, 0});
    std::vector<std::uint8_t> bytes = EncodeRecoveryLog(log);
    LogReadResult r = DecodeRecoveryLog(bytes);
    ASSERT_EQ(r.status, LogReadStatus::Ok);
    EXPECT_EQ(r.log.fileSystem.size(), 255u);
    EXPECT_EQ(r.log.folders.at(0).name.size(), kLogNameMax);
    // The sum below takes the fields in order: signature, length of the empty model, four single
    // bytes, the cut file-system text, the empty mode text, two sectors (16), two sets of twelve
    // numbers (48 each), the volume's file system, the folder count and one folder record.
    EXPECT_TRUE(r.log.files.empty());
    // The log ends right after the last folder record's deleted byte.
    EXPECT_EQ(bytes.size(), 20 + 4 + 4 + 1 + 255 + 1 + 16 + 48 + 48 + 1 + 5 + 4 + 4 + kLogNameMax + 25);
}

// Fixed state of a session before a load, to tell that a refused load
// changed nothing.
struct Snapshot {
    std::string tree;
    std::vector<std::vector<std::string>> entries, files;
    std::string fs, modeText;
    std::uint64_t start = 0, end = 0;
    std::uint32_t partition = 0, volumeSpc = 0;
    std::string volumeFs;
    std::int16_t mode = 0;
    std::int32_t step = 0;
    // Compares all fields, but a new one is of use only once Take fills it.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(TestSession& t) {
    Snapshot s;
    s.tree = t.window.DumpTree(TreeId::Folder);
    for (int i = 0; i < t.session.tables.FatEntryTable.RowCount(); ++i)
        s.entries.push_back(t.session.tables.FatEntryTable.Row(i));
    for (int i = 0; i < t.session.tables.FatEntryTable2.RowCount(); ++i)
        s.files.push_back(t.session.tables.FatEntryTable2.Row(i));
    const ScanState& st = t.session.state;
    s.fs = st.Selection.FileSystem;
    s.modeText = st.Selection.ModeText;
    s.start = st.Selection.StartSector;
    s.end = st.Selection.EndSector;
    s.partition = st.Selection.PartitionIndex;
    s.volumeSpc = st.VolumeParams.SPC;
    s.volumeFs = st.VolumeParams.FileSystem;
    s.mode = st.SearchMode;
    s.step = st.WizardStep;
    return s;
}

// A session on the partition page with a selection of its own.
void PartitionPage(TestSession& t, const std::string& model) {
    ScanState& st = t.session.state;
    st.DiskModel = model;
    st.CurrentDisk = 1;
    st.SearchMode = kModeProfessional;
    st.WizardStep = kStepPartition;
    // Differs from the golden log in file system, mode text and both sectors, so even a partly
    // applied load would show.
    st.Selection = {1, 0, "FAT32", "Standard ", 2048, 4095};
    st.VolumeParams.SPC = 8;
    st.VolumeParams.FileSystem = "FAT32";
    // Rows already in the tables show whether a refused load cleared them.
    t.session.tables.FatEntryTable.AppendRow("keep me");
    t.session.tables.FatEntryTable2.AppendRow("keep me too");
}

// Loads bytes as a log through the command's worker.
int LoadBytes(TestSession& t, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Goes through a file on disk but runs the load on the calling thread, so the session can be
    // checked at once. The result is 1 for a loaded log and 0 for a refused one.
    WriteFileBytes(path, bytes);
    PrepareLogLoad(t.session);
    return LoadRecoveryLogFrom(t.session, path);
}

std::vector<std::string> MessageTexts(const RecordingWindow& w) {
    std::vector<std::string> out;
    for (const auto& m : w.Messages()) out.push_back(m.text);
    return out;
}

TEST(RecoveryLogLoad, EveryCutLogIsRefusedAndChangesNothing) {
    TempDir dir;
    const std::vector<std::uint8_t> good = GoldenNtfsLog();
    // Tries each length from 0 to one byte short of the whole. That includes 244 bytes, where the
    // last folder record ends: a FAT log could stop there, but an NTFS log still needs its file
    // count.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        TestSession t;
        PartitionPage(t, "WDC WD5000");
        const Snapshot before = Take(t);
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_EQ(LoadBytes(t, dir / "cut.WNF", bytes), 0) << "cut at " << cut;
        EXPECT_EQ(Take(t), before) << "cut at " << cut;
        EXPECT_EQ(MessageTexts(t.window), std::vector<std::string>{"Error in file"}) << "cut at " << cut;
        EXPECT_EQ(t.window.Messages()[0].flags, unsigned(kMbSystemModal));
        // A load that gives up early must still close its wait dialog and bring the disk tree
        // back.
        EXPECT_EQ(t.window.WaitDialogsOpen(), 0);
        EXPECT_TRUE(t.window.IsShown(ctl::kDiskTreeView));
        EXPECT_TRUE(t.session.fat.FolderList.Empty());
    }
}

struct Damage {
    const char* name;
    std::size_t offset;  // into the golden log
    // Written over the golden bytes without changing the length, so offset plus size must stay
    // within the log.
    std::vector<std::uint8_t> bytes;
};

// Offsets in the golden log: model length 20, file-system length 38,
// mode-text length 43, volume file-system length 168, folder count 173,
// first record length 177, file count 244, first file name length 248.
const Damage kDamages[] = {
    {"model longer than the file", 20, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"file system longer than left", 38, {0xFF}},
    {"mode text longer than left", 43, {0xFF}},
    {"folder count beyond the bytes left", 173, {0x00, 0x00, 0x01, 0x00}},
    {"folder count one too many", 173, {3, 0, 0, 0}},
    {"record length below 25", 177, {24, 0, 0, 0}},
    {"record length past the end", 177, {0xFF, 0xFF, 0xFF, 0x7F}},
    {"record length one too long", 177, {31, 0, 0, 0}},
    {"file count one too many", 244, {3, 0, 0, 0}},
    {"file name length past the end", 248, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"volume file system no longer NTFS", 169, {'X'}},
};

// Each case makes a later field overrun or start in the wrong place. A record length of 31, for
// instance, takes one byte of the next field into the name "Alpha", so what follows is read one
// byte late. With "XTFS" as the file system no file part is expected, and the file records become
// trailing bytes.
class DamagedLog : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedLog, IsRefusedWithErrorInFile) {
    const Damage& d = GetParam();
    std::vector<std::uint8_t> bytes = GoldenNtfsLog();
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.offset));
    EXPECT_NE(DecodeRecoveryLog(bytes).status, LogReadStatus::Ok);
    TempDir dir;
    TestSession t;
    PartitionPage(t, "WDC WD5000");
    const Snapshot before = Take(t);
    EXPECT_EQ(LoadBytes(t, dir / "bad.WNF", bytes), 0);
    EXPECT_EQ(Take(t), before);
    EXPECT_EQ(MessageTexts(t.window), std::vector<std::string>{"Error in file"});
}

INSTANTIATE_TEST_SUITE_P(Layout, DamagedLog, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string n = info.param.name;
    // Test names allow only letters, digits and underscores, so the names in kDamages must still
    // differ after this change. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(RecoveryLogLoad, TrailingBytesAndAnOverlongNameAreDamage) {
    std::vector<std::uint8_t> bytes = GoldenNtfsLog();
    // One byte too many is enough: a log has to be used up to its end.
    bytes.push_back(0);
    EXPECT_EQ(DecodeRecoveryLog(bytes).status, LogReadStatus::Damaged);

    Bytes e;
    // Sound except for the folder name that follows: model "M", empty texts, zero sectors and,
    // from the loop, two sets of twelve zeros.
    e.Text("SalvoraDataRetriever").U32(1).Text("M").U8(1).U8(0).U8(0).U8(0).U8(0).U8(0).U64(0).U64(0);
    for (int i = 0; i < 24; ++i) e.U32(0);
    // The record length agrees with the 1024 characters, so only the limit on the name itself can
    // reject it. FAT32 has no file count, so the log ends here.
    e.U8(5).Text("FAT32").U32(1).U32(25 + 1024).Text(std::string(1024, 'a')).U32(2).U32(0).U64(0).U64(0).U8(0);
    EXPECT_EQ(DecodeRecoveryLog(e.b).status, LogReadStatus::Damaged);
}

// Random cuts and flips of a valid log: the decoder never reads out of
// bounds, and a log it accepts is exactly what it read, whole.
TEST(RecoveryLogLoad, FuzzedLogsDecodeWholeOrNotAtAll) {
    const std::vector<std::uint8_t> good = GoldenNtfsLog();
    // The fixed seed gives the same logs on each run, so a reported iteration can be repeated.
    std::mt19937 rng(20240611);
    int accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        std::vector<std::uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        // About a third are also cut, to a length anywhere from 0 to the whole.
        if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        LogReadResult r = DecodeRecoveryLog(bytes);
        if (r.status == LogReadStatus::Ok) {
            ++accepted;
            // The signature is not compared, so it is not kept either.
            std::vector<std::uint8_t> again = EncodeRecoveryLog(r.log);
            // The encoder writes the right signature, so flips in the first 20 bytes have to be
            // carried over before comparing.
            std::copy(bytes.begin(), bytes.begin() + kLogSignatureSize, again.begin());
            ASSERT_EQ(again, bytes) << "iteration " << i;
        } else if (r.status == LogReadStatus::Damaged) {
            // A damaged log must not hand out the part that was read before the fault.
            EXPECT_TRUE(r.log.folders.empty() && r.log.files.empty() && r.log.fileSystem.empty());
        }
    }
    EXPECT_GT(accepted, 0);  // flips inside names and numbers keep the layout
}

// The same through the load command: every refused load leaves the page,
// the tables, the tree and the selection as they were.
TEST(RecoveryLogLoad, FuzzedLoadsNeverHalfLoad) {
    TempDir dir;
    const std::vector<std::uint8_t> good = GoldenNtfsLog();
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        std::vector<std::uint8_t> bytes = good;
        bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        if (rng() % 2 == 0) bytes.resize(rng() % (bytes.size() + 1));
        TestSession t;
        PartitionPage(t, "WDC WD5000");
        const Snapshot before = Take(t);
        // A flip in a size or a date still leaves a well-formed log, so both outcomes are allowed,
        // but each has to be complete.
        if (LoadBytes(t, dir / "f.WNF", bytes) == 1) {
            EXPECT_EQ(t.session.state.WizardStep, kStepBrowse);
            EXPECT_EQ(t.session.state.SearchMode, kModeStandard);
            EXPECT_TRUE(t.window.Messages().empty());
        } else {
            ASSERT_EQ(Take(t), before) << "iteration " << i;
            // One message whichever check refused the log: a flip inside the model gives the
            // wrong-disk text, a broken layout the error in the file.
            ASSERT_EQ(t.window.Messages().size(), 1u);
        }
    }
}

TEST(RecoveryLogLoad, LogOfAnotherDiskIsRefused) {
    TempDir dir;
    // One character changed, one missing and none at all: neither a common beginning nor an empty
    // text may count as a match.
    for (const std::string model : {"WDC WD5001", "WDC WD500", ""}) {
        TestSession t;
        PartitionPage(t, model);
        const Snapshot before = Take(t);
        EXPECT_EQ(LoadBytes(t, dir / "other.WNF", GoldenNtfsLog()), 0);
        EXPECT_EQ(Take(t), before);
        ASSERT_EQ(t.window.Messages().size(), 1u);
        EXPECT_EQ(t.window.Messages()[0].text, "You Have Selected Wrong Disk");
        EXPECT_EQ(t.window.Messages()[0].caption, "SalvoraDataRetriever");
        EXPECT_EQ(t.window.Messages()[0].flags, unsigned(kErrorBox));
        EXPECT_TRUE(t.window.IsShown(ctl::kDiskTreeView));
    }
    // A damaged log of another disk is still told by its model.
    TestSession t;
    PartitionPage(t, "other");
    std::vector<std::uint8_t> cut = GoldenNtfsLog();
    // The model ends at byte 34, so it is whole here and is compared before the cut is reported.
    cut.resize(100);
    EXPECT_EQ(LoadBytes(t, dir / "cut.WNF", cut), 0);
    EXPECT_EQ(MessageTexts(t.window), std::vector<std::string>{"You Have Selected Wrong Disk"});
}

TEST(RecoveryLogLoad, LoadCommandRestoresTheLogAsAStandardSearch) {
    TempDir dir;
    WriteFileBytes(dir / "good.WNF", GoldenNtfsLog());
    TestSession t;
    PartitionPage(t, "WDC WD5000");
    // The loaded log cannot supply this value: its four bytes after the model are 2, 1, 1 and 0.
    // Finding it again below shows that the session's own index is kept.
    t.session.state.Selection.PartitionIndex = 0x100;
    t.window.QueueLogFile(dir / "good.WNF");
    std::thread worker = LoadLogCommand(t.session);
    ASSERT_TRUE(worker.joinable());
    worker.join();
    const ScanState& st = t.session.state;
    EXPECT_TRUE(t.window.Messages().empty());
    // The log itself says professional (2); the load changes the mode but keeps the mode text as
    // stored.
    EXPECT_EQ(st.SearchMode, kModeStandard);
    EXPECT_EQ(st.WizardStep, kStepBrowse);
    EXPECT_EQ(st.Selection.PartitionIndex, 0x100u);
    EXPECT_EQ(st.Selection.FileSystem, "NTFS");
    EXPECT_EQ(st.Selection.ModeText, "Professional");
    EXPECT_EQ(st.Selection.EndSector, 0x1'0000'0001ull);
    EXPECT_EQ(st.ComputedParams.IndexRecordSectors, 12u);
    // This name is not in the log, so it ends up empty although the volume's name is set.
    EXPECT_EQ(st.ComputedParams.FileSystem, "");
    EXPECT_EQ(st.VolumeParams.MftStart, 29u);
    EXPECT_EQ(st.VolumeParams.FileSystem, "NTFS");
    // The tables were replaced, not appended to; Deleted is "0" or "1".
    const RecordTable& files = t.session.tables.FatEntryTable2;
    ASSERT_EQ(files.RowCount(), 2);
    EXPECT_EQ(files.Row(0), (std::vector<std::string>{"plan.txt", "4242", "70", "64", "132000000000000000", "", "123",
                                                      "", "", "FILE", "0"}));
    EXPECT_EQ(files.Cell(1, col::size), "4294967295");
    EXPECT_EQ(files.Cell(1, col::Deleted), "1");
    // "Root" is added by the load; the log lists only the two folders below it.
    EXPECT_EQ(t.window.DumpTree(TreeId::Folder), "Root\n  Alpha\n  Lost\n");
    ASSERT_EQ(t.session.fat.FolderList.Count(), 2u);
    EXPECT_TRUE(t.session.fat.FolderList[1].deleted);
    EXPECT_FALSE(t.window.IsShown(ctl::kLoadLog));
    EXPECT_TRUE(t.window.IsShown(ctl::kSaveLog));
    EXPECT_TRUE(t.window.IsShown(ctl::kBack));
    EXPECT_TRUE(t.window.IsEnabled(ctl::kFolderTreeView));
    EXPECT_FALSE(t.window.IsEnabled(ctl::kNext));
    EXPECT_FALSE(t.window.IsShown(ctl::kPartitionType));
    EXPECT_EQ(t.window.GetText(ctl::kCurrentFolderCaption), "Current Folder  :");
    EXPECT_EQ(t.session.tables.ResultList.Columns().at(5), "Debug Info 1");
    EXPECT_EQ(t.window.WaitDialogsOpen(), 0);
}

TEST(RecoveryLogLoad, CancelAndUnopenableFileGoBackToThePartitionPage) {
    TestSession t;
    PartitionPage(t, "m");
    std::thread worker = LoadLogCommand(t.session);  // no script: Cancel
    worker.join();
    EXPECT_EQ(t.session.state.WizardStep, kStepPartition);
    EXPECT_TRUE(t.window.IsShown(ctl::kDiskTreeView));
    EXPECT_TRUE(t.window.Messages().empty());

    TempDir dir;
    // Here a name is chosen but the file is not there: unlike Cancel this gives a message, while
    // page and mode stay as they were.
    t.window.QueueLogFile(dir / "missing.WNF");
    worker = LoadLogCommand(t.session);
    worker.join();
    ASSERT_EQ(t.window.Messages().size(), 1u);
    EXPECT_EQ(t.window.Messages()[0].text, "Unable to open file");
    EXPECT_EQ(t.window.Messages()[0].flags, unsigned(kMbSystemModal));
    EXPECT_EQ(t.session.state.WizardStep, kStepPartition);
    EXPECT_EQ(t.session.state.SearchMode, kModeProfessional);
}

TEST(RecoveryLogCommands, RawModeAndOtherPagesRefuse) {
    TestSession t;
    t.session.state.SearchMode = kModeRaw;
    t.session.state.WizardStep = kStepBrowse;
    EXPECT_EQ(SaveLogCommand(t.session), 0);
    t.session.state.WizardStep = kStepPartition;
    // A refusal starts no worker, so the thread returned is empty and must not be joined.
    EXPECT_FALSE(LoadLogCommand(t.session).joinable());
    ASSERT_EQ(t.window.Messages().size(), 2u);
    for (const auto& m : t.window.Messages()) {
        EXPECT_EQ(m.text, "This Feature can not be used while running under RAW Recovery Mode");
        EXPECT_EQ(m.flags, unsigned(kErrorBox));
    }
    t.session.state.SearchMode = kModeStandard;
    // On this page both commands refuse without a word, so the message count stays at 2.
    t.session.state.WizardStep = kStepAnalysis;
    EXPECT_EQ(SaveLogCommand(t.session), 0);
    EXPECT_FALSE(LoadLogCommand(t.session).joinable());
    EXPECT_EQ(t.window.Messages().size(), 2u);
}

struct PathCase {
    const char* chosen;
    const char* path;
    bool valid;
    bool added;
};
// Only the part after the last slash is put in capitals and searched for a dot, so "my.logs" and
// "/x.WNF" do not count. "disk." has an extension, though an empty one: nothing is added and it is
// invalid. In "disk.tar.wnf" the last dot decides, and the case of the extension does not matter.
const PathCase kPathCases[] = {
    {"/home/ann/logs/mydisk", "/home/ann/logs/MYDISK.WNF", true, true},
    {"/home/ann/my.logs/mydisk", "/home/ann/my.logs/MYDISK.WNF", true, true},
    {"/home/Ann/scan.wnf", "/home/Ann/SCAN.WNF", true, false},
    {"mydisk.txt", "MYDISK.TXT", false, false},
    {"/x.WNF/disk.tar.wnf", "/x.WNF/DISK.TAR.WNF", true, false},
    {"/logs.wnf/disk.", "/logs.wnf/DISK.", false, false},
    {"mydiskwnf", "MYDISKWNF.WNF", true, true},
};

TEST(RecoveryLogSave, ExtensionRulesTouchTheFileNameOnly) {
    for (const PathCase& c : kPathCases) {
        LogSavePath p = MakeLogSavePath(c.chosen);
        EXPECT_EQ(p.path, c.path) << c.chosen;
        EXPECT_EQ(p.extensionValid, c.valid) << c.chosen;
        EXPECT_EQ(p.extensionAdded, c.added) << c.chosen;
    }
}

TEST(RecoveryLogSave, FloppyIsRefused) {
    TestSession t;
    t.session.state.VolumeParams.FileSystem = "FAT12";
    t.session.state.WizardStep = kStepBrowse;
    TempDir dir;
    // Queued so that a save which got past the check would leave NEVER.WNF behind.
    t.window.QueueLogFile(dir / "never");
    EXPECT_EQ(SaveLogCommand(t.session), 0);
    ASSERT_EQ(t.window.Messages().size(), 1u);
    EXPECT_EQ(t.window.Messages()[0].text, "Recovery can not be saved for Floppy");
    EXPECT_EQ(t.window.Messages()[0].caption, "Error");
    EXPECT_EQ(t.window.Messages()[0].flags, unsigned(kErrorBox));
    EXPECT_FALSE(std::filesystem::exists(dir / "NEVER.WNF"));
}

TEST(RecoveryLogSave, InvalidExtensionAsksAgainAndOverwriteIsAsked) {
    TempDir dir;
    TestSession t;
    FillNtfsSession(t.session);
    MustRun("mkdir -p " + ShellQuote(dir / "my.logs"));
    // Two names are queued because the first is refused and the dialog then comes up again for the
    // second.
    t.window.QueueLogFile(dir / "my.logs/mydisk.txt");
    t.window.QueueLogFile(dir / "my.logs/mydisk");
    EXPECT_EQ(SaveLogCommand(t.session), 1);
    EXPECT_EQ(MessageTexts(t.window), std::vector<std::string>{"Invalid Extension"});
    EXPECT_EQ(ReadFileBytes(dir / "my.logs/MYDISK.WNF"), GoldenNtfsLog());
    EXPECT_TRUE(t.session.state.RecoverySaved);

    // The name typed gets ".WNF" here, so the dialog did not ask: No, then Cancel.
    WriteFileBytes(dir / "my.logs/MYDISK.WNF", {1, 2, 3});
    t.window.QueueLogFile(dir / "my.logs/mydisk");
    // After No the dialog asks for a name again; with none queued that counts as Cancel, so the
    // result is 0.
    t.window.QueueMessageAnswer(kIdNo);
    EXPECT_EQ(SaveLogCommand(t.session), 0);
    // A save that is given up clears the mark left by the earlier successful one.
    EXPECT_FALSE(t.session.state.RecoverySaved);
    EXPECT_EQ(ReadFileBytes(dir / "my.logs/MYDISK.WNF"), (std::vector<std::uint8_t>{1, 2, 3}));
    auto messages = t.window.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, dir / "my.logs/MYDISK.WNF" + " already exists. Do you want to overwrite this file?");
    EXPECT_EQ(messages[1].flags, unsigned(kMbYesNo | kMbSystemModal));

    // Yes replaces it; a name the dialog saw as it stands is not asked about again.
    t.window.QueueLogFile(dir / "my.logs/mydisk");
    t.window.QueueMessageAnswer(kIdYes);
    EXPECT_EQ(SaveLogCommand(t.session), 1);
    EXPECT_EQ(ReadFileBytes(dir / "my.logs/MYDISK.WNF"), GoldenNtfsLog());
    t.window.QueueLogFile(dir / "my.logs/MYDISK.WNF");
    EXPECT_EQ(SaveLogCommand(t.session), 1);
    // One "Invalid Extension" and two overwrite questions; the last save added none.
    EXPECT_EQ(t.window.Messages().size(), 3u);
    // Nothing but the log is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "my.logs")) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(RecoveryLogSave, AFailedWriteKeepsTheOldLog) {
    TempDir dir;
    TestSession t;
    FillNtfsSession(t.session);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(dir / "KEEP.WNF", old);

    // Writes beyond 100 bytes fail (the signal of the limit ignored).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; when it is ignored, the write returns an error that
    // the save can handle.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The log takes 321 bytes, so writing it breaks off partway. Only the soft limit is lowered,
    // which an ordinary process may raise again up to the hard one.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    t.window.QueueLogFile(dir / "KEEP.WNF");
    const int written = SaveLogCommand(t.session);
    // Put back before the checks, as the limit holds for each file this process writes, a test
    // report included.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(written, 0);
    EXPECT_FALSE(t.session.state.RecoverySaved);
    EXPECT_EQ(MessageTexts(t.window), std::vector<std::string>{"Unable to open file"});
    // The old three bytes survive only if the new log is not written straight over them.
    EXPECT_EQ(ReadFileBytes(dir / "KEEP.WNF"), old);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "the unfinished file is removed";

    // A folder that does not exist.
    t.window.QueueLogFile(dir / "no/such/folder/x.WNF");
    // Here the file cannot even be created, which also gives 0 and one more message.
    EXPECT_EQ(SaveLogCommand(t.session), 0);
    EXPECT_EQ(t.window.Messages().size(), 2u);
}

}  // namespace
}  // namespace salvora::testing
