// The exFAT engine on volumes made by mkfs.exfat and filled through
// exfat-fuse: listings against `fls -r -p`, bytes against `icat` and against
// what was written, deleted files and their state, damaged volumes, cluster
// sizes from 512 bytes to 1 MiB, and a file over 4 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "exfat/volume.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/support/test_images.h"

namespace salvora {
namespace {

namespace t = salvora::testing;
using Bytes = std::vector<std::uint8_t>;

// The item is held by value, so a Found stays usable after the walk's callback has returned.
struct Found {
    std::string path;
    ExfatItem item;
};

// Walks the volume and gathers what the visitor is handed, in walk order. The visitor never asks
// to stop, so Walk is expected to return true; the check is not fatal, and a failed walk still
// hands back what it had found.
std::vector<Found> WalkAll(ExfatVolume& v, const ExfatWalkRules& rules = {}) {
    std::vector<Found> out;
    EXPECT_TRUE(v.Walk(rules, [&](const ExfatItem& item, std::string_view folder) {
        // The folder is empty for entries of the root, so those paths get no leading slash:
        // "DCIM", then "DCIM/100CANON". The paths in fls listings and in the written trees are
        // compared with this form as they stand.
        out.push_back({folder.empty() ? item.set.name : std::string(folder) + "/" + item.set.name, item});
        return true;
    }));
    return out;
}

// Returns the first match in walk order, or nullptr. The pointer leads into the caller's vector,
// so the vector has to outlive it; searching a temporary WalkAll result would leave it dangling.
const Found* Find(const std::vector<Found>& all, const std::string& path) {
    for (const Found& f : all)
        if (f.path == path) return &f;
    return nullptr;
}

// Reads a file the way the engine would save it: Layout decides the clusters by the given mode,
// then Copy hands them over in pieces that are joined here. Pass an outcome to learn how many
// bytes were read, unreadable or missing.
Bytes Content(ExfatVolume& v, const ExfatEntrySet& set, ExfatChainMode mode = ExfatChainMode::Auto,
              ExfatReadOutcome* outcome = nullptr) {
    Bytes out;
    const ExfatReadOutcome r = v.Copy(v.Layout(set, mode), [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    if (outcome) *outcome = r;
    return out;
}

// What a listing says of each entry, comparable with fls.
struct Row {
    std::string path;
    bool deleted = false, folder = false;
    std::uint64_t size = 0;
    // The defaulted comparison goes by path, then deleted, folder and size, in the order the
    // members are declared. It serves both the sort in Rows and the equality of two listings.
    auto operator<=>(const Row&) const = default;
};
// GoogleTest finds this by argument lookup and uses it in failure messages, so a differing listing
// prints as "r * del.txt 12" for a deleted file of 12 bytes instead of raw object bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << (r.folder ? "d " : "r ") << (r.deleted ? "* " : "") << r.path << " " << r.size;
}
// Sorted so that two listings compare equal whatever order they came in. Duplicates are kept, so
// an entry listed twice shows up as a difference.
std::vector<Row> Rows(const std::vector<Found>& found) {
    std::vector<Row> rows;
    for (const Found& f : found) rows.push_back({f.path, f.item.set.deleted, f.item.set.IsFolder(), f.item.set.dataLength});
    std::sort(rows.begin(), rows.end());
    return rows;
}
// The same form from the fls side; both overloads have to fill the fields alike or the comparison
// means nothing.
std::vector<Row> Rows(const std::vector<t::ExfatFlsEntry>& fls) {
    std::vector<Row> rows;
    for (const auto& e : fls) rows.push_back({e.path, e.deleted, e.folder, e.size});
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The sound tree image with the record of what was written to it. The scratch folder is declared
// first because the image's initialiser uses it, and members are initialised in the order of
// declaration.
struct TreeImage {
    t::TempDir scratch;
    std::string image = t::ImageSet("exfat-tree", scratch) + "/tree.img";
    t::ExfatTreeFiles files = t::ExfatTreeContent();
    static constexpr std::uint64_t kStart = t::ExfatTreeFiles::kStart;

    // A copy of the image to damage.
    std::string Copy() {
        // The name is fixed, so a second call on the same TreeImage overwrites the first copy. The
        // cp call keeps holes as holes, which keeps the copy small.
        const std::string copy = scratch / "damaged.img";
        t::MustRun("cp --sparse=always " + t::ShellQuote(image) + " " + t::ShellQuote(copy));
        return copy;
    }
};

// ------------------------------------------------------------------ walking

TEST(ExfatWalk, TreeListsWhatFlsListsAndWhatWasWritten) {
    TreeImage tree;
    auto v = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Boot()->source, ExfatBootSource::Main);
    EXPECT_TRUE(v->Boot()->checksumHolds);
    EXPECT_EQ(v->Label(), "CARD");
    EXPECT_TRUE(v->Bitmap());
    EXPECT_TRUE(v->UpcaseHolds());
    const auto found = WalkAll(*v);
    // Compares the complete listings, so an entry too many fails as surely as one too few. The
    // loops below check against the written files instead, which does not depend on fls being
    // right.
    EXPECT_EQ(Rows(found), Rows(t::ExfatFls(tree.image, TreeImage::kStart)));

    for (const auto& [path, bytes] : tree.files.live) {
        const Found* f = Find(found, path);
        ASSERT_TRUE(f) << path;
        EXPECT_FALSE(f->item.set.deleted) << path;
        EXPECT_EQ(f->item.set.dataLength, bytes.size()) << path;
    }
    for (const auto& [path, bytes] : tree.files.deleted) {
        const Found* f = Find(found, path);
        ASSERT_TRUE(f) << path;
        EXPECT_TRUE(f->item.set.deleted) << path;
        EXPECT_EQ(f->item.set.dataLength, bytes.size()) << path;
    }
    // Find runs twice so that the null test comes before the use; && stops at a missing folder,
    // which then counts as a failure and not as a crash.
    for (const std::string& d : tree.files.liveFolders) EXPECT_TRUE(Find(found, d) && Find(found, d)->item.set.IsFolder()) << d;
    for (const std::string& d : tree.files.deletedFolders) EXPECT_TRUE(Find(found, d) && Find(found, d)->item.set.deleted) << d;
    for (const Found& f : found) {
        EXPECT_TRUE(f.item.set.ChecksumHolds()) << f.path;
        EXPECT_TRUE(f.item.nameHashHolds) << f.path;  // the up-case table and the hash as the driver made them
        EXPECT_TRUE(f.item.set.modified.Valid()) << f.path;
    }
    // The place of a set is where its file entry lies.
    const Found* deep = Find(found, "a/b/c/d/e/deep.txt");
    ASSERT_TRUE(deep);
    // The place's lba counts 512-byte sectors from the start of the image, not of the volume, so
    // kStart is not added here.
    const Bytes entry = t::PeekBytes(tree.image, deep->item.place.lba * 512 + deep->item.place.offset, 1);
    // 0x85 is the type byte of a file entry in use. Bit 7 is the in-use bit, so a deleted file
    // entry would read 0x05.
    EXPECT_EQ(entry[0], 0x85);
}

TEST(ExfatWalk, ListOneFolderAndLeaveDeletedOnesOut) {
    TreeImage tree;
    auto v = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(v);
    std::vector<std::string> root;
    ExfatListRules liveOnly;
    // List takes the set rules through its own rules object; with takeDeleted off, deleted files
    // and deleted folders both drop out of the names gathered below.
    liveOnly.sets.takeDeleted = false;
    ASSERT_TRUE(v->List(v->Root(), liveOnly, [&](const ExfatItem& i) {
        root.push_back(i.set.name);
        return true;
    }));
    // A count of exactly one also catches a folder listed twice.
    EXPECT_EQ(std::count(root.begin(), root.end(), "DCIM"), 1);
    EXPECT_EQ(std::count(root.begin(), root.end(), "del.txt"), 0);
    EXPECT_EQ(std::count(root.begin(), root.end(), "gone"), 0);

    // A visitor that says stop ends the listing at once.
    int seen = 0;
    // The visitor returns true for the first entry (1 < 2) and false for the second (2 < 2), so
    // List must return false with seen at 2. A third call would show that the stop was not heeded.
    EXPECT_FALSE(v->List(v->Root(), {}, [&](const ExfatItem&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);

    ExfatWalkRules notIntoDeleted;
    // The rule governs entering and not listing: the deleted folder itself still appears, its
    // contents do not.
    notIntoDeleted.intoDeletedFolders = false;
    const auto found = WalkAll(*v, notIntoDeleted);
    EXPECT_TRUE(Find(found, "gone"));
    EXPECT_FALSE(Find(found, "gone/g1.txt"));
}

// ---------------------------------------------------------------- the bytes

struct DeletedExpectation {
    // One row for each deleted file in the tree image. The two flags are expected results in both
    // directions: false demands that the bytes differ, so a file that unexpectedly matches fails
    // too.
    const char* path;
    bool equalsIcat;      // the same bytes as The Sleuth Kit's icat
    bool equalsOriginal;  // the bytes written before the file was deleted
    ExfatRecoverability state;
    // The share of the file's clusters now claimed, from 0 to 1: 0.5 means half of them are taken.
    double claimedShare;
};
// icat reads every deleted file from the free clusters after its first one
// (one cluster when that one is claimed): a file whose entry says its
// clusters are consecutive is read from them here, claimed or not, so the
// two part where later files took some of them.
const DeletedExpectation kDeleted[] = {
    {"del.txt", true, true, ExfatRecoverability::Whole, 0},
    {"delchain.bin", true, true, ExfatRecoverability::Whole, 0},  // chained around a live file; links cleared
    {"gone/g1.txt", true, true, ExfatRecoverability::Whole, 0},
    {"gone/sub/g2.txt", true, true, ExfatRecoverability::Whole, 0},
    {"a/n1.bin", true, true, ExfatRecoverability::Whole, 0},
    {"ow.bin", false, false, ExfatRecoverability::Overwritten, 1},
    {"Documents/partly.bin", false, false, ExfatRecoverability::PartlyOverwritten, 0.5},
};

TEST(ExfatBytes, EveryFileAgainstIcatAndWhatWasWritten) {
    TreeImage tree;
    auto v = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(v);
    // Counted so that a deleted file the walk fails to list cannot pass unnoticed: at the end the
    // count has to equal the number of table rows.
    std::size_t deletedChecked = 0;
    const auto fls = t::ExfatFls(tree.image, TreeImage::kStart);
    for (const Found& f : WalkAll(*v)) {
        if (f.item.set.IsFolder()) continue;
        SCOPED_TRACE(f.path);
        // icat addresses files by inode, which the engine's items are not asked for here, so it is
        // looked up in the fls listing by path. Zero stands for not found and ends the test.
        std::uint64_t inode = 0;
        for (const auto& e : fls)
            if (e.path == f.path) inode = e.inode;
        ASSERT_NE(inode, 0u);
        ExfatReadOutcome outcome;
        const Bytes ours = Content(*v, f.item.set, ExfatChainMode::Auto, &outcome);
        const Bytes icat = t::ExfatIcat(tree.scratch, tree.image, TreeImage::kStart, inode);
        const ExfatRecoverabilityState state = v->Recoverability(f.item.set);
        EXPECT_EQ(outcome.unreadable, 0u);
        EXPECT_EQ(outcome.missing, 0u);
        // Holds for overwritten files as well: their clusters are read in full, whoever owns the
        // contents now.
        EXPECT_EQ(ours.size(), f.item.set.dataLength);
        if (!f.item.set.deleted) {
            EXPECT_EQ(ours, icat);
            // A path missing from the written files makes at() throw, which GoogleTest reports as
            // a failure.
            EXPECT_EQ(ours, tree.files.live.at(f.path));
            EXPECT_EQ(state.state, ExfatRecoverability::Whole);
            continue;
        }
        const DeletedExpectation* e = nullptr;
        for (const DeletedExpectation& d : kDeleted)
            if (f.path == d.path) e = &d;
        ASSERT_TRUE(e) << "a deleted file the table does not know";
        ++deletedChecked;
        // Compares two booleans, not the byte vectors, since for some rows a difference is the
        // expected result.
        EXPECT_EQ(ours == icat, e->equalsIcat);
        EXPECT_EQ(ours == tree.files.deleted.at(f.path), e->equalsOriginal);
        EXPECT_EQ(state.state, e->state);
        EXPECT_DOUBLE_EQ(state.ClaimedShare(), e->claimedShare);
        // A whole file saves as it was; an overwritten one cannot.
        if (state.state == ExfatRecoverability::Whole) {
            // Ties the verdict to the contents: a row may not claim Whole and yet expect bytes
            // other than those written.
            EXPECT_TRUE(e->equalsOriginal);
        }
    }
    EXPECT_EQ(deletedChecked, std::size(kDeleted));
}

TEST(ExfatBytes, ReadsAtAnyOffset) {
    TreeImage tree;
    auto v = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(v);
    const Found* frag = nullptr;
    const auto found = WalkAll(*v);
    frag = Find(found, "frag.bin");
    ASSERT_TRUE(frag);
    const ExfatLayout layout = v->Layout(frag->item.set);
    EXPECT_EQ(layout.kind, ExfatLayout::Kind::Chain);
    // frag.bin lies in three separate runs of clusters, which is what makes the reads below cross
    // from one extent to another.
    EXPECT_EQ(layout.extents.size(), 3u);
    const Bytes& original = tree.files.live.at("frag.bin");
    // Pieces that start inside a sector and cross clusters and fragments.
    for (std::uint64_t at : {0ull, 1ull, 511ull, 4095ull, 9999ull, 10000ull, 40959ull, 59990ull}) {
        // The filler is not zero, so a byte that Read counts but does not write is unlikely to
        // pass as file content. With 4096-byte clusters, a read of 9000 bytes at offset 511 covers
        // bytes 511 to 9510 and so touches three clusters.
        Bytes piece(9000, 0xEE);
        const ExfatReadOutcome r = v->Read(layout, at, piece);
        // Near the end the read is cut to what is left of the file. The offsets above have to stay
        // below the file's size, or this unsigned subtraction would wrap.
        const std::uint64_t expect = std::min<std::uint64_t>(piece.size(), original.size() - at);
        // Fatal on purpose: the comparison after it relies on this count for its range.
        ASSERT_EQ(r.bytes, expect) << at;
        EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + std::ptrdiff_t(expect), original.begin() + std::ptrdiff_t(at)))
            << at;
    }
    Bytes none(10);
    // Starting exactly at the end is a valid request that yields nothing.
    EXPECT_EQ(v->Read(layout, original.size(), none).bytes, 0u);
}

// ------------------------------------------------------------ damaged volumes

struct Damage {
    // Becomes part of the test's name, so it has to be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    // Changes the copy of the tree image (the volume at kStart).
    std::function<void(const std::string& image, const t::RawExfat& raw)> apply;
    // Checks the volume against the walk of the sound one.
    std::function<void(std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles& files)>
        check;
};

// Builds the expected listing when damage hides part of the tree. The prefix is matched at the
// start of the path alone, and a trailing slash matters: "a/b/" removes what lies inside a/b but
// keeps the row of a/b itself. The remaining rows keep their sorted order.
std::vector<Row> Without(std::vector<Row> rows, const std::string& prefix) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return r.path.rfind(prefix, 0) == 0; }),
               rows.end());
    return rows;
}

