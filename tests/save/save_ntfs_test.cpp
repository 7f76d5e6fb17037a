#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "disk/sector_reader.h"
#include "ntfs/mft_record.h"
#include "output/destination.h"
#include "save/save_engine.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class NtfsSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const NtfsSaveFiles files = NtfsSaveContent();
        want_ = new std::map<std::string, Bytes>(files.Kept());
        *deleted_ = files.deleted;
        try {
            image_ = ImageSet("ntfs-save", *dir_) + "/ntfs.img";
        } catch (const std::exception& e) {
            setUpError_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete want_;
    }
    void SetUp() override {
        ASSERT_EQ(setUpError_, "");
        ts_.Attach(image_);
        const NtfsGeometry g = ReadNtfsGeometry(image_, 0);
        BrowseNtfs(ts_.session, g.start, g.spc, g.mftSector);
    }

    static TempDir* dir_;
    static std::string image_;
    static std::string setUpError_;
    static std::map<std::string, Bytes>* want_;
    static Bytes* deleted_;
    TestSession ts_;
};
TempDir* NtfsSave::dir_ = nullptr;
std::string NtfsSave::image_;
std::string NtfsSave::setUpError_;
std::map<std::string, Bytes>* NtfsSave::want_ = nullptr;
Bytes* NtfsSave::deleted_ = new Bytes;

// Resident, empty, non-resident, exact multiples, large, fragmented and
// sparse files come back byte for byte, so does a deleted file; names that
// try to climb out of the destination stay inside it under safe forms.
TEST_F(NtfsSave, EveryFileIdenticalAndNamesStayInside) {
    Session& s = ts_.session;
    const std::string outer = *dir_ / "o1";
    const std::string dest = outer + "/o2/dest";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, 5);
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveAll;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);

    auto got = FilesUnder(dest);
    for (auto it = got.begin(); it != got.end();) it = it->first[0] == '$' ? got.erase(it) : std::next(it);
    std::map<std::string, Bytes> want = *want_;
    want[".._.._evil"] = want["PPPPPPPPPP"];
    want["_dotdot_"] = want["QQ"];
    want[".._../SSSSSS.txt"] = want["RRRRR/SSSSSS.txt"];
    want["del.bin"] = *deleted_;
    for (const char* gone : {"PPPPPPPPPP", "QQ", "RRRRR/SSSSSS.txt"}) want.erase(gone);
    // Besides: the deleted fillers of the fragmentation, as far as they survive.
    for (const auto& [path, bytes] : got) {
        if (!want.count(path)) {
            EXPECT_TRUE(path == "filler" || (path[0] == 'h' && path.size() <= 3)) << path;
        }
    }
    for (const auto& [path, bytes] : want) {
        ASSERT_TRUE(got.count(path)) << path;
        EXPECT_TRUE(got[path] == bytes) << path << " differs";
    }
    // Nothing landed beside or above the destination.
    EXPECT_EQ(FilesUnder(outer).size(), FilesUnder(dest).size());
    for (const auto& e : fs::directory_iterator(dir_->path()))
        EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();

    // The file written into the holes really has more than one run.
    for (int i = 0; i < s.tables.ResultList.RowCount(); ++i) {
        if (s.tables.ResultList.Cell(i, 0) != "frag.bin") continue;
        MftRecordBuffer rec{};
        ReadSectors(s, DecimalToUInt32(s.tables.ResultList.Cell(i, 5)), 2, rec.data());
        ApplyUpdateSequence(rec);
        FileRunList runs;
        ASSERT_EQ(DecodeFileRuns(rec, LocateDataAttribute(rec).offset, runs), 1);
        EXPECT_GT(runs.size(), 1u);
    }
    const SaveProgress& p = s.save.Progress;
    EXPECT_EQ(p.filesSaved, p.filesToSave);
    EXPECT_EQ(ts_.window.ProgressText(savectl::kBar), "100% Completed");
}

// From the tree: the files of the checked folders, in folders of their names.
TEST_F(NtfsSave, CheckedFoldersFromTheTree) {
    Session& s = ts_.session;
    const std::string dest = *dir_ / "tree";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    CheckWholeTree(ts_.window);
    s.save.CountSource = kCountFolderTree;
    s.save.Options.DeletedMode = kExcludeDeleted;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    auto got = FilesUnder(dest);
    for (auto it = got.begin(); it != got.end();) it = it->first[0] == '$' ? got.erase(it) : std::next(it);
    EXPECT_EQ(got["a/b/deep.bin"], want_->at("a/b/deep.bin"));
    EXPECT_EQ(got[".._../SSSSSS.txt"], want_->at("RRRRR/SSSSSS.txt"));
    // The root is ticked too: its own live files come with the folders.
    for (const char* root : {"tiny.txt", "r700.bin", "big.bin"}) EXPECT_EQ(got[root], want_->at(root)) << root;
    EXPECT_FALSE(got.count("del.bin")) << "deleted files were excluded";
}

// A destination inside a mount of the examined image is refused before
// anything is counted or written.
TEST_F(NtfsSave, DestinationInsideAMountOfTheImageIsRefused) {
    const std::string copy = *dir_ / "copy.img";
    MustRun("cp --sparse=always " + ShellQuote(image_) + " " + ShellQuote(copy));
    TestSession other(copy);
    const NtfsGeometry g = ReadNtfsGeometry(copy, 0);
    BrowseNtfs(other.session, g.start, g.spc, g.mftSector);
    NtfsMount mount(copy, *dir_ / "mnt2");
    other.session.save.SaveDestination = mount / "a";
    ShowFolder(other.session, 5);
    other.session.save.Options.SaveMode = kSaveAll;
    EXPECT_EQ(RunSave(other.session), SaveRunResult::Refused);
    auto msgs = other.window.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, std::string(kDestinationOnMountOfImage) + (mount / "a"));
    EXPECT_EQ(other.window.WaitDialogsOpen(), 0);
    EXPECT_FALSE(fs::exists(mount / "a/tiny.txt"));
}

}  // namespace
}  // namespace salvora::testing
