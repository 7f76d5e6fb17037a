// The professional search's helpers: boot sectors and which copy of the
// region they are, directory sectors by their sets, the FAT's first sector,
// and the heap implied by folders when no boot sector is left.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "exfat/volume.h"
#include "exfat/volume_search.h"
#include "tests/exfat/exfat_bytes.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/support/test_images.h"

namespace salvora {
namespace {

namespace t = salvora::testing;
using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------ hand-made bytes

TEST(ExfatDirectoryScore, HandMadeEntries) {
    t::SetSpec deleted;
    deleted.deleted = true;
    t::SetSpec broken;
    broken.breakChecksum = true;
    const Bytes live = t::EntrySet({}), gone = t::EntrySet(deleted), bad = t::EntrySet(broken);
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t live, deleted, carried, cut, volume, bad;
        bool directory;
    };
    const Bytes tail(live.begin() + 32, live.end());  // a set's secondaries without their file entry
    for (const Case& c : std::initializer_list<Case>{
             {"root", t::Concat({t::Entry(0x83), t::Entry(0x81), t::Entry(0x82), live, gone, Bytes(64, 0)}), 1, 1, 0, 0,
              2, 0, true},
             {"carried_then_set", t::Concat({tail, live}), 1, 0, 2, 0, 0, 0, true},
             {"set_cut_at_the_end", t::Concat({live, Bytes(live.begin(), live.begin() + 64)}), 1, 0, 0, 1, 0, 0, true},
             {"checksum_broken", t::Concat({live, bad}), 1, 0, 0, 0, 0, 3, false},  // the set's three entries
             {"garbage_after_the_end", t::Concat({live, Bytes(32, 0), t::Entry(0x85)}), 1, 0, 0, 0, 0, 1, false},
             {"unknown_entry", t::Concat({live, t::Entry(0x07)}), 1, 0, 0, 0, 0, 1, false},
             {"label_removed_and_guid", t::Concat({t::Entry(0x03), t::Entry(0xA0), live}), 1, 0, 0, 0, 0, 0, true},
             {"zeros", Bytes(512, 0), 0, 0, 0, 0, 0, 0, false},
             {"random", t::RandomBytes(4096, 7), 0, 0, 0, 0, 0, 0, false},
         }) {
        SCOPED_TRACE(c.name);
        std::size_t sets = 0;
        const ExfatDirectoryScore s = ScoreExfatDirectory(c.bytes, [&](const ExfatEntrySet& set, std::size_t at) {
            ++sets;
            EXPECT_EQ(set.name, "hello.txt");
            EXPECT_EQ(at % 32, 0u);
        });
        EXPECT_EQ(s.liveSets, c.live);
        EXPECT_EQ(s.deletedSets, c.deleted);
        EXPECT_EQ(s.carried, c.carried);
        EXPECT_EQ(s.cut, c.cut);
        EXPECT_EQ(s.volumeEntries, c.volume);
        if (std::string(c.name) != "random") {
            EXPECT_EQ(s.badEntries, c.bad);
        }
        EXPECT_EQ(s.LooksLikeDirectory(), c.directory);
        EXPECT_EQ(sets, c.live + c.deleted);
    }
}

// A cut set must hold together as far as the bytes go: an up-case entry,
// then a file entry whose count runs past the sector over noise, is no root
// (a sweep of random data made empty "lost" folders of such sectors).
TEST(ExfatDirectoryScore, ACutSetOverNoiseIsNoDirectory) {
    Bytes open = t::Entry(0x85);
    open[1] = 17;  // secondaries past the end of the sector
    Bytes noise = t::RandomBytes(512 - 64, 11);
    noise[0] = 0x11;  // no stream extension after the file entry
    const ExfatDirectoryScore s = ScoreExfatDirectory(t::Concat({t::Entry(0x82), open, noise}));
    EXPECT_EQ(s.volumeEntries, 1u);
    EXPECT_EQ(s.cut, 0u);
    EXPECT_EQ(s.badEntries, 1u);
    EXPECT_FALSE(s.LooksLikeRoot());
    EXPECT_FALSE(s.LooksLikeDirectory());
}

// What ScoreExfatDirectory makes of one sector: anything a sweep keeps.
bool ScoringTakes(const Bytes& sector) {
    bool sets = false;
    const ExfatDirectoryScore s = ScoreExfatDirectory(sector, [&](const ExfatEntrySet&, std::size_t) { sets = true; });
    return sets || s.LooksLikeDirectory() || s.LooksLikeRoot();
}

bool FirstTest(const Bytes& sector) { return ExfatSectorMayScore(std::span<const std::uint8_t, 512>(sector.data(), 512)); }

// The sweep's cheap first test turns away no sector the scoring takes: sets
// and roots at either edge of a sector, and noise made of the type bytes
// that matter. It does turn away noise with a volume entry's type in it.
TEST(ExfatDirectoryScore, FirstTestKeepsWhatTheScoringTakes) {
    t::SetSpec deletedSpec;
    deletedSpec.deleted = true;
    const Bytes live = t::EntrySet({}), gone = t::EntrySet(deletedSpec);
    auto sector = [](Bytes b) {
        b.resize(512, 0);
        return b;
    };
    Bytes labels;
    for (int i = 0; i < 15; ++i) labels = t::Concat({labels, t::Entry(i % 2 ? 0x83 : 0xA0)});
    Bytes cutOpen = t::Entry(0x85);
    cutOpen[1] = 2;
    struct Case {
        const char* name;
        Bytes bytes;
        bool taken;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"root", sector(t::Concat({t::Entry(0x83), t::Entry(0x81), t::Entry(0x82), live})), true},
             {"volume_entry_last", sector(t::Concat({labels, t::Entry(0x81)})), true},
             {"set_at_the_start", sector(live), true},
             {"deleted_set_last", sector(t::Concat({Bytes(512 - gone.size(), 0x20), gone})), true},
             {"set_then_one_cut_by_the_end", sector(t::Concat({live, Bytes(480 - live.size(), 0x20), cutOpen})), true},
             {"critical_entry_before_a_root", sector(t::Concat({t::Entry(0x01), t::Entry(0x81), t::Entry(0x83)})), false},
             {"critical_entry_after_a_root", sector(t::Concat({t::Entry(0x82), t::Entry(0xA0), t::Entry(0x9F)})), false},
             {"zeros", Bytes(512, 0), false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScoringTakes(c.bytes), c.taken);
        EXPECT_EQ(FirstTest(c.bytes), c.taken);
    }