// Follows the FAT from the first cluster, which is in the result whatever its entry says. It ends
// at a value below 2 or from 0xFFFFFFF7 upwards, the bad-cluster and end marks. The limit of 100
// keeps a looping chain from running for ever, and also cuts longer files short.
std::vector<std::uint32_t> ChainOf(const t::RawExfat& raw, std::uint32_t first) {
    std::vector<std::uint32_t> chain{first};
    for (std::uint32_t c = raw.FatEntry(first); c >= 2 && c < 0xFFFFFFF7 && chain.size() < 100; c = raw.FatEntry(c))
        chain.push_back(c);
    return chain;
}

// The check for damage that must not change the listing. It has the signature of Damage::check, so
// a case can name it directly or call it after checks of its own.
void SameTree(std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
    ASSERT_TRUE(v);
    EXPECT_EQ(Rows(WalkAll(*v)), Rows(sound));
}

// One row per damage. Changes are made through raw byte offsets on a copy; where an entry set is
// altered but should still be accepted, FixSetChecksum has to come after the last write to that
// set.
const Damage kDamages[] = {
    {"main_boot_region_wiped",
     [](const std::string& image, const t::RawExfat& raw) { t::PokeZeros(image, raw.start, 12 * 512); },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles& f) {
         // The wipe covers 12 sectors, 6144 bytes, which is the main region; the backup starts
         // right behind it and is left alone. The reason for refusing the main region is kept in
         // mainFault even though the volume opens. Wiping 24 sectors, as a later case does, takes
         // both and nothing opens.
         ASSERT_TRUE(v);
         EXPECT_EQ(v->Boot()->source, ExfatBootSource::Backup);
         EXPECT_EQ(v->Boot()->mainFault, ExfatBootFault::NotExfat);
         SameTree(v, sound, f);
     }},
    {"main_boot_checksum_broken",
     [](const std::string& image, const t::RawExfat& raw) {
         t::PokeBytes(image, raw.start + 300, {0x5A});  // boot code, counted by the checksum
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles& f) {
         ASSERT_TRUE(v);
         EXPECT_EQ(v->Boot()->source, ExfatBootSource::Backup);
         EXPECT_TRUE(v->Boot()->checksumHolds);
         // checksumHolds speaks of the region in use, here the backup, and mainChecksumHolds of
         // the main one, so the two differ in this case.
         EXPECT_FALSE(v->Boot()->mainChecksumHolds);
         SameTree(v, sound, f);
     }},
    {"both_boot_regions_wiped",
     [](const std::string& image, const t::RawExfat& raw) { t::PokeZeros(image, raw.start, 24 * 512); },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>&, const t::ExfatTreeFiles&) { EXPECT_FALSE(v); }},
    {"set_checksum_broken",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("Résumé été.doc");
         // Two 32-byte entries, file and stream, come before the first name entry, whose first two
         // bytes are its type and flags. The name's UTF-16 units start after them, so this changes
         // the low byte of the "R".
         t::PokeBytes(image, set + 64 + 2, {'X'});  // the name's first unit, checksum left as it was
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
         ASSERT_TRUE(v);
         // The set whose checksum fails is left out of the listing, while its neighbours in the
         // same folder are still found.
         EXPECT_EQ(Rows(WalkAll(*v)), Without(Rows(sound), "Documents/Résumé"));
     }},
    {"valid_data_length_half",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("IMG_0002.JPG");
         t::RawStream s = t::ReadStream(image, set);
         s.validDataLength = 50000;
         t::WriteStream(image, set, s);
         // The checksum covers the stream entry too, so without this the set would be dropped from
         // the listing and the case would test something else.
         raw.FixSetChecksum(set);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>&, const t::ExfatTreeFiles& files) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         const Found* f = Find(found, "DCIM/100CANON/IMG_0002.JPG");
         ASSERT_TRUE(f);
         Bytes expect = files.live.at("DCIM/100CANON/IMG_0002.JPG");
         // Bytes past the valid length were never written by the file's owner, so they must read
         // as zeros and not as whatever the clusters hold. The data length itself stays as it was.
         std::fill(expect.begin() + 50000, expect.end(), 0);
         EXPECT_EQ(Content(*v, f->item.set), expect);
         // Clusters are counted from the valid length, not the data length: 54095 / 4096 gives 13.
         EXPECT_EQ(v->Layout(f->item.set).clustersNeeded, (50000u + 4095) / 4096);
     }},
    {"deleted_with_its_fat_chain_kept",
     // As Windows deletes: the entries' in-use bits and the bitmap cleared, the FAT left.
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("frag.bin");
         // The set has three entries: file, stream and one name entry, enough for a name of up to
         // 15 units. Clearing bit 7 turns 0x85, 0xC0 and 0xC1 into 0x05, 0x40 and 0x41. The stored
         // checksum stays as it was made with the bits set, and the check still expects it to
         // hold.
         for (int e = 0; e < 3; ++e) {
             Bytes type = t::PeekBytes(image, set + 32 * e, 1);
             t::PokeBytes(image, set + 32 * e, {std::uint8_t(type[0] & 0x7F)});
         }
         // Frees the clusters in the bitmap along the chain, which can still be followed because
         // the FAT is not touched. Left allocated, they would count as claimed by another file.
         for (std::uint32_t c : ChainOf(raw, t::ReadStream(image, set).firstCluster)) raw.SetAllocated(c, false);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>&, const t::ExfatTreeFiles& files) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         const Found* f = Find(found, "frag.bin");
         ASSERT_TRUE(f);
         EXPECT_TRUE(f->item.set.deleted);
         EXPECT_TRUE(f->item.set.ChecksumHolds());
         EXPECT_EQ(v->Layout(f->item.set).kind, ExfatLayout::Kind::Chain);
         EXPECT_EQ(Content(*v, f->item.set), files.live.at("frag.bin"));
         EXPECT_EQ(v->Recoverability(f->item.set).state, ExfatRecoverability::Whole);
         // The control for the check above: reading the clusters as consecutive gives other bytes,
         // so the right contents can have come from the chain alone.
         EXPECT_NE(Content(*v, f->item.set, ExfatChainMode::Contiguous), files.live.at("frag.bin"));
         // One FAT only: the second FAT's rule reads consecutive clusters.
         EXPECT_EQ(v->Layout(f->item.set, ExfatChainMode::SecondFat).kind, ExfatLayout::Kind::AssumedContiguous);
     }},
    {"circular_file_chain",
     [](const std::string& image, const t::RawExfat& raw) {
         // The fourth link leads back to the second cluster, long before the file's length.
         const auto chain = ChainOf(raw, t::ReadStream(image, raw.FindSet("frag.bin")).firstCluster);
         // Followed by index the chain now runs 0, 1, 2, 3, 1, 2, 3 and so on, and never reaches
         // an end mark.
         raw.SetFatEntry(chain[3], chain[1]);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         EXPECT_EQ(Rows(found), Rows(sound));
         const Found* f = Find(found, "frag.bin");
         ASSERT_TRUE(f);
         const ExfatLayout l = v->Layout(f->item.set);
         EXPECT_EQ(l.kind, ExfatLayout::Kind::AssumedContiguous);
         // The layout falls back to consecutive clusters but keeps the reason the chain was given
         // up. The contents may be wrong, so the test asks just for the full length.
         EXPECT_EQ(l.chainEnd, ExfatChainEnd::Repeat);
         EXPECT_EQ(Content(*v, f->item.set).size(), f->item.set.dataLength);
     }},
    {"circular_root_chain",
     [](const std::string&, const t::RawExfat& raw) { raw.SetFatEntry(raw.rootCluster, raw.rootCluster); },
     SameTree},
    {"fat_wiped",
     [](const std::string& image, const t::RawExfat& raw) { t::PokeZeros(image, raw.start + raw.fatOffset, 64 << 10); },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles& files) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         // The wipe zeroes the first 64 KiB of the FAT, which is 16384 entries of four bytes.
         EXPECT_EQ(Rows(found), Rows(sound));  // the root takes one cluster; every folder says "no FAT chain"
         for (const char* path : {"DCIM/100CANON/IMG_0001.JPG", "spacer3.bin"})
             EXPECT_EQ(Content(*v, Find(found, path)->item.set), files.live.at(path)) << path;
         // Unlike the two files above, frag.bin needs its chain; with the links zeroed the engine
         // can only assume that its clusters are consecutive.
         EXPECT_EQ(v->Layout(Find(found, "frag.bin")->item.set).kind, ExfatLayout::Kind::AssumedContiguous);
     }},
    {"hostile_name",
     // A lone high surrogate and a bell where the emoji's low half and the space were.
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("😀 smile.txt");
         // The emoji is two UTF-16 units. Skipping type, flags and the first unit leaves the high
         // half in place; the four bytes then replace the low half with "x" and the space with
         // 0x07, both little-endian.
         t::PokeBytes(image, set + 64 + 2 + 2, {'x', 0, 0x07, 0});
         raw.FixSetChecksum(set);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles& files) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         EXPECT_EQ(found.size(), sound.size());
         // The lone surrogate comes out as U+FFFD, the bytes EF BF BD, while "x" and the control
         // character are kept. The name is replaced in part, never refused, and the file stays
         // listed.
         const Found* f = Find(found, "Documents/\xef\xbf\xbdx\x07smile.txt");
         ASSERT_TRUE(f);
         EXPECT_EQ(Content(*v, f->item.set), files.live.at("Documents/😀 smile.txt"));
     }},
    {"size_of_two_to_the_64",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("spacer3.bin");
         t::RawStream s = t::ReadStream(image, set);
         // All bits set is 2^64 - 1, the largest length the field can hold, so rounding it up to
         // clusters by adding first would overflow.
         s.dataLength = s.validDataLength = ~0ull;
         t::WriteStream(image, set, s);
         raw.FixSetChecksum(set);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>&, const t::ExfatTreeFiles& files) {
         ASSERT_TRUE(v);
         const auto found = WalkAll(*v);
         const Found* f = Find(found, "spacer3.bin");
         ASSERT_TRUE(f);
         EXPECT_EQ(f->item.set.dataLength, ~0ull);
         const ExfatLayout l = v->Layout(f->item.set);
         EXPECT_FALSE(l.Whole());
         ExfatReadOutcome r;
         const Bytes bytes = Content(*v, f->item.set, ExfatChainMode::Auto, &r);
         // Up to the end of the heap, the rest missing, never a wrap.
         const std::uint64_t heapLeft =
             (std::uint64_t(v->Geometry().clusterCount) + 2 - f->item.set.firstCluster) * v->Geometry().ClusterBytes();
         // Clusters are numbered from 2, so the last one is clusterCount + 1 and clusterCount + 2
         // - first are left. With 1000 clusters and a first cluster of 900, that is 102, from 900
         // to 1001.
         EXPECT_EQ(r.bytes, heapLeft);
         EXPECT_EQ(r.missing, ~0ull - heapLeft);
         const Bytes& spacer = files.live.at("spacer3.bin");
         // The start of the read is still the real file, since its first cluster was not changed.
         EXPECT_TRUE(std::equal(spacer.begin(), spacer.end(), bytes.begin()));
     }},
    {"folder_of_two_to_the_64_bytes",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("Documents");
         t::RawStream s = t::ReadStream(image, set);
         s.dataLength = s.validDataLength = ~0ull;
         t::WriteStream(image, set, s);
         raw.FixSetChecksum(set);
     },
     // Read up to its end mark as ever, the length never wrapping to nothing.
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
         ASSERT_TRUE(v);
         std::vector<Row> expect = Rows(sound);
         // Just the size differs from the sound listing. It is the last field compared when
         // sorting, so the rows need not be sorted again.
         for (Row& r : expect)
             if (r.path == "Documents") r.size = ~0ull;
         EXPECT_EQ(Rows(WalkAll(*v)), expect);
     }},
    {"folder_points_at_the_root",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("b");
         t::RawStream s = t::ReadStream(image, set);
         // This makes a loop: a, b, then the root again, which holds a. The walk has to notice
         // that the root was entered before, or it would never end.
         s.firstCluster = raw.rootCluster;
         t::WriteStream(image, set, s);
         raw.FixSetChecksum(set);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
         ASSERT_TRUE(v);
         EXPECT_EQ(Rows(WalkAll(*v)), Without(Rows(sound), "a/b/"));  // a/b listed, not entered
     }},
    {"folder_points_at_its_parent",
     [](const std::string& image, const t::RawExfat& raw) {
         const std::uint64_t set = raw.FindSet("c");
         t::RawStream s = t::ReadStream(image, set);
         // A shorter loop than the one above: c now opens on the cluster of b, the folder that
         // holds it. The row a/b/c remains and its contents are not listed a second time.
         s.firstCluster = t::ReadStream(image, raw.FindSet("b")).firstCluster;
         t::WriteStream(image, set, s);
         raw.FixSetChecksum(set);
     },
     [](std::optional<ExfatVolume>& v, const std::vector<Found>& sound, const t::ExfatTreeFiles&) {
         ASSERT_TRUE(v);
         EXPECT_EQ(Rows(WalkAll(*v)), Without(Rows(sound), "a/b/c/"));
     }},
};

