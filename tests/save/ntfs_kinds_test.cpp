// Files that need more than one record's plain reading, listed by the
// standard walk and saved, compared with The Sleuth Kit on the same volume:
// a sparse file over 4 GiB, compressed files, hard links, names in extension
// records and a folder whose record needed an attribute list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "base/le_view.h"
#include "log/recovery_log.h"
#include "ntfs/mft_record.h"
#include "save/save_engine.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/row_views.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using K = NtfsKindsFiles;

// One line of `fls -r -p -l`: the volume as The Sleuth Kit reads it, with
// the sizes that RunFls leaves out.
struct TskEntry {
    std::uint32_t inode = 0;
    std::string path;
    bool deleted = false;
    bool directory = false;
    std::uint64_t size = 0;
};

std::vector<TskEntry> TskListing(const std::string& image) {
    std::vector<TskEntry> entries;
    std::istringstream in(MustRun("fls -r -p -l -o 0 " + ShellQuote(image)));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        for (std::size_t at = 0, tab = 0; at <= line.size(); at = tab + 1) {
            tab = line.find('\t', at);
            if (tab == std::string::npos) tab = line.size();
            cells.push_back(line.substr(at, tab - at));
        }
        if (cells.size() < 7) continue;
        const std::string& head = cells[0];
        const auto colon = head.rfind(':');
        const auto space = head.rfind(' ', colon);
        TskEntry e;
        e.inode = static_cast<std::uint32_t>(std::stoul(head.substr(space + 1)));
        e.path = cells[1];
        e.deleted = head.find('*') != std::string::npos;
        e.directory = head.size() > 2 && head[2] == 'd';
        e.size = std::stoull(cells[6]);
        if (e.path.rfind("$OrphanFiles", 0) == 0 || e.path.find(':') != std::string::npos) continue;
        entries.push_back(e);
    }
    return entries;
}

// A file row of the walk by its path from the root.
struct Listed {
    std::uint64_t size = 0;
    std::uint64_t sector = 0;
    std::uint32_t self = 0;
    bool deleted = false;
};

class NtfsKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        content_ = new NtfsKindsFiles(NtfsKindsContent());
        try {
            image_ = ImageSet("ntfs-kinds", *dir_) + "/kinds.img";
            fls_ = new std::vector<TskEntry>(TskListing(image_));
        } catch (const std::exception& e) {
            setUpError_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete content_;
        delete fls_;
    }
    void SetUp() override {
        ASSERT_EQ(setUpError_, "");
        ts_.Attach(image_);
        const NtfsGeometry g = ReadNtfsGeometry(image_, 0);
        BrowseNtfs(ts_.session, g.start, g.spc, g.mftSector);
    }

    // Every file row and folder of the walk by path; folders get size 0.
    std::map<std::string, std::vector<Listed>> Listing() {
        Session& s = ts_.session;
        std::map<std::uint32_t, std::pair<std::string, std::uint32_t>> folders;
        for (const FolderNode& n : s.fat.FolderList)
            if (n.self != 5) folders[n.self] = {n.name, n.parent};
        auto path = [&](std::uint32_t parent, std::string name) {
            for (int depth = 0; depth < 64 && parent != 5; ++depth) {
                auto it = folders.find(parent);
                if (it == folders.end()) return "?/" + name;
                name = it->second.first + "/" + name;
                parent = it->second.second;
            }
            return name;
        };
        std::map<std::string, std::vector<Listed>> out;
        for (const auto& [self, f] : folders) out[path(f.second, f.first)].push_back({0, 0, self, false});
        const RecordTable& t = s.tables.FatEntryTable2;
        for (int i = 0; i < t.RowCount(); ++i) {
            const EntryRow e = EntryRow::Read(t, i);
            out[path(e.ParentNumber(), e.name)].push_back({e.SizeValue(), e.SectorValue(), e.SelfNumber(), e.IsDeleted()});
        }
        return out;
    }

    static Bytes Icat(std::uint32_t inode) {
        const std::string out = *dir_ / ("icat" + std::to_string(inode));
        MustRun("icat -o 0 " + ShellQuote(image_) + " " + std::to_string(inode) + " > " + ShellQuote(out));
        return ReadFileBytes(out);
    }
    static std::uint32_t InodeOf(const std::string& path) {
        for (const TskEntry& e : *fls_)
            if (e.path == path) return e.inode;
        return 0;
    }

    static TempDir* dir_;
    static std::string image_;
    static std::string setUpError_;
    static NtfsKindsFiles* content_;
    static std::vector<TskEntry>* fls_;
    TestSession ts_;
};
TempDir* NtfsKinds::dir_ = nullptr;
std::string NtfsKinds::image_;
std::string NtfsKinds::setUpError_;
NtfsKindsFiles* NtfsKinds::content_ = nullptr;
std::vector<TskEntry>* NtfsKinds::fls_ = nullptr;