    const std::uint8_t types[] = {0x00, 0x01, 0x03, 0x05, 0x20, 0x40, 0x41, 0x81, 0x82,
                                  0x83, 0x85, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xE0};
    std::uint32_t seed = 7, taken = 0, turnedAway = 0;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 20000; ++round) {
        Bytes b = t::RandomBytes(512, round);
        for (std::size_t at = 0; at < 512; at += 32) b[at] = types[(next() >> 16) % sizeof types];
        if (round % 2) std::copy(live.begin(), live.end(), b.begin() + 32 * ((next() >> 16) % 14));
        const bool takes = ScoringTakes(b);
        if (takes) ++taken;
        else if (!FirstTest(b)) ++turnedAway;
        if (takes) {
            ASSERT_TRUE(FirstTest(b)) << "round " << round;
        }
    }
    EXPECT_GT(taken, 100u);
    EXPECT_GT(turnedAway, 5000u);
}

TEST(ExfatFatStart, MediaEntries) {
    Bytes fat(512, 0);
    for (int i = 0; i < 8; ++i) fat[i] = i == 0 ? 0xF8 : 0xFF;
    EXPECT_TRUE(IsExfatFatStart(fat));
    fat[0] = 0xF0;
    EXPECT_FALSE(IsExfatFatStart(fat));
    EXPECT_FALSE(IsExfatFatStart(Bytes(4, 0xFF)));
}