// The instantiated cases run as Cases/ExfatDamage, so their suite name differs from that of the
// plain ExfatDamage tests further down.
class ExfatDamage : public ::testing::TestWithParam<Damage> {};
TEST_P(ExfatDamage, Case) {
    TreeImage tree;
    auto soundVolume = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(soundVolume);
    // The sound image is walked first and serves as the reference, so a case need state no more
    // than how the damaged listing differs.
    const auto sound = WalkAll(*soundVolume);
    const std::string copy = tree.Copy();
    // Applied before the copy is opened, so that Open sees the damage too.
    GetParam().apply(copy, t::RawExfat(copy, TreeImage::kStart));
    auto v = ExfatVolume::Open(ExfatImageReader(copy), TreeImage::kStart);
    // The optional is handed on unchecked because a case may expect the volume not to open.
    GetParam().check(v, sound, tree.files);
}
INSTANTIATE_TEST_SUITE_P(Cases, ExfatDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExfatDamage, UnreadableSectorsCostOnlyWhatTheyHold) {
    TreeImage tree;
    const t::RawExfat raw(tree.image, TreeImage::kStart);
    const std::uint64_t documents = t::ReadStream(tree.image, raw.FindSet("Documents")).firstCluster;
    const std::uint64_t imgSet = raw.FindSet("IMG_0001.JPG");
    const std::uint64_t img = t::ReadStream(tree.image, imgSet).firstCluster;
    // The bad sectors are absolute numbers in the image: the first sector of the Documents folder
    // and the fourth of IMG_0001.JPG.
    const std::set<std::uint64_t> bad = {raw.ClusterByte(documents) / 512, raw.ClusterByte(img) / 512 + 3};
    ExfatSectorReader file = ExfatImageReader(tree.image);
    // A request fails as a whole if any bad sector lies in it, even when its other sectors could
    // be read. The engine therefore has to ask again in smaller pieces to lose no more than the
    // sector itself.
    ExfatSectorReader failing = [&](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        for (std::uint64_t s : bad)
            if (s >= lba && s < lba + count) return false;
        return file(lba, count, out);
    };
    auto v = ExfatVolume::Open(failing, TreeImage::kStart);
    ASSERT_TRUE(v);
    const auto found = WalkAll(*v);
    // The Documents folder's first sector holds its first sixteen entries: all of its sets here.
    EXPECT_TRUE(Find(found, "Documents"));
    EXPECT_FALSE(Find(found, "Documents/over.bin"));
    EXPECT_TRUE(Find(found, "a/b/c/d/e/deep.txt"));
    ExfatReadOutcome outcome;
    const Bytes bytes = Content(*v, Find(found, "DCIM/100CANON/IMG_0001.JPG")->item.set, ExfatChainMode::Auto, &outcome);
    // Exactly one sector: more would mean that good neighbours were given up with the bad one.
    EXPECT_EQ(outcome.unreadable, 512u);
    Bytes expect = tree.files.live.at("DCIM/100CANON/IMG_0001.JPG");
    // The lost sector is filled with zeros in its place, bytes 1536 to 2047, so that everything
    // after it keeps its offset.
    std::fill(expect.begin() + 3 * 512, expect.begin() + 4 * 512, 0);
    EXPECT_EQ(bytes, expect);
}