// The walk lists what fls lists, no more: each folder and file under its
// path (a file with several names under each of them, the folder whose name
// sits in an extension record with its 2117 files), sizes as fls gives them,
// and no extension record as a file of its own.
TEST_F(NtfsKinds, ListingMatchesFls) {
    auto listing = Listing();
    std::set<std::string> flsPaths;
    for (const TskEntry& e : *fls_) {
        if (e.path[0] == '$' || e.deleted) continue;
        flsPaths.insert(e.path);
        auto it = listing.find(e.path);
        ASSERT_NE(it, listing.end()) << e.path;
        ASSERT_EQ(it->second.size(), 1u) << e.path;
        EXPECT_EQ(it->second[0].self, e.inode) << e.path;
        // fls cannot size the file past 4 GiB; its content says what it is.
        if (!e.directory && e.path != "huge.bin") {
            EXPECT_EQ(it->second[0].size, e.size) << e.path;
        }
    }
    for (const auto& [path, rows] : listing)
        if (path[0] != '$' && path != "Lost") {
            EXPECT_TRUE(flsPaths.count(path)) << path << " is not in fls";
        }
    EXPECT_EQ(listing.at("huge.bin")[0].size, K::kHugeSize);
    int bigFiles = 0, links = 0;
    for (const std::string& p : flsPaths) {
        bigFiles += p.rfind("big/", 0) == 0;
        links += p.rfind("links/", 0) == 0;
    }
    EXPECT_EQ(bigFiles, K::kBigFolderFiles);
    EXPECT_EQ(links, K::kManyLinks);
}

// One case per kind of file: saved alone through the save engine, its
// bytes are icat's (or, where icat fails, the bytes written).
struct KindCase {
    const char* name;
    std::string path;
};
class NtfsKindSaved : public NtfsKinds, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NtfsKindSaved, BytesAreIcats) {
    const KindCase& c = GetParam();
    auto listing = Listing();
    auto it = listing.find(c.path);
    ASSERT_NE(it, listing.end()) << c.path;
    const Listed& f = it->second[0];
    const std::string dest = *dir_ / (std::string("one_") + c.name);
    fs::remove(dest);
    std::string path = dest;
    SaveNtfsFile(ts_.session, path, c.path, f.size, f.sector, false, false);
    ASSERT_TRUE(fs::exists(dest)) << c.path;
    const std::uint32_t inode = InodeOf(c.path);
    ASSERT_NE(inode, 0u);
    if (c.path != "huge.bin") {
        EXPECT_TRUE(ReadFileBytes(dest) == Icat(inode)) << c.path << " differs from icat";
        if (content_->files.count(c.path)) {
            EXPECT_TRUE(ReadFileBytes(dest) == content_->files.at(c.path)) << c.path;
        }
        return;
    }
    // 5 GiB, saved as a sparse file: the head and tail written, holes between.
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), K::kHugeSize);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 4u << 20);
    EXPECT_EQ(PeekBytes(dest, 0, content_->hugeHead.size()), content_->hugeHead);
    EXPECT_EQ(PeekBytes(dest, K::kHugeSize - content_->hugeTail.size(), content_->hugeTail.size()),
              content_->hugeTail);
    EXPECT_EQ(PeekBytes(dest, 3ull << 30, 4096), Bytes(4096, 0));
}
INSTANTIATE_TEST_SUITE_P(
    Kinds, NtfsKindSaved,
    ::testing::Values(KindCase{"sparse_over_4GiB", "huge.bin"}, KindCase{"compressed_text", "comp/text.txt"},
                      KindCase{"compressed_random", "comp/random.bin"}, KindCase{"compressed_mixed", "comp/mixed.bin"},
                      KindCase{"compressed_sparse", "comp/sparse.bin"}, KindCase{"first_name", "dir1/r.bin"},
                      KindCase{"hard_link", "dir2/link.bin"}, KindCase{"runs_in_extension_records", "dir1/frag.bin"},
                      KindCase{"name_in_extension_record", "links/" + K::LinkName(K::kManyLinks - 1)},
                      KindCase{"file_of_the_listed_folder", "big/" + K::BigFolderName(K::kBigFolderFiles)}),
    [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// A whole save run: every name of every file lands in its folder, and the
// count pass's total is what the run writes (2117 files of 1000 bytes once
// showed 8 MB written of 2 MB counted).
TEST_F(NtfsKinds, SaveRunWritesWhatItCounted) {
    Session& s = ts_.session;
    const std::string dest = *dir_ / "run";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, 5);
    // All but the 5 GiB file, whose zeros the other tests look at.
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, FileRow::NameOf(list, r) != "huge.bin");
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveSelected;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    const SaveProgress& p = s.save.Progress;
    std::uint64_t bytes = 0;
    auto got = FilesUnder(dest);
    for (const auto& [path, data] : got) bytes += data.size();
    EXPECT_EQ(p.bytesToSave, bytes);
    EXPECT_EQ(p.bytesSaved, bytes);
    EXPECT_EQ(p.filesSaved, p.filesToSave);
    EXPECT_EQ(ts_.window.GetText(savectl::kMbSaved), ts_.window.GetText(savectl::kMbToSave));
    EXPECT_EQ(got.count("dir2/link.bin"), 1u);
    EXPECT_EQ(got.at("big/" + K::BigFolderName(7)), K::BigFolderContent(7));
    for (int i = 0; i < K::kManyLinks; ++i)
        EXPECT_EQ(got.count("links/" + K::LinkName(i)), 1u) << K::LinkName(i);
    // One summary: every file taken came out whole.
    const auto msgs = ts_.window.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(s.save.Tally.Of(SavedStatus::Whole), p.filesSaved.load()) << msgs[0].text;
    EXPECT_EQ(s.save.Tally.Total(), p.filesSaved.load()) << msgs[0].text;
}