TEST(ExfatHeapInference, VotesAndTooFew) {
    // Heap at 10,000, 8 sectors a cluster: folders 5, 9, 40 and 41 have
    // directory sectors; other sectors found are noise.
    std::vector<std::uint64_t> dirs = {10000 + 3 * 8, 10000 + 7 * 8, 10000 + 38 * 8, 10000 + 38 * 8 + 1, 10000 + 39 * 8,
                                       777, 123456};
    const std::vector<std::uint32_t> folders = {5, 9, 40, 41, 300};
    const auto guess = InferExfatHeap(folders, {}, dirs);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->heapStart, 10000u);
    EXPECT_EQ(guess->clusterSectors, 8u);
    EXPECT_EQ(guess->votes, 4u);

    // The root at cluster 5 and folders 6, 7 and 8 made after it: one
    // cluster lower, each folder falls on the directory before it just as
    // well. A file at 9 would then fall on 8's directory: that settles it.
    const std::vector<std::uint64_t> row = {10000 + 3 * 8, 10000 + 4 * 8, 10000 + 5 * 8, 10000 + 6 * 8, 777};
    const std::vector<std::uint32_t> consecutive = {6, 7, 8};
    EXPECT_EQ(InferExfatHeap(consecutive, {}, row)->heapStart, 10000u - 8);
    const auto told = InferExfatHeap(consecutive, std::vector<std::uint32_t>{9}, row);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->heapStart, 10000u);
    EXPECT_EQ(told->votes, 3u);
    EXPECT_FALSE(InferExfatHeap(std::vector<std::uint32_t>{5}, {}, dirs));
    EXPECT_FALSE(InferExfatHeap(std::vector<std::uint32_t>{}, {}, dirs));
    EXPECT_FALSE(InferExfatHeap(folders, {}, std::vector<std::uint64_t>{}));
}

// --------------------------------------------------------- on a real volume

struct Swept {
    std::vector<std::uint64_t> bootSectors;  // where a boot sector decodes
    std::vector<std::uint64_t> directorySectors;
    std::vector<std::uint32_t> folderClusters;  // of the folder sets found in them
    std::vector<std::uint32_t> fileClusters;
    std::vector<std::uint64_t> fatStarts;
};

// Every sector of the image's first 16 MiB (the tree's folders and files
// all lie there), as a sweep sees them.
Swept Sweep(const std::string& image) {
    Swept s;
    const Bytes disk = t::PeekBytes(image, 0, 16 << 20);
    for (std::size_t at = 0; at + 512 <= disk.size(); at += 512) {
        const std::span<const std::uint8_t> sector(disk.data() + at, 512);
        if (DecodeExfatBootSector(LeView(sector))) s.bootSectors.push_back(at / 512);
        if (IsExfatFatStart(sector)) s.fatStarts.push_back(at / 512);
        bool sets = false;
        const ExfatDirectoryScore score = ScoreExfatDirectory(sector, [&](const ExfatEntrySet& set, std::size_t) {
            (set.IsFolder() ? s.folderClusters : s.fileClusters).push_back(set.firstCluster);
            sets = true;
        });
        if (score.LooksLikeDirectory() || score.LooksLikeRoot()) s.directorySectors.push_back(at / 512);
        // The sweep's first test lets every such sector through.
        if (sets || score.LooksLikeDirectory() || score.LooksLikeRoot()) {
            EXPECT_TRUE(ExfatSectorMayScore(std::span<const std::uint8_t, 512>(sector.data(), 512))) << at / 512;
        }
    }
    return s;
}

struct SearchImage {
    t::TempDir scratch;
    std::string image = t::ImageSet("exfat-tree", scratch) + "/tree.img";
    static constexpr std::uint64_t kStart = t::ExfatTreeFiles::kStart;
    ExfatGeometry geometry = ExfatVolume::Open(ExfatImageReader(image), kStart)->Geometry();
};

TEST(ExfatSearch, BootSectorsFoundAndTheirCopiesTold) {
    SearchImage s;
    const Swept swept = Sweep(s.image);
    EXPECT_EQ(swept.bootSectors, (std::vector<std::uint64_t>{s.kStart, s.kStart + 12}));
    EXPECT_EQ(swept.fatStarts, (std::vector<std::uint64_t>{s.geometry.fatStart}));
    const ExfatSectorReader read = ExfatImageReader(s.image);
    for (std::uint64_t lba : swept.bootSectors) {
        const auto c = LocateExfatVolume(read, lba);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->fromBackup, lba != s.kStart);
        EXPECT_TRUE(c->rootConfirmed);
        EXPECT_TRUE(c->checksumHolds);
        EXPECT_EQ(c->geometry, s.geometry);
    }
    EXPECT_FALSE(LocateExfatVolume(read, s.kStart + 1));
}

