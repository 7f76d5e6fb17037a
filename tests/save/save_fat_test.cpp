/*
 * Builds small FAT volumes with mkfs and mtools, saves files from them through the whole save run,
 * and compares the results with the bytes put in. FatImage makes and changes the volume; Browse
 * then walks it once in its constructor, so the tests finish their mtools work before creating
 * one. From there a test lists a folder, sets the count source and options on the session, and
 * calls RunSave. Answers to prompts are queued on the test window beforehand, and afterwards the
 * tests read the destination, the progress counters and the prompts the window recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "output/destination.h"
#include "save/open_file.h"
#include "save/save_engine.h"
#include "save/save_prompts.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "tests/fat/fat_fixture.h"
#include "tests/save/save_fixture.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The volume starts at a sector other than 0, so code that forgets to add the volume's start reads
// the wrong place.
constexpr std::uint32_t kStart = 63;

// A FAT volume at kStart of an image, with files copied in by mtools.
struct FatImage {
    // Declared before image because the constructor builds the image's path from it, and members
    // are initialized in declaration order.
    TempDir dir;
    std::string image;
    std::uint32_t sectors = 0;
    FsParams p;

    FatImage(int bits, std::uint32_t secs, const std::string& mkfsArgs, const std::string& name = "disk.img")
        : image(dir / name), sectors(secs) {
        // The image runs 16 sectors past the volume's end. For 40000 sectors that is 63 + 40000 +
        // 16 = 40079 sectors, or 20520448 bytes.
        CreateSparseFile(image, std::uint64_t(kStart + secs + 16) * 512);
        MakeFat(image, kStart, secs, bits, mkfsArgs);
        // Read back from the boot sector, since mkfs decides the FAT size and with it where
        // cluster 0 lies.
        p = ReadBpb(image, kStart);
    }
    std::string Target() const { return ShellQuote(MtoolsTarget(image, kStart)); }
    std::uint32_t ClusterBytes() const { return p.SPC * 512; }
    void Mkdir(const std::string& path) { MustRun("mmd -i " + Target() + " ::/" + path); }
    // Goes through one scratch file on the host, which each call overwrites. The -m switch carries
    // that file's time into the volume, so a date set by touch becomes the entry's date; -o
    // replaces an existing entry without asking. Path and date reach the shell unquoted and must
    // not contain spaces.
    void Put(const std::string& path, const Bytes& bytes, const std::string& date = "") {
        const std::string src = dir / "src.tmp";
        WriteFileBytes(src, bytes);
        if (!date.empty()) MustRun("touch -d " + date + " " + ShellQuote(src));
        MustRun("mcopy -m -o -i " + Target() + " " + ShellQuote(src) + " ::/" + path);
    }
    // Deleting frees the clusters and overwrites the first byte of the name but leaves the data,
    // which is why GONE.BIN is later looked for as _ONE.BIN.
    void Del(const std::string& path) { MustRun("mdel -i " + Target() + " ::/" + path); }
    // Returns 0 when fls does not list the name; data clusters start at 2, so 0 cannot be mistaken
    // for one.
    std::uint32_t FirstCluster(const std::string& name) {
        for (const FlsEntry& e : Fls(image, kStart))
            if (e.path == name) return IstatFirstCluster(image, kStart, e.inode, p);
        return 0;
    }
};

// A browsed session of the image with a destination folder.
struct Browse {
    // Must stay ahead of s, which is a reference to the session inside it.
    TestSession ts;
    Session& s = ts.session;
    std::string dest;
    Browse(const FatImage& img, const std::string& destination) : ts(img.image), dest(destination) {
        BrowseFat(s, img.p, kStart, img.sectors);
        fs::create_directories(dest);
        s.save.SaveDestination = dest;
    }
    // The default answer, ReplaceOverwrite, still brings up the prompt for each file already
    // there; the values ending in All settle the matter without asking. Calls may be repeated on
    // one Browse: the folder is listed again and the progress counters start afresh, while the
    // window keeps adding to its list of prompts.
    SaveRunResult SaveRoot(int mode = kSaveAll, int answer = ReplaceOverwrite) {
        ShowFolder(s, 0);
        s.save.CountSource = kCountFileList;
        s.save.Options.SaveMode = mode;
        return RunSave(s, answer);
    }
    // Searches the rows of the folder shown last, so ShowFolder must come first, and a row number
    // is good only until the list is filled again. Returns -1 when the name is absent.
    int RowOf(const std::string& name) {
        for (int i = 0; i < s.tables.ResultList.RowCount(); ++i)
            if (s.tables.ResultList.Cell(i, 0) == name) return i;
        return -1;
    }
};

struct RoundTripCase {
    const char* name;
    int bits;
    std::uint32_t sectors;
    const char* mkfs;
};

class FatRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Every live file comes back byte for byte (empty, one byte, partial chunk,
// exact multiples of the chunk and of the cluster, fragmented, in nested
// folders), and so does a deleted contiguous file nothing overwrote.
TEST_P(FatRoundTrip, LiveAndDeletedFilesComeBackIdentical) {
    const RoundTripCase& c = GetParam();
    FatImage img(c.bits, c.sectors, c.mkfs);
    // Sizes are given in clusters so that each case hits the same boundaries: a cluster is 512,
    // 2048, 8192 or 4096 bytes in the four cases.
    const std::uint32_t cb = img.ClusterBytes();
    std::map<std::string, Bytes> want = {
        {"ZERO.BIN", {}},
        {"ONE.BIN", RandomBytes(1, 1)},
        {"K1000.BIN", RandomBytes(1000, 2)},
        {"CHUNKS.BIN", RandomBytes(4096 * 3, 3)},
        {"CLUST.BIN", RandomBytes(cb * 5, 4)},
        {"SUB/DEEP/BIG.BIN", RandomBytes(200000, 5)},
        {"SUB/S.TXT", RandomBytes(777, 6)},
        // 8.3 entries with the lower-case flags come back as the file system shows them.
        {"notes.txt", RandomBytes(321, 11)},
        {"SUB/readme.MD", RandomBytes(123, 12)},
    };
    img.Mkdir("SUB");
    img.Mkdir("SUB/DEEP");
    for (const auto& [path, bytes] : want) img.Put(path, bytes);
    // A hole of two clusters, then a file that fills it and goes on elsewhere.
    img.Put("GAP1.BIN", RandomBytes(cb * 2, 7));
    // Sits directly behind GAP1.BIN, so that deleting GAP1.BIN leaves a hole of exactly two
    // clusters with a used one after it.
    img.Put("AFTER.BIN", RandomBytes(cb, 8));
    img.Del("GAP1.BIN");
    // FAT32 keeps a next-free hint that would step over the hole.
    if (c.bits == 32) PokeBytes(img.image, std::uint64_t(kStart + 1) * 512 + 492, {0xFF, 0xFF, 0xFF, 0xFF});
    // Entered only now, because the loop above would otherwise have put the file a second time.
    // The same seed yields the same bytes.
    want["AFTER.BIN"] = RandomBytes(cb, 8);
    // Five bytes over six clusters makes seven: two fill the hole and five must go behind
    // AFTER.BIN.
    want["FRAG.BIN"] = RandomBytes(cb * 6 + 5, 9);
    img.Put("FRAG.BIN", want["FRAG.BIN"]);
    // Written last and then deleted, so nothing takes its clusters afterwards. Its FAT entries are
    // gone, so it can only be recovered by reading on from the first cluster.
    const Bytes gone = RandomBytes(cb * 3 + 100, 10);
    img.Put("GONE.BIN", gone);
    img.Del("GONE.BIN");

    Browse b(img, img.dir / "out");
    // The fragmented file really is: its chain leaves the hole.
    ClusterList chain;
    const std::uint32_t first = img.FirstCluster("FRAG.BIN");
    // The length given bounds a chain that loops, and lets through one cluster more than asked.
    // Seven clusters for a bound of seven therefore means that the chain ended at its own end
    // mark.
    BuildClusterChain(b.s, img.p.FileSystem, first, img.p.firstFAT, 6 + 1, chain);
    ASSERT_EQ(chain.size(), 7u);
    // In an unfragmented file the seventh cluster would be first + 6.
    EXPECT_NE(chain[6], first + 6);

    EXPECT_EQ(b.SaveRoot(), SaveRunResult::Finished);
    auto got = FilesUnder(b.dest);
    // Checked before the lookup below, since operator[] would quietly add an empty entry for a
    // missing name.
    ASSERT_TRUE(got.count("_ONE.BIN")) << "deleted file missing";
    EXPECT_EQ(got["_ONE.BIN"], gone);
    // Taken out so that what remains can be compared with want as a whole, which also catches
    // files that should not be there.
    got.erase("_ONE.BIN");
    // The hole's entry, unless a later file took its slot: deleted and overwritten.
    const bool gapListed = got.erase("_AP1.BIN") == 1;
    EXPECT_EQ(got, want);

    const SaveProgress& p = b.s.save.Progress;
    // The overwritten file still counts with its full size: its entry keeps the size, and the run
    // saves whatever its clusters now hold.
    std::uint64_t bytes = gone.size() + (gapListed ? cb * 2 : 0);
    for (const auto& [path, v] : want) bytes += v.size();
    // want has grown to 11 files, so with GONE.BIN the run has 12, or 13 when the hole's entry is
    // still listed.
    EXPECT_EQ(p.filesToSave, want.size() + 1 + gapListed);
    EXPECT_EQ(p.bytesToSave, bytes);
    EXPECT_EQ(p.filesSaved, p.filesToSave);
    EXPECT_EQ(p.bytesSaved, bytes);
    EXPECT_EQ(b.ts.window.GetText(savectl::kFilesCount), Dec(p.filesSaved) + " / " + Dec(p.filesToSave));
    EXPECT_EQ(b.ts.window.ProgressText(savectl::kBar), "100% Completed");
}

// The clusters are smaller than, equal to and larger than the 4096-byte chunk. FAT type follows
// from the number of clusters, so sectors and -s must change together: 600000 / 8 = 75000 is above
// the 65525 that FAT32 needs, while 40000 / 4 = 10000 and 80000 / 16 = 5000 lie in the FAT16
// range.
INSTANTIATE_TEST_SUITE_P(Fat, FatRoundTrip,
                         ::testing::Values(RoundTripCase{"Fat12Spc1", 12, 2880, "-s 1"},
                                           RoundTripCase{"Fat16Spc4", 16, 40000, "-s 4"},
                                           RoundTripCase{"Fat16Spc16", 16, 80000, "-s 16"},
                                           RoundTripCase{"Fat32Spc8", 32, 600000, "-s 8"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChainCase {
    const char* name;
    int mode;
    bool identical;  // else the clusters that follow the first one on the disk
};

class ChainModes : public ::testing::TestWithParam<ChainCase> {};

// Leaves the cluster chains intact only in the second FAT, then saves one fragmented file under
// each chain mode. A mode that finds the chain returns the file; one that does not reads straight
// on from the first cluster.
TEST_P(ChainModes, FirstFatWiped) {
    FatImage img(16, 40000, "-s 4");
    const std::uint32_t cb = img.ClusterBytes();
    img.Put("GAP.BIN", RandomBytes(cb * 2, 1));
    img.Put("NEXT.BIN", RandomBytes(cb, 2));
    img.Del("GAP.BIN");
    // 5 * 2048 + 33 bytes take six clusters: two in the hole left by GAP.BIN and four behind
    // NEXT.BIN.
    const Bytes frag = RandomBytes(cb * 5 + 33, 3);
    img.Put("FRAG.BIN", frag);
    // Looked up while both FATs are intact. The wipe must stay behind every mtools call, as those
    // work from the FAT too.
    const std::uint32_t first = img.FirstCluster("FRAG.BIN");
    // SPF is the length of one FAT in sectors, so this clears the first copy entirely and stops
    // where the second begins.
    PokeZeros(img.image, std::uint64_t(img.p.firstFAT) * 512, std::uint64_t(img.p.SPF) * 512);

    Browse b(img, img.dir / "out");
    ShowFolder(b.s, 0);
    const int row = b.RowOf("FRAG.BIN");
    ASSERT_GE(row, 0);
    b.s.tables.ResultList.SetSelected(row, true);
    b.s.save.Options.ChainMode = GetParam().mode;
    b.s.save.CountSource = kCountFileList;
    b.s.save.Options.SaveMode = kSaveSelected;
    ASSERT_EQ(RunSave(b.s), SaveRunResult::Finished);
    const Bytes got = ReadFileBytes(b.dest + "/FRAG.BIN");
    // What a reader without a chain gets: the hole's two clusters, then NEXT.BIN's cluster in
    // third place, where the file's own third cluster should be.
    const Bytes consecutive =
        PeekBytes(img.image, (std::uint64_t(img.p.Cluster0Start) + std::uint64_t(first) * img.p.SPC) * 512, frag.size());
    EXPECT_EQ(got, GetParam().identical ? frag : consecutive);
    // Proves that the file is fragmented. Were the two equal, all four modes would pass whichever
    // FAT they used.
    EXPECT_NE(frag, consecutive);
}

// Auto has to match Fat2 here, which it can do only by turning away from the wiped copy. Fat1
// trusts that copy and ends up with the same bytes as Contiguous.
INSTANTIATE_TEST_SUITE_P(Fat, ChainModes,
                         ::testing::Values(ChainCase{"Auto", kChainAuto, true}, ChainCase{"Fat1", kChainFat1, false},
                                           ChainCase{"Fat2", kChainFat2, true},
                                           ChainCase{"Contiguous", kChainContiguous, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the same two files into one folder again and again. Each step relies on what the earlier
// ones left there, so their order matters.
TEST(SaveConflicts, AnswersAndRenameSuffixes) {
    FatImage img(16, 40000, "-s 4");
    const Bytes a = RandomBytes(3000, 1), bb = RandomBytes(10, 2);
    img.Put("A.TXT", a);
    img.Put("B.TXT", bb);
    Browse b(img, img.dir / "out");
    const std::string A = b.dest + "/A.TXT";
    ASSERT_EQ(b.SaveRoot(), SaveRunResult::Finished);
    EXPECT_EQ(ReadFileBytes(A), a);
    WriteFileBytes(A, {'j'});

    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceSkipAll), SaveRunResult::Finished);
    EXPECT_EQ(ReadFileBytes(A), Bytes{'j'});
    // Both names exist by now, so the run finishes without having saved anything.
    EXPECT_EQ(b.s.save.Progress.filesSaved, 0u);

    // Rename for all: the first free number, never over an earlier copy.
    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceRenameAll), SaveRunResult::Finished);
    // The second run finds A (2).TXT taken by the first and moves on to A (3).TXT.
    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceRenameAll), SaveRunResult::Finished);
    // The number goes before the extension, so the copy opens with its program.
    EXPECT_EQ(ReadFileBytes(b.dest + "/A (2).TXT"), a);
    EXPECT_EQ(ReadFileBytes(b.dest + "/A (3).TXT"), a);
    EXPECT_EQ(ReadFileBytes(A), Bytes{'j'});
    EXPECT_TRUE(b.ts.window.ReplacePrompts().empty());

    // Asked: Rename under the proposal for A, Skip for B.
    b.ts.window.QueueReplace({ReplaceButton::Rename, false, "", ""});
    // Answers are used in the order of the prompts, A.TXT before B.TXT. The last field is the
    // typed path; left empty, it accepts the proposed one.
    b.ts.window.QueueReplace({ReplaceButton::Skip, false, "", ""});
    EXPECT_EQ(b.SaveRoot(), SaveRunResult::Finished);
    auto prompts = b.ts.window.ReplacePrompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].first, A);
    EXPECT_EQ(prompts[0].second, b.dest + "/A (4).TXT");
    EXPECT_EQ(ReadFileBytes(b.dest + "/A (4).TXT"), a);
    EXPECT_EQ(b.s.save.Progress.filesSaved, 1u);

    // Abort in the prompt ends the run.
    b.ts.window.QueueReplace({ReplaceButton::Abort, false, "", ""});
    EXPECT_EQ(b.SaveRoot(), SaveRunResult::Stopped);
    // Two prompts from the run before and one from this: the abort at A.TXT means that B.TXT was
    // not asked about.
    EXPECT_EQ(b.ts.window.ReplacePrompts().size(), 3u);

    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceOverwriteAll), SaveRunResult::Finished);
    EXPECT_EQ(ReadFileBytes(A), a);
    EXPECT_EQ(ReadFileBytes(b.dest + "/B.TXT"), bb);
}

// A name typed into Replace File Confirmation is checked as any other: it
// stays inside the destination, follows no link, and a file already there
// is asked about in turn.
struct TypedNameCase {
    const char* name;
    // A function, because the folders exist only once the test has made its temporary directory.
    std::function<std::string(const std::string& dest, const std::string& outside)> typed;
    const char* savedAs;  // below the destination; "" when A.TXT is not saved
    int prompts;          // Replace File Confirmations shown
    bool refused;         // the name was refused with a message
};

class SaveTypedName : public ::testing::TestWithParam<TypedNameCase> {};

// Each case saves one file whose name is already taken, types another name into the prompt, and
// checks where the bytes went. The existing files and the outside folder must stay as they were in
// every case.
TEST_P(SaveTypedName, CheckedAgainLikeAnyOther) {
    const TypedNameCase& c = GetParam();
    FatImage img(16, 40000, "-s 4");
    const Bytes a = RandomBytes(3000, 1);
    img.Put("A.TXT", a);
    Browse b(img, img.dir / "out");
    const std::string outside = img.dir / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, b.dest + "/link");
    WriteFileBytes(b.dest + "/A.TXT", {'o', 'l', 'd'});
    WriteFileBytes(b.dest + "/B.TXT", {'b'});
    b.ts.window.QueueReplace({ReplaceButton::Rename, false, "", c.typed(b.dest, outside)});
    // Used only when the typed name leads to a second prompt; the cases with one prompt leave it
    // in the queue.
    b.ts.window.QueueReplace({ReplaceButton::Skip, false, "", ""});
    // Set up before the run so that it can collect the result of each file as the run reports it.
    Outcomes outcomes(b.s);
    EXPECT_EQ(b.SaveRoot(), SaveRunResult::Finished);
    EXPECT_EQ(static_cast<int>(b.ts.window.ReplacePrompts().size()), c.prompts);
    const auto messages = b.ts.window.Messages();
    // Looks through all messages because the run may show others as well. Calling rfind with
    // position 0 tests only the beginning of the text, so the path that follows does not matter.
    const bool refused = std::any_of(messages.begin(), messages.end(), [](auto& m) {
        return m.text.rfind(kReplacementOutsideDestination, 0) == 0;
    });
    EXPECT_EQ(refused, c.refused);
    EXPECT_TRUE(fs::is_empty(outside));
    // The destination is the folder out, so out/../climbed.txt would land here, beside it.
    EXPECT_FALSE(fs::exists(img.dir / "climbed.txt"));
    EXPECT_EQ(ReadFileBytes(b.dest + "/A.TXT"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFileBytes(b.dest + "/B.TXT"), Bytes{'b'});
    // One result for the file, even when it was asked about twice.
    ASSERT_EQ(outcomes.files.size(), 1u);
    if (std::string(c.savedAs).empty()) {
        EXPECT_EQ(outcomes.files[0].status, SavedStatus::NotSaved);
    } else {
        EXPECT_EQ(outcomes.files[0].status, SavedStatus::Whole);
        EXPECT_EQ(ReadFileBytes(b.dest + "/" + c.savedAs), a);
    }
}

// A bare name is taken as lying in the file's own folder. The two paths that leave the destination
// are refused with a message and the question is put again, giving two prompts. B.TXT is a valid
// name but taken, so it gets its own prompt without a message. The path through the link lies
// inside the destination by its text, so neither follows; the file simply ends as NotSaved.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveTypedName,
    ::testing::Values(
        TypedNameCase{"BareNameStaysInTheFolder", [](auto&, auto&) { return std::string("renamed.txt"); }, "renamed.txt", 1,
                      false},
        TypedNameCase{"OutsideTheDestination", [](auto&, auto& outside) { return outside + "/A.TXT"; }, "", 2, true},
        TypedNameCase{"ClimbingOut", [](auto& dest, auto&) { return dest + "/../climbed.txt"; }, "", 2, true},
        TypedNameCase{"AnExistingFileIsAskedAbout", [](auto& dest, auto&) { return dest + "/B.TXT"; }, "", 2, false},
        TypedNameCase{"NeverThroughALink", [](auto& dest, auto&) { return dest + "/link/A.TXT"; }, "", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Destinations that really fail for root: a folder whose name is taken by a
// file, a link to elsewhere, an existing link in place of the file. Nothing
// is written through a link.
TEST(SaveWriteErrors, PromptSkipAllAndAbortWithoutFollowingLinks) {
    FatImage img(16, 40000, "-s 4");
    img.Mkdir("SUB");
    img.Mkdir("OUT");
    img.Put("SUB/F1.TXT", RandomBytes(100, 1));
    img.Put("OUT/F2.TXT", RandomBytes(100, 2));
    img.Put("R.TXT", RandomBytes(100, 3));
    img.Put("OK.TXT", RandomBytes(100, 4));
    const std::string elsewhere = img.dir / "elsewhere";
    fs::create_directories(elsewhere);
    WriteFileBytes(elsewhere + "/target", {'t'});

    Browse b(img, img.dir / "out");
    // Three obstacles for three files: SUB is a file where a folder is needed, OUT is a link to
    // another folder, and R.TXT is itself a link. OK.TXT has none and shows that the run carries
    // on.
    WriteFileBytes(b.dest + "/SUB", {'s'});
    fs::create_directory_symlink(elsewhere, b.dest + "/OUT");
    fs::create_symlink(elsewhere + "/target", b.dest + "/R.TXT");
    b.ts.window.QueueWriteError(WriteErrorChoice::Skip);
    b.ts.window.QueueWriteError(WriteErrorChoice::SkipAll);
    // Overwriting all keeps the replace prompt out of the way, so the link named R.TXT is met as a
    // write error.
    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceOverwriteAll), SaveRunResult::Finished);
    EXPECT_EQ(b.ts.window.WriteErrorPrompts(), 2);  // the third failure is skipped silently
    EXPECT_EQ(ReadFileBytes(b.dest + "/OK.TXT"), RandomBytes(100, 4));
    EXPECT_EQ(ReadFileBytes(elsewhere + "/target"), Bytes{'t'});
    EXPECT_FALSE(fs::exists(elsewhere + "/F2.TXT"));
    EXPECT_EQ(ReadFileBytes(b.dest + "/SUB"), Bytes{'s'});
    // The link itself must survive too: replacing it with a regular file would be as wrong as
    // writing through it.
    EXPECT_TRUE(fs::is_symlink(b.dest + "/R.TXT"));

    b.ts.window.QueueWriteError(WriteErrorChoice::Abort);
    fs::remove(b.dest + "/OK.TXT");
    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceOverwriteAll), SaveRunResult::Stopped);
    // Two prompts before and one now. SkipAll held for the first run only, or this run would have
    // passed over the errors in silence.
    EXPECT_EQ(b.ts.window.WriteErrorPrompts(), 3);
}

// A file of the volume named like the image, saved into the image's own
// folder, must not replace the image; a destination on a loop device of the
// image or under its mount is refused before anything is counted.
TEST(SaveDestinationChecks, TheExaminedImageIsNeverWritten) {
    FatImage img(16, 40000, "-s 4", "DISK.IMG");
    img.Put("DISK.IMG", RandomBytes(5000, 1));
    const Bytes before = ReadFileBytes(img.image);
    // With the image's own folder as destination, the saved DISK.IMG would have the very path of
    // the image being read.
    Browse b(img, img.dir.path());
    // Even an answer that overwrites everything must not reach the image. The attempt shows up as
    // one write error, and the run still finishes.
    EXPECT_EQ(b.SaveRoot(kSaveAll, ReplaceOverwriteAll), SaveRunResult::Finished);
    EXPECT_EQ(b.ts.window.WriteErrorPrompts(), 1);
    EXPECT_EQ(ReadFileBytes(img.image), before);

    // Set directly on the session, because Browse's constructor would have created the folder.
    b.s.save.SaveDestination = img.dir / "missing";
    EXPECT_EQ(b.SaveRoot(), SaveRunResult::Refused);
    ASSERT_FALSE(b.ts.window.Messages().empty());
    EXPECT_EQ(b.ts.window.Messages().back().text, std::string(kUnableToCreateFolder) + (img.dir / "missing"));
}

// A copy cut by Skip or Stop never stays under its own name: it is kept as
// NAME.partial with the chunks written, and reported so.
TEST(SaveStopAndSkip, CutFileKeptAsPartialAndRunContinuesOrEnds) {
    FatImage img(16, 40000, "-s 8");
    const Bytes big = RandomBytes(2 << 20, 1), small = RandomBytes(300, 2);
    img.Put("BIG.BIN", big);
    img.Put("SMALL.BIN", small);
    for (int stop = 0; stop < 2; ++stop) {
        // The session is put together by hand because TestSession brings its own window, and this
        // test needs one that raises a flag during the run. The window comes first so that it
        // outlives the session using it.
        PressingWindow w;
        Session s(w);
        s.disk.AccessMethod = 'N';
        s.disk.MapDisk(1, img.image);
        s.state.CurrentDisk = 1;
        s.state.SelectedDiskLabel = "Disk1";
        BrowseFat(s, img.p, kStart, img.sectors);
        // Each pass has its own folder, so a partial file from the Skip pass cannot satisfy the
        // Stop pass.
        const std::string dest = img.dir / ("out" + std::to_string(stop));
        fs::create_directories(dest);
        s.save.SaveDestination = dest;
        ShowFolder(s, 0);
        s.save.CountSource = kCountFileList;
        s.save.Options.SaveMode = kSaveAll;
        Outcomes outcomes(s);
        // Pointed at the flag only now, after the walk and the listing, so that the press falls
        // into the run. Pass 0 skips the current file and pass 1 aborts the run.
        w.flag = stop ? &s.save.Progress.AbortRequested : &s.save.Progress.SkipRequested;
        EXPECT_EQ(RunSave(s), stop ? SaveRunResult::Stopped : SaveRunResult::Finished);
        EXPECT_FALSE(fs::exists(dest + "/BIG.BIN"));
        const Bytes part = ReadFileBytes(dest + "/BIG.BIN.partial");
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), big.size());
        // The request takes effect between chunks, so the copy ends on a multiple of 4096 bytes.
        EXPECT_EQ(part.size() % 4096, 0u);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), big.begin()));
        const SavedFile* cut = outcomes.Of("BIG.BIN");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->status, SavedStatus::Stopped);
        EXPECT_EQ(cut->savedAs, dest + "/BIG.BIN.partial");
        EXPECT_EQ(cut->written, part.size());
        EXPECT_EQ(cut->expected, big.size());
        // Skip gives up the current file only, so SMALL.BIN still follows; Stop ends the run
        // before reaching it.
        EXPECT_EQ(fs::exists(dest + "/SMALL.BIN"), stop == 0);
        EXPECT_EQ(s.save.Tally.Of(SavedStatus::Stopped), 1u);
        EXPECT_EQ(s.save.Tally.Of(SavedStatus::Whole), stop ? 0u : 1u);
        if (!stop) {
            EXPECT_EQ(ReadFileBytes(dest + "/SMALL.BIN"), small);
        }
        // One summary ends the run, stopped or not, and names the cut file.
        ASSERT_FALSE(w.Messages().empty());
        const std::string summary = w.Messages().back().text;
        EXPECT_NE(summary.find("1 cut by Stop or Skip, kept as NAME.partial"), std::string::npos) << summary;
        EXPECT_NE(summary.find("BIG.BIN: stopped"), std::string::npos) << summary;
        EXPECT_TRUE(fs::exists(dest + "/salvora-report.xml"));
    }
}

// The counting edge cases: tree against list, the date window, the save
// modes over hand-made rows.
TEST(SelectionCount, TreeListDateWindowAndModes) {
    FatImage img(16, 40000, "-s 4");
    img.Mkdir("CHK");
    img.Mkdir("CHK/INNER");
    img.Put("CHK/MAR.TXT", RandomBytes(100, 1), "2003-03-15");
    // 1 April would pass: the shared date key gives every month 30 days.
    img.Put("CHK/APR.TXT", RandomBytes(200, 2), "2003-04-02");
    // Dated 2010 to fall outside the window used below, and kept in a subfolder to tell a count of
    // CHK alone from one of everything under it.
    for (int i = 0; i < 5; ++i) img.Put("CHK/INNER/F" + std::to_string(i) + ".TXT", RandomBytes(10, 3), "2010-01-01");
    Browse b(img, img.dir / "out");
    Session& s = b.s;
    SaveProgress& p = s.save.Progress;
    WindowOps& w = b.ts.window;

    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    TreeItem chk = w.FirstChild(TreeId::Folder, root);
    while (chk != kNoItem && w.GetItemText(TreeId::Folder, chk) != "CHK") chk = w.NextSibling(TreeId::Folder, chk);
    ASSERT_EQ(w.GetItemText(TreeId::Folder, chk), "CHK");
    // A check mark counts for its own folder only. INNER stays unchecked, so just the 100 and 200
    // bytes directly in CHK are counted.
    w.SetCheckState(TreeId::Folder, root, kChecked);
    w.SetCheckState(TreeId::Folder, chk, kChecked);
    s.save.CountSource = kCountFolderTree;
    CountSelection(s);
    EXPECT_EQ(p.filesToSave, 2u);
    EXPECT_EQ(p.bytesToSave, 300u);
    EXPECT_EQ(w.GetText(savectl::kWaitCount), "2");

    ShowFolder(s, 0);
    const int row = b.RowOf("CHK");
    ASSERT_GE(row, 0);
    s.tables.ResultList.SetSelected(row, true);
    s.save.CountSource = kCountFileList;
    CountSelection(s);
    // A folder selected in the list brings everything below it, unlike a check mark in the tree: 2
    // files in CHK and 5 in INNER.
    EXPECT_EQ(p.filesToSave, 7u);

    // Day, month and year of the last date, then of the first: 1 to 31 March 2003. Only MAR.TXT,
    // dated 15 March, falls inside.
    s.save.Options.DateWindow = {31, 3, 2003, 1, 3, 2003};
    CountSelection(s);
    EXPECT_EQ(p.filesToSave, 1u);
    EXPECT_EQ(p.bytesToSave, 100u);
    // All zeros switches the window off, so the run below saves APR.TXT as well.
    s.save.Options.DateWindow = {};

    // Saved from the tree: CHK's own files in CHK, nothing of the unchecked INNER.
    w.SetCheckState(TreeId::Folder, w.FirstChild(TreeId::Folder, chk), kUnchecked);
    s.save.CountSource = kCountFolderTree;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    auto got = FilesUnder(b.dest);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got["CHK/MAR.TXT"], RandomBytes(100, 1));

    RecordTable& list = s.tables.ResultList;
    // From here the rows are made up and only the counters are looked at, so they need not match
    // anything on the volume.
    list.Clear();
    for (auto [name, size] : {std::pair{"a.txt", "10"}, {"b.txt", "20"}, {"c.txt", "30"}})
        list.AppendRow(std::vector<std::string>{name, "Text file", size, "", "", "0"});
    s.save.Options.SaveMode = kSaveAll;
    // Called directly, since CountSource still points at the folder tree.
    CountListSelection(s);
    EXPECT_EQ(p.filesToSave, 3u);
    EXPECT_EQ(p.bytesToSave, 60u);
    list.Clear();
    list.AppendRow(std::vector<std::string>{"X", "Folder", "0", "", "", "999", "0", "0"});
    list.AppendRow(std::vector<std::string>{"Y", "Deleted Folder", "0", "", "", "998", "0", "0"});
    list.AppendRow(std::vector<std::string>{"c.txt", "Text file", "30", "", "", "0"});
    list.SetSelected(0, true);
    list.SetSelected(1, true);
    // Inverting leaves out the two selected folders and takes the one row not selected, c.txt with
    // its 30 bytes.
    s.save.Options.SaveMode = kInvertSelection;
    CountListSelection(s);
    EXPECT_EQ(p.filesToSave, 1u);
    EXPECT_EQ(p.bytesToSave, 30u);
}

// Takes the place of the desktop and notes each path instead of starting a program. Open returns
// whatever the test has put in answer: 0 for success, anything else to make the caller turn to
// ChooseApplication.
class FakeLauncher : public DesktopLauncher {
public:
    int answer = 0;
    std::vector<std::string> opened, chosen;
    int Open(const std::string& path) override {
        opened.push_back(path);
        return answer;
    }
    int ChooseApplication(const std::string& path) override {
        chosen.push_back(path);
        return 0;
    }
};

TEST(OpenRecovered, ExtractsIntoPrivateTempFolderAndFallsBackToChooser) {
    FatImage img(16, 40000, "-s 4");
    const Bytes a = RandomBytes(5000, 1);
    img.Put("A.TXT", a);
    img.Put("EMPTY.TXT", {});
    Browse b(img, img.dir / "out");
    ShowFolder(b.s, 0);
    ::setenv("TMPDIR", img.dir.path().c_str(), 1);
    FakeLauncher launcher;
    const std::string path = OpenRecoveredFile(b.s, b.RowOf("A.TXT"), launcher);
    ::unsetenv("TMPDIR");
    const std::string folder = b.s.openCopies.Path();
    ASSERT_FALSE(folder.empty());
    // TMPDIR pointed at the test's own directory during the first extraction, so the private
    // folder must have been created there.
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(img.dir.path()));
    EXPECT_EQ(fs::path(path).filename(), "A.TXT");
    // The copy sits one level further down, in a subfolder. That lets a second copy of the same
    // file keep the name A.TXT without a conflict.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Recovered data may be private, so only the owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadFileBytes(path), a);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{path});
    EXPECT_TRUE(launcher.chosen.empty());

    // Again, with no program for the type: a copy of its own, without a
    // prompt, then the chooser.
    launcher.answer = 3;
    const std::string again = OpenRecoveredFile(b.s, b.RowOf("A.TXT"), launcher);
    EXPECT_NE(again, path);
    EXPECT_EQ(ReadFileBytes(again), a);
    // Holds the second path alone: the first opened normally and the chooser was not needed.
    EXPECT_EQ(launcher.chosen, std::vector<std::string>{again});
    EXPECT_TRUE(b.ts.window.ReplacePrompts().empty());

    launcher.answer = 0;
    const std::string empty = OpenRecoveredFile(b.s, b.RowOf("EMPTY.TXT"), launcher);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
    // Open is tried first each time, including the call that answered 3, so all three extractions
    // appear here.
    EXPECT_EQ(launcher.opened.size(), 3u);
    // Into a folder the caller names: made when missing, and kept.
    const std::string kept = OpenRecoveredFile(b.s, b.RowOf("A.TXT"), launcher, img.dir / "mine/deeper");
    // In a folder the caller names, the file lies directly inside, with no subfolder between.
    EXPECT_EQ(kept, img.dir / "mine/deeper/A.TXT");
    EXPECT_EQ(ReadFileBytes(kept), a);
    // Removes the private folder with its copies, while the file in the caller's folder is outside
    // it and stays.
    b.s.openCopies.Remove();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace salvora::testing
