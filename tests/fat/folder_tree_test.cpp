/*
 * Tests that a FAT volume's folder tree can be rebuilt after damage. Each case formats and fills
 * an image, then takes its geometry and fls listing while it is still whole; the listing,
 * rewritten for what the damage makes unknowable, becomes the expected result. A search over the
 * damaged image fills the entry table, adoption and the tree build turn its rows into folder nodes
 * and window items, and both sides are compared as multisets of path strings, so order is ignored
 * but repeated paths count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "fat/dir_walk.h"
#include "fat/fs_analysis.h"
#include "fat/lost_directories.h"
#include "session/session.h"
#include "tests/fat/fat_fixture.h"
#include "tree/folder_tree.h"
#include "tree/lost_adoption.h"
#include "window/control_ids.h"

using namespace salvora;
using namespace salvora::testing;

namespace {

constexpr std::uint32_t kStart = 2048;

// Folder paths of the built tree; a deleted folder ends in "*" and loses its
// first letter (which fls does not know); placeholder names read "?".
std::multiset<std::string> TreePaths(Session& s) {
    // The whole name must match, so "DIR12" reads "?" but "Dirty" does not. A real folder called
    // "Dir7" would be taken for a placeholder too, so test folders must not have such names.
    static const std::regex placeholder("^(Dir|DIR)[0-9]+$");
    std::multiset<std::string> out;
    auto label = [](const FolderNode& n) {
        std::string name = std::regex_match(n.name, placeholder) ? "?" : n.name;
        return n.deleted ? name.substr(1) + "*" : name;
    };
    for (const FolderNode& n : s.fat.FolderList) {
        std::string path = label(n);
        // The path follows the window's items, not the parent numbers in the nodes. The climb ends
        // at Root, which has no node.
        for (TreeItem it = s.window.Parent(TreeId::Folder, n.item); it != kNoItem;
             it = s.window.Parent(TreeId::Folder, it)) {
            const FolderNode* p = s.fat.FolderList.FindByItem(it);
            if (!p) break;
            path = label(*p) + "/" + path;
        }
        out.insert(path);
    }
    return out;
}

// fls folder paths in the same form, rewritten by the scenario's damage.
std::multiset<std::string> FlsPaths(const std::vector<FlsEntry>& fls,
                                    const std::function<std::optional<std::string>(std::vector<std::string>&)>& damage) {
    // "Lost" is expected in every scenario, even with nothing under it, and fls knows no such
    // folder.
    std::multiset<std::string> out{"Lost"};
    for (const FlsEntry& e : fls) {
        if (!e.dir) continue;
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(e.path);
        while (std::getline(in, part, '/')) parts.push_back(part);
        // "_ld dir" becomes "ld dir*", the form TreePaths gives. This comes before the damage
        // rewrite, which may replace the part and its star altogether, as Reformat does for a
        // top-level folder.
        if (e.deleted) parts.back() = parts.back().substr(1) + "*";
        std::optional<std::string> path = damage(parts);
        if (path) out.insert(*path);
    }
    return out;
}

// Starting at from lets a caller drop leading folders: {"Alpha", "?", "Gamma"} from 1 gives
// "?/Gamma".
std::string Join(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < parts.size(); ++i) s += (s.empty() ? "" : "/") + parts[i];
    return s;
}

enum class Damage { None, Reformat, WipeBoot, OverwriteParent };
// Standard is handed the true geometry, while Professional has to work it out from the image. The
// choice also selects the tree variant to build.
enum class Search { Standard, Professional };

struct TreeCase {
    const char* name;
    int fatBits;
    std::uint32_t sectors;
    const char* mkfsArgs;
    Damage damage;
    Search search;
};

void Populate(const std::string& img, const TempDir& dir) {
    const std::string t = ShellQuote(MtoolsTarget(img, kStart));
    WriteFileBytes(dir / "f", std::vector<std::uint8_t>(3000, 0x41));
    MustRun("mmd -i " + t + " ::/Alpha ::/Alpha/Beta ::/Alpha/Beta/Gamma ::/Alpha/Delta '::/Ünïcode 名前' "
            "'::/Ünïcode 名前/Sub' '::/old dir' ::/Top2");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "f") + " ::/Alpha/Beta/Gamma/file.txt");
    // Each 23-character name takes two long entries and a short one. With "." and ".." that makes
    // 14 entries, so Top2 still fits one 512-byte sector, a single cluster even with "-s 1".
    for (int i = 0; i < 4; ++i) MustRun("mmd -i " + t + " ::/Top2/Folder_with_long_name_" + std::to_string(i));
    // The removal comes last, because a folder created after it could reuse the freed entry or
    // cluster and the deleted folder would be gone from the listing.
    MustRun("mrd -i " + t + " '::/old dir'");
}

class FolderTreeScenario : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FolderTreeScenario, RebuildsTheTreeFlsSawBeforeTheDamage) {
    const TreeCase& tc = GetParam();
    TempDir dir;
    const std::string img = dir / "disk.img";
    CreateSparseFile(img, std::uint64_t(kStart + tc.sectors + 64) * 512);
    MakeFat(img, kStart, tc.sectors, tc.fatBits, tc.mkfsArgs);
    Populate(img, dir);
    // Geometry and listing must be read before the switch below, which may wipe the boot sector or
    // the folders they come from.
    const FsParams truth = ReadBpb(img, kStart);
    std::vector<FlsEntry> fls = Fls(img, kStart);
    const std::uint32_t alphaCluster = [&] {
        for (const FlsEntry& e : fls)
            if (e.path == "Alpha") return IstatFirstCluster(img, kStart, e.inode, truth);
        return 0u;
    }();

    std::function<std::optional<std::string>(std::vector<std::string>&)> rewrite = [](std::vector<std::string>& p) {
        return std::optional<std::string>(Join(p));
    };
    switch (tc.damage) {
        case Damage::None:
            break;
        case Damage::Reformat:
            // The same arguments give the same layout, so truth stays valid. Names below the top
            // level survive in their parents' own clusters: "Alpha/Beta" is expected as "?/Beta".
            MakeFat(img, kStart, tc.sectors, tc.fatBits, tc.mkfsArgs);
            // The new root is empty: top-level folders keep placeholder names.
            rewrite = [](std::vector<std::string>& p) {
                p[0] = "?";
                return std::optional<std::string>(Join(p));
            };
            break;
        case Damage::WipeBoot:
            PokeZeros(img, std::uint64_t(kStart) * 512, 512);
            // FAT32 keeps a backup boot sector at sector 6; left in place, it would still give the
            // geometry away.
            if (tc.fatBits == 32) PokeZeros(img, std::uint64_t(kStart + 6) * 512, 512);
            break;
        case Damage::OverwriteParent:
            PokeZeros(img, (std::uint64_t(truth.Cluster0Start) + std::uint64_t(alphaCluster) * truth.SPC) * 512,
                      std::uint64_t(truth.SPC) * 512);
            // Alpha's children hang under "Lost", unnamed; their subtrees keep names.
            rewrite = [](std::vector<std::string>& p) -> std::optional<std::string> {
                // Alpha's directory cluster is zeroed, so Alpha itself is not expected. The names
                // Beta and Delta stood only there, but Gamma's is in Beta's cluster:
                // "Alpha/Beta/Gamma" becomes "Lost/?/Gamma". Beta and Delta both become "Lost/?",
                // which the multiset counts twice.
                if (p[0] != "Alpha") return Join(p);
                if (p.size() == 1) return std::nullopt;
                p[1] = "?";
                return "Lost/" + Join(p, 1);
            };
            break;
    }
    std::multiset<std::string> expected = FlsPaths(fls, rewrite);

    TestSession ts(img);
    Session& s = ts.session;
    InstallFolderExpansion(s);
    const std::string type = "FAT" + std::to_string(tc.fatBits);
    s.state.Selection.FileSystem = type;
    s.state.Selection.StartSector = kStart;
    s.state.Selection.EndSector = kStart + tc.sectors - 1;
    RecordTable& entries = s.tables.FatEntryTable;

    if (tc.search == Search::Standard) {
        // The search gets its geometry through ComputedParams; VolumeParams is set in both
        // branches before adoption and the tree build.
        s.state.ComputedParams = truth;
        FindFatDirectories(s);
        s.state.VolumeParams = truth;
    } else {
        SweepBootSectorsAndDirectories(s);
        AnalyzeFileSystems(s, ctl::kProgressCaption, ctl::kProgress);
        // An assertion that stops the test, since row 0 is read next. Its geometry must equal
        // truth even when the boot sector is gone.
        ASSERT_GE(s.state.FileSystemsFound, 1);
        RecordTable& fs2 = s.tables.FileSystemTable2;
        EXPECT_EQ(fs2.Cell(0, col::FsSPC), Dec(truth.SPC));
        EXPECT_EQ(fs2.Cell(0, col::FsCluster0Start), Dec(truth.Cluster0Start));
        if (tc.damage == Damage::WipeBoot) {
            EXPECT_EQ(fs2.Cell(0, col::FsSector), "0");  // rebuilt from directories
        } else {
            EXPECT_EQ(fs2.Cell(0, col::FsSector), Dec(kStart));
        }
        EXPECT_EQ(fs2.Cell(0, col::FsPartType), type);
        // The browse of the chosen volume: its directories as rows, "Lost" after them.
        entries.AppendRow(std::vector<std::string>{"Lost", "0", Dec(LostFolderId), "0", "0", "0", "0", "16", "0",
                                                   "FOLDER"});
        RecordTable& lost = s.tables.LostDirTable;
        // k counts the rows taken and i the rows looked at, so the DIR numbers have no gaps.
        // Inserting at k also keeps pushing the "Lost" row down, which leaves it last.
        int k = 0;
        for (int i = 0; i < lost.RowCount(); ++i) {
            if (lost.CellInt(i, col::LdFileSystem) != 1) continue;
            int row = entries.InsertRow(k, "DIR" + std::to_string(k));
            entries.SetCell(row, col::sector, lost.Cell(i, col::LdSector));
            entries.SetCell(row, col::self, lost.Cell(i, col::LdSelfCluster));
            entries.SetCell(row, col::parent, lost.Cell(i, col::LdParentCluster));
            entries.SetCell(row, col::date, lost.Cell(i, col::LdDate));
            entries.SetCell(row, col::time, lost.Cell(i, col::LdTime));
            entries.SetCell(row, col::size, "0");
            // 16 is 0x10, the directory attribute.
            entries.SetCell(row, col::attr, "16");
            entries.SetCell(row, col::Type, "FOLDER");
            ++k;
        }
        // What the browse finds for the FATs (their search is not this engine's).
        s.state.VolumeParams = truth;
    }
    // Adoption has to come first: it works on the rows in entries, and the build leaves that table
    // empty.
    AdoptLostDirectories(s, entries, ctl::kProgress, 0);
    BuildFolderTree(s, entries, ctl::kProgress,
                    tc.search == Search::Standard ? FolderTreeVariant::Standard : FolderTreeVariant::Professional);
    EXPECT_EQ(entries.RowCount(), 0);
    EXPECT_TRUE(FolderListMatchesTree(s)) << ts.window.DumpTree(TreeId::Folder);
    EXPECT_EQ(TreePaths(s), expected) << ts.window.DumpTree(TreeId::Folder);
    // Holds for folders shown under a placeholder as well, so named does not tell that the real
    // name was found.
    for (const FolderNode& n : s.fat.FolderList) EXPECT_TRUE(n.named) << n.name;
    EXPECT_EQ(ts.window.GetItemText(TreeId::Folder, ts.window.FirstChild(TreeId::Folder, kNoItem)), "Root");
}

// With 70000 sectors, "-s 1" leaves more than the 65524 clusters FAT16 can have, and "-s 4" gives
// at most 17500, within its range. Reformat and WipeBoot run only with Professional, the search
// that has to find the geometry itself.
INSTANTIATE_TEST_SUITE_P(
    Damage, FolderTreeScenario,
    ::testing::Values(TreeCase{"Fat16Standard", 16, 70000, "-s 4", Damage::None, Search::Standard},
                      TreeCase{"Fat32Standard", 32, 70000, "-s 1", Damage::None, Search::Standard},
                      TreeCase{"Fat16Reformat", 16, 70000, "-s 4", Damage::Reformat, Search::Professional},
                      TreeCase{"Fat32Reformat", 32, 70000, "-s 1", Damage::Reformat, Search::Professional},
                      TreeCase{"Fat16WipedBoot", 16, 70000, "-s 4", Damage::WipeBoot, Search::Professional},
                      TreeCase{"Fat32WipedBoot", 32, 70000, "-s 1", Damage::WipeBoot, Search::Professional},
                      TreeCase{"Fat16ParentOverwritten", 16, 70000, "-s 4", Damage::OverwriteParent, Search::Standard},
                      TreeCase{"Fat32ParentOverwritten", 32, 70000, "-s 1", Damage::OverwriteParent,
                               Search::Professional}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