TEST(ExfatDamage, ImageCutShortReadsNothingPastItsEnd) {
    TreeImage tree;
    const t::RawExfat raw(tree.image, TreeImage::kStart);
    const std::uint64_t img = t::ReadStream(tree.image, raw.FindSet("IMG_0001.JPG")).firstCluster;
    // The image ends 100,000 bytes into IMG_0001.JPG.
    const std::uint64_t end = (raw.ClusterByte(static_cast<std::uint32_t>(img)) + 100000) / 512;
    ExfatSectorReader file = ExfatImageReader(tree.image);
    // Counts requests that reach beyond the cut, even by one sector. It is set up before Open, so
    // the reads made while opening count as well.
    std::uint64_t past = 0;
    ExfatSectorReader cut = [&](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        if (lba + count > end) {
            ++past;
            return false;
        }
        return file(lba, count, out);
    };
    auto v = ExfatVolume::Open(cut, TreeImage::kStart);
    ASSERT_TRUE(v);
    // Tells the volume where the disk ends. It has to come before the walk and the layouts, which
    // should avoid the missing part instead of trying it and failing.
    v->LimitToDisk(end);
    const auto found = WalkAll(*v);
    EXPECT_TRUE(Find(found, "a/b/c/d/e/deep.txt"));  // folders lie before the files
    ExfatReadOutcome r;
    const Bytes bytes = Content(*v, Find(found, "DCIM/100CANON/IMG_0001.JPG")->item.set, ExfatChainMode::Auto, &r);
    // 100000 / 4096 gives 24 clusters, 98304 bytes. The sectors left of the cluster that is cut
    // through are not read.
    EXPECT_EQ(r.bytes, 100000u / 4096 * 4096);  // the whole clusters on the disk
    // The other 201696 bytes count as missing, not unreadable: no read was tried for them.
    EXPECT_EQ(r.missing, 300000u - r.bytes);
    EXPECT_EQ(r.unreadable, 0u);
    const Bytes& original = tree.files.live.at("DCIM/100CANON/IMG_0001.JPG");
    // Holds for the whole of the returned bytes, so the missing part is not padded with zeros.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), original.begin()));
    EXPECT_EQ(past, 0u);
}