// A file over 4 GiB keeps its whole size through a recovery log (the log's
// wide extension), and is saved whole from it.
TEST_F(NtfsKinds, FileLoadedFromALogIsSavedAtItsRealSize) {
    Session& s = ts_.session;
    const LogReadResult back = DecodeRecoveryLog(EncodeRecoveryLog(CaptureRecoveryLog(s)));
    ASSERT_EQ(back.status, LogReadStatus::Ok);
    const LogFileRecord* huge = nullptr;
    for (const LogFileRecord& f : back.log.files)
        if (f.name == "huge.bin") huge = &f;
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->size, K::kHugeSize);
    const std::string dest = *dir_ / "from_log";
    std::string path = dest;
    SaveNtfsFile(s, path, "huge.bin", huge->size, huge->sector, false, false);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), K::kHugeSize);
}

// An encrypted file cannot be read without its owner's key: it is saved as
// stored, and the run names it at the end.
TEST_F(NtfsKinds, EncryptedFileSavedAsStoredAndNamed) {
    const std::string copy = *dir_ / "encrypted.img";
    MustRun("cp --sparse=always " + ShellQuote(image_) + " " + ShellQuote(copy));
    auto listing = Listing();
    const Listed f = listing.at("dir1/r.bin")[0];
    MftRecordBuffer rec{};
    const Bytes raw = PeekBytes(copy, f.sector * 512, 1024);
    std::copy(raw.begin(), raw.end(), rec.begin());
    ApplyUpdateSequence(rec);
    const std::size_t flags = LocateDataAttribute(rec).offset + 12;
    ASSERT_LT(flags + 1, 510u);  // clear of the sector's update-sequence tail
    PokeBytes(copy, f.sector * 512 + flags + 1, {static_cast<std::uint8_t>(rec[flags + 1] | 0x40)});

    TestSession other(copy);
    const NtfsGeometry g = ReadNtfsGeometry(copy, 0);
    BrowseNtfs(other.session, g.start, g.spc, g.mftSector);
    Session& s = other.session;
    const std::string dest = *dir_ / "enc";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, f.self == 0 ? 5 : listing.at("dir1")[0].self);
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, FileRow::NameOf(list, r) == "r.bin");
    s.save.Options.SaveMode = kSaveSelected;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    EXPECT_EQ(ReadFileBytes(dest + "/r.bin"), content_->files.at("dir1/r.bin"));
    // The run's one summary names it.
    const auto msgs = other.window.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].text.find(std::string(kEncryptedFilesSaved) + "\n  " + dest + "/r.bin"), std::string::npos)
        << msgs[0].text;
}

}  // namespace
}  // namespace salvora::testing