TEST(ExfatSearch, BackupAloneGivesTheVolume) {
    SearchImage s;
    const std::string copy = s.scratch / "wiped.img";
    t::MustRun("cp --sparse=always " + t::ShellQuote(s.image) + " " + t::ShellQuote(copy));
    t::PokeZeros(copy, s.kStart * 512, 12 * 512);
    const Swept swept = Sweep(copy);
    ASSERT_EQ(swept.bootSectors, (std::vector<std::uint64_t>{s.kStart + 12}));
    const ExfatSectorReader read = ExfatImageReader(copy);
    const auto c = LocateExfatVolume(read, swept.bootSectors[0]);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->fromBackup);
    EXPECT_EQ(c->geometry, s.geometry);
    // Without the root either (its cluster wiped), the FAT's first sector tells.
    t::PokeZeros(copy, s.geometry.ClusterLba(s.geometry.rootCluster) * 512, 4096);
    const auto blind = LocateExfatVolume(read, swept.bootSectors[0]);
    ASSERT_TRUE(blind);
    EXPECT_FALSE(blind->rootConfirmed);
    EXPECT_TRUE(blind->fromBackup);
    EXPECT_EQ(blind->geometry, s.geometry);
}

TEST(ExfatSearch, DirectorySectorsAndTheHeapTheyImply) {
    SearchImage s;
    auto v = ExfatVolume::Open(ExfatImageReader(s.image), s.kStart);
    ASSERT_TRUE(v);
    // Every sector of every folder's clusters, by the walk, and the first
    // sectors of the folders that hold sets.
    std::set<std::uint64_t> folderSectors;
    std::set<std::uint64_t> firstSectors;
    const ExfatGeometry& g = s.geometry;
    auto addFolder = [&](std::uint32_t cluster) {
        for (std::uint32_t k = 0; k < g.ClusterSectors(); ++k) folderSectors.insert(g.ClusterLba(cluster) + k);
    };
    addFolder(g.rootCluster);
    firstSectors.insert(g.ClusterLba(g.rootCluster));
    ASSERT_TRUE(v->Walk({}, [&](const ExfatItem& item, std::string_view) {
        if (!item.set.IsFolder()) return true;
        addFolder(item.set.firstCluster);
        bool holdsSets = false;
        v->List(ExfatVolume::FolderOf(item.set), {}, [&](const ExfatItem&) { return !(holdsSets = true); });
        if (holdsSets) firstSectors.insert(g.ClusterLba(item.set.firstCluster));
        return true;
    }));
    const Swept swept = Sweep(s.image);
    for (std::uint64_t lba : swept.directorySectors) EXPECT_TRUE(folderSectors.count(lba)) << lba;
    for (std::uint64_t lba : firstSectors)
        EXPECT_TRUE(std::binary_search(swept.directorySectors.begin(), swept.directorySectors.end(), lba)) << lba;

    // Folders made one after another take consecutive clusters: one cluster
    // off, each would fall on its neighbour's directory. Files tell them apart.
    const auto guess = InferExfatHeap(swept.folderClusters, swept.fileClusters, swept.directorySectors);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->heapStart, g.heapStart);
    EXPECT_EQ(guess->clusterSectors, g.ClusterSectors());
    // A volume rebuilt from that heap, the root found by its volume entries
    // and no FAT at all lists the same tree: every folder here says "no FAT
    // chain" and the root takes one cluster.
    std::uint64_t rootSector = 0;
    for (std::uint64_t lba : swept.directorySectors) {
        const Bytes sector = t::PeekBytes(s.image, lba * 512, 512);
        if (ScoreExfatDirectory(sector).LooksLikeRoot()) rootSector = lba;
    }
    ExfatGeometry rebuilt;
    rebuilt.volumeStart = g.volumeStart;
    rebuilt.sectorShift = 9;
    rebuilt.clusterShift = static_cast<std::uint8_t>(std::countr_zero(guess->clusterSectors));
    rebuilt.heapStart = guess->heapStart;
    rebuilt.clusterCount = static_cast<std::uint32_t>((t::ExfatTreeFiles::kVolumeBytes / 512) / guess->clusterSectors);
    rebuilt.rootCluster = static_cast<std::uint32_t>((rootSector - guess->heapStart) / guess->clusterSectors + 2);
    EXPECT_EQ(rebuilt.rootCluster, g.rootCluster);
    ExfatVolume again(ExfatImageReader(s.image), rebuilt);
    std::vector<std::string> sound, found;
    v->Walk({}, [&](const ExfatItem& i, std::string_view d) { return sound.push_back(std::string(d) + "/" + i.set.name), true; });
    again.Walk({}, [&](const ExfatItem& i, std::string_view d) { return found.push_back(std::string(d) + "/" + i.set.name), true; });
    EXPECT_EQ(again.Label(), "CARD");
    EXPECT_EQ(found, sound);
}

}  // namespace
}  // namespace salvora