TEST(ExfatDamage, WalkStopsEnteringFoldersOnceItsBudgetIsSpent) {
    TreeImage tree;
    auto v = ExfatVolume::Open(ExfatImageReader(tree.image), TreeImage::kStart);
    ASSERT_TRUE(v);
    ExfatWalkRules rules;
    // A budget of one byte is spent by the root alone. The root is still listed in full, and its
    // folders are named but not entered.
    rules.maxScannedBytes = 1;
    const auto found = WalkAll(*v, rules);
    EXPECT_TRUE(Find(found, "DCIM"));
    EXPECT_FALSE(Find(found, "DCIM/100CANON"));
    EXPECT_EQ(v->FoldersLeftOut(), 4u);  // DCIM, Documents, a and the deleted gone
    // A new walk with the default rules shows that the count belongs to the latest walk and does
    // not add up over several.
    WalkAll(*v);
    EXPECT_EQ(v->FoldersLeftOut(), 0u);
}

// ------------------------------------------------------------ cluster sizes

class ExfatClusterSizes : public ::testing::TestWithParam<std::uint64_t> {};
// Runs once for each cluster size, on an image of its own whose file contents are derived from
// that size.
TEST_P(ExfatClusterSizes, ListingAndBytesAgainstTheSleuthKit) {
    const std::uint64_t cb = GetParam();
    t::TempDir scratch;
    const std::string image = t::ImageSet("exfat-clusters", scratch) + "/" + t::ExfatClusterImageName(cb);
    const t::ExfatClusterFiles files = t::ExfatClusterContent(cb);
    auto v = ExfatVolume::Open(ExfatImageReader(image), 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Geometry().ClusterBytes(), cb);
    EXPECT_EQ(v->Label(), "C" + std::to_string(cb));
    const auto found = WalkAll(*v);
    const auto fls = t::ExfatFls(image);
    EXPECT_EQ(Rows(found), Rows(fls));
    for (const auto& e : fls) {
        if (e.folder) continue;
        SCOPED_TRACE(e.path);
        const Found* f = Find(found, e.path);
        ASSERT_TRUE(f);
        const Bytes ours = Content(*v, f->item.set);
        EXPECT_EQ(ours, t::ExfatIcat(scratch, image, 0, e.inode));
        EXPECT_EQ(ours, e.deleted ? files.deleted.at(e.path) : files.live.at(e.path));
        // Applies to the deleted files too: in these images nothing has been written over them.
        EXPECT_EQ(v->Recoverability(f->item.set).state, ExfatRecoverability::Whole);
    }
    // Makes sure that the image still holds a fragmented file; without one the chain code would go
    // untested at this cluster size.
    EXPECT_EQ(v->Layout(Find(found, "photos/frag.bin")->item.set).kind, ExfatLayout::Kind::Chain);
}
INSTANTIATE_TEST_SUITE_P(Sizes, ExfatClusterSizes, ::testing::ValuesIn(t::kExfatClusterSizes),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(ExfatSectorSize, VolumeOfFourKibibyteSectors) {
    t::TempDir scratch;
    const std::string image = t::ImageSet("exfat-clusters", scratch) + "/" + t::kExfatLargeSectorImage;
    const t::ExfatClusterFiles files = t::ExfatClusterContent(32768);
    auto v = ExfatVolume::Open(ExfatImageReader(image), 0);
    ASSERT_TRUE(v);
    // The shift is a power of two: 1 << 12 is 4096, so a cluster of 32768 bytes has eight sectors.
    EXPECT_EQ(v->Geometry().sectorShift, 12);
    EXPECT_EQ(v->Geometry().ClusterBytes(), 32768u);
    EXPECT_TRUE(v->Boot()->checksumHolds);  // the checksum over eleven sectors of 4096 bytes
    const auto found = WalkAll(*v);
    const auto fls = t::ExfatFls(image);
    EXPECT_EQ(Rows(found), Rows(fls));
    for (const auto& e : fls) {
        if (e.folder) continue;
        const Found* f = Find(found, e.path);
        ASSERT_TRUE(f) << e.path;
        const Bytes ours = Content(*v, f->item.set);
        EXPECT_EQ(ours, t::ExfatIcat(scratch, image, 0, e.inode)) << e.path;
        EXPECT_EQ(ours, e.deleted ? files.deleted.at(e.path) : files.live.at(e.path)) << e.path;
    }
    // The backup region lies twelve 4096-byte sectors in.
    const std::string copy = scratch / "wiped.img";
    t::MustRun("cp --sparse=always " + t::ShellQuote(image) + " " + t::ShellQuote(copy));
    // 49152 bytes: the main region grows with the sector size, and so does the distance to the
    // backup. Looking for it at 12 * 512 would land in the wiped part.
    t::PokeZeros(copy, 0, 12 * 4096);
    auto backup = ExfatVolume::Open(ExfatImageReader(copy), 0);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->Boot()->source, ExfatBootSource::Backup);
    EXPECT_EQ(Rows(WalkAll(*backup)), Rows(found));
}

// --------------------------------------------------------- over 4 GiB

TEST(ExfatHuge, FileOverFourGibibytes) {
    using H = t::ExfatHugeFile;
    t::TempDir scratch;
    const std::string image = t::ImageSet("exfat-huge", scratch) + "/huge.img";
    const H content = t::ExfatHugeContent();
    // The image is sparse: its holes are served as zeros without reading
    // them, so that 5 GiB of nothing does not go through the page cache.
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ExfatSectorReader file = ExfatImageReader(image);
    const ExfatSectorReader holesAsZeros = [&](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        const off_t from = static_cast<off_t>(lba * 512), to = from + static_cast<off_t>(count) * 512;
        // SEEK_DATA gives the first offset at or after from that holds data, or a negative value
        // when none follows. Data at or beyond the end of the request means that the request lies
        // entirely in a hole.
        const off_t data = ::lseek(fd, from, SEEK_DATA);
        if (data < 0 || data >= to) {
            std::memset(out, 0, std::size_t(count) * 512);
            return true;
        }
        // A request that touches any data is read in full, holes included, so a mixed range needs
        // no splitting.
        return file(lba, count, out);
    };
    auto v = ExfatVolume::Open(holesAsZeros, 0);
    ASSERT_TRUE(v);
    const auto found = WalkAll(*v);
    EXPECT_EQ(Rows(found), Rows(t::ExfatFls(image)));
    const Found* huge = Find(found, "huge.bin");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->item.set.dataLength, H::kHugeSize);
    const ExfatLayout layout = v->Layout(huge->item.set);
    EXPECT_TRUE(layout.Whole());

    // Checks the count inside, so a short read fails here and not as a puzzling difference in the
    // comparisons below.
    auto at = [&](std::uint64_t offset, std::size_t n) {
        Bytes b(n);
        EXPECT_EQ(v->Read(layout, offset, b).bytes, n);
        return b;
    };
    EXPECT_EQ(at(0, content.head.size()), content.head);
    EXPECT_EQ(at(H::kMiddleAt, content.middle.size()), content.middle);
    EXPECT_EQ(at(H::kHugeSize - content.tail.size(), content.tail.size()), content.tail);
    // Straddles the edge between a hole and data: ten zeros, then the first ten bytes of the
    // middle piece.
    Bytes across = at(H::kMiddleAt - 10, 20);
    EXPECT_EQ(Bytes(across.begin(), across.begin() + 10), Bytes(10, 0));
    EXPECT_EQ(Bytes(across.begin() + 10, across.end()), Bytes(content.middle.begin(), content.middle.begin() + 10));

    // The whole file streamed: known pieces where they were put, zeros elsewhere.
    struct Known {
        std::uint64_t at;
        const Bytes* bytes;
    };
    // The parts of the file that are not zeros. The pieces point into content, which outlives the
    // copy below.
    const Known known[] = {{0, &content.head}, {H::kMiddleAt, &content.middle},
                           {H::kHugeSize - content.tail.size(), &content.tail}};
    std::uint64_t pos = 0, wrong = 0;
    const Bytes zeros(1 << 20, 0);
    const ExfatReadOutcome r = v->Copy(layout, [&](std::span<const std::uint8_t> piece) {
        // Two half-open ranges overlap when each starts before the other ends. A piece of 50 bytes
        // at 100 meets one of 20 bytes at 140, since 140 < 150 and 100 < 160.
        const bool plain = std::none_of(std::begin(known), std::end(known), [&](const Known& k) {
            return k.at < pos + piece.size() && pos < k.at + k.bytes->size();
        });
        // The quick way for the bulk of the file: no vector is built and the piece is compared
        // with a ready block of zeros. A piece larger than that 1 MiB block takes the slow way, as
        // comparing it here would read past the block.
        if (plain && piece.size() <= zeros.size()) {
            wrong += std::memcmp(piece.data(), zeros.data(), piece.size()) != 0;
            pos += piece.size();
            return true;
        }
        Bytes expect(piece.size(), 0);
        for (const Known& k : known) {
            // Clips the known piece to the current one. In the example above from is 140 and to is
            // 150, so the source's bytes 0 to 9 go to places 40 to 49 of the expected piece. Known
            // pieces that do not overlap give from >= to and are skipped.
            const std::uint64_t from = std::max(pos, k.at), to = std::min(pos + piece.size(), k.at + k.bytes->size());
            if (from < to)
                std::copy(k.bytes->begin() + std::ptrdiff_t(from - k.at), k.bytes->begin() + std::ptrdiff_t(to - k.at),
                          expect.begin() + std::ptrdiff_t(from - pos));
        }
        // Counts wrong pieces and carries on, so that pos still covers the whole file when the
        // totals are checked.
        wrong += !std::equal(piece.begin(), piece.end(), expect.begin());
        pos += piece.size();
        return true;
    });
    EXPECT_EQ(r.bytes, H::kHugeSize);
    // Checked beside r.bytes because it counts what the visitor was really handed. Both exceed 32
    // bits, so a truncated offset or length would show.
    EXPECT_EQ(pos, H::kHugeSize);
    EXPECT_EQ(wrong, 0u);
    ::close(fd);
}

}  // namespace
}  // namespace salvora
