// The browse page's logic on the recording window: the check boxes, a click
// against Enter, the deleted mark spreading, "Lost", the expansion flags, the
// keys, the menus' conditions, Save of the checked folders and Open; the
// search over the whole scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "save/find_files.h"
#include "save/open_file.h"
#include "save/selection_count.h"
#include "session/row_views.h"
#include "session/session.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_images.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/browse.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// ---- check boxes ----------------------------------------------------------

// Root > Parent > {A, B, C}, Root > Other: every item unchecked.
struct CheckTree {
    RecordingWindow w;
    TreeItem root, parent, a, b, c, other;
    CheckTree() {
        root = w.InsertItem(TreeId::Folder, kNoItem, "Root", 2, 2);
        parent = w.InsertItem(TreeId::Folder, root, "Parent", 3, 3);
        a = w.InsertItem(TreeId::Folder, parent, "A", 3, 3);
        b = w.InsertItem(TreeId::Folder, parent, "B", 3, 3);
        c = w.InsertItem(TreeId::Folder, parent, "C", 3, 3);
        other = w.InsertItem(TreeId::Folder, root, "Other", 3, 3);
        for (TreeItem i : {root, parent, a, b, c, other}) w.SetCheckState(TreeId::Folder, i, kUnchecked);
    }
    std::vector<int> States() {
        std::vector<int> out;
        for (TreeItem i : {root, parent, a, b, c, other}) out.push_back(w.GetCheckState(TreeId::Folder, i));
        return out;
    }
    void Toggle(TreeItem i) { ToggleCheck(w, TreeId::Folder, i); }
};

TEST(BrowseCheckBoxes, ThePassesDownAndUpTheTree) {
    CheckTree t;
    // The parent's box checks it and its three subfolders; the root has an unchecked child left.
    t.Toggle(t.parent);
    EXPECT_EQ(t.States(), (std::vector<int>{kPartlyChecked, kChecked, kChecked, kChecked, kChecked, kUnchecked}));
    // One subfolder unchecked: the parent is partly checked.
    t.Toggle(t.b);
    EXPECT_EQ(t.States(),
              (std::vector<int>{kPartlyChecked, kPartlyChecked, kChecked, kUnchecked, kChecked, kUnchecked}));
    // The other two unchecked: the parent and the root are unchecked.
    t.Toggle(t.a);
    t.Toggle(t.c);
    EXPECT_EQ(t.States(), (std::vector<int>{kUnchecked, kUnchecked, kUnchecked, kUnchecked, kUnchecked, kUnchecked}));
    // Every leaf checked from below: each ancestor becomes checked in turn.
    for (TreeItem i : {t.a, t.b, t.c, t.other}) t.Toggle(i);
    EXPECT_EQ(t.States(), (std::vector<int>{kChecked, kChecked, kChecked, kChecked, kChecked, kChecked}));
    // The root unchecked clears everything; a partly checked item unchecks when clicked.
    t.Toggle(t.a);
    EXPECT_EQ(t.w.GetCheckState(TreeId::Folder, t.parent), kPartlyChecked);
    t.Toggle(t.parent);
    EXPECT_EQ(t.States(), (std::vector<int>{kPartlyChecked, kUnchecked, kUnchecked, kUnchecked, kUnchecked, kChecked}));
}

TEST(BrowseCheckBoxes, AnItemWithoutABoxCountsAsCheckedAndIsNotToggled) {
    CheckTree t;
    t.w.SetCheckState(TreeId::Folder, t.c, kNoCheck);
    t.Toggle(t.c);
    EXPECT_EQ(t.w.GetCheckState(TreeId::Folder, t.c), kNoCheck);
    t.Toggle(t.a);
    t.Toggle(t.b);
    EXPECT_EQ(t.w.GetCheckState(TreeId::Folder, t.parent), kChecked);
    t.Toggle(t.b);
    EXPECT_EQ(t.w.GetCheckState(TreeId::Folder, t.parent), kPartlyChecked);
    t.Toggle(t.a);
    EXPECT_EQ(t.w.GetCheckState(TreeId::Folder, t.parent), kPartlyChecked) << "the boxless item is not unchecked";
}

// ---- the browse page of a standard FAT scan -----------------------------------------

struct BrowseFixture : WizardFixture {
    BrowseFixture() {
        Open(MakeWizardFatDisk(dir));
        Scan(ctl::kStandardSearch);
        EXPECT_EQ(state().WizardStep, kStepBrowse);
    }
    RecordTable& List() { return session().tables.ResultList; }
    // "name:type" of every row.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int r = 0; r < List().RowCount(); ++r) out.push_back(List().Cell(r, 0) + ":" + List().Cell(r, 1));
        return out;
    }
    int RowOf(const std::string& name) {
        for (int r = 0; r < List().RowCount(); ++r)
            if (List().Cell(r, 0) == name) return r;
        return -1;
    }
    TreeItem Item(const std::string& name) { return Find(TreeId::Folder, name); }
    TreeItem Root() { return window().FirstChild(TreeId::Folder, kNoItem); }
    KeyOutcome Key(BrowseKey key, KeyFocus focused = KeyFocus::FolderTree) {
        return PreTranslateKey(wizard, key, focused);
    }
};

class FakeLauncher : public DesktopLauncher {
public:
    int Open(const std::string& path) override {
        opened.push_back(path);
        return answer;
    }
    int ChooseApplication(const std::string& path) override {
        chosen.push_back(path);
        return 0;
    }
    std::vector<std::string> opened, chosen;
    int answer = 0;
};

struct OpenCase {
    const char* name;
    std::function<void(BrowseFixture&)> open;  // opens Letters
    const char* subfolderType;                 // the type of its row "Old"
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase kOpenCases[] = {
    {"ClickOnTheLabel", [](BrowseFixture& f) { ClickFolderItem(f.wizard, f.Item("Letters")); }, "FOLDER"},
    {"EnterInTheTree",
     [](BrowseFixture& f) {
         f.window().SelectItem(TreeId::Folder, f.Item("Letters"));
         f.wizard.view.TreeHasFocus = 1;
         const KeyOutcome out = f.Key(BrowseKey::Enter);
         EXPECT_FALSE(out.reachesControl);
         EXPECT_FALSE(out.dialogNavigation);
     },
     "Folder"},
    {"EnterOnTheListRow",
     [](BrowseFixture& f) {
         ClickFolderItem(f.wizard, f.Root());
         FakeLauncher none;
         EXPECT_EQ(ActivateListRow(f.wizard, f.RowOf("Letters"), none), RowAction::Folder);
         EXPECT_TRUE(none.opened.empty());
     },
     "Folder"},
    {"RightArrowExpansion",
     [](BrowseFixture& f) {
         f.Key(BrowseKey::Right);
         ExpandFolderItem(f.wizard, f.Item("Letters"), true);
     },
     "FOLDER"},
};

class BrowseOpening : public ::testing::TestWithParam<OpenCase> {};

// However the folder is opened, the list, the current-folder field, the open
// image and the row types follow it.
TEST_P(BrowseOpening, ListsTheFolderWithItsRowTypes) {
    const OpenCase& c = GetParam();
    BrowseFixture f;
    const TreeItem letters = f.Item("Letters");
    c.open(f);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Letters");
    EXPECT_EQ(f.wizard.view.OpenFolderItem, letters);
    EXPECT_EQ(f.window().ItemImage(TreeId::Folder, letters), 7);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{std::string("Old:") + c.subfolderType, "first.txt:Text file"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, BrowseOpening, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrowsePage, TheRootsLabelListsTheRootAndChangesNoImage) {
    BrowseFixture f;
    ClickFolderItem(f.wizard, f.Item("Old"));
    std::vector<int> before;
    for (const char* n : {"Root", "Letters", "Old", "Pictures", "Gone", "Lost"})
        before.push_back(f.window().ItemImage(TreeId::Folder, f.Item(n)));
    ClickFolderItem(f.wizard, f.Root());
    std::vector<int> after;
    for (const char* n : {"Root", "Letters", "Old", "Pictures", "Gone", "Lost"})
        after.push_back(f.window().ItemImage(TreeId::Folder, f.Item(n)));
    EXPECT_EQ(before, after);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "");
    const std::vector<std::string> rows = f.Rows();
    for (const char* row : {"Letters:FOLDER", "Pictures:FOLDER", "Gone:Deleted FOLDER", "top.txt:Text file"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row << " in " << ::testing::PrintToString(rows);
}

TEST(BrowsePage, TheDeletedMarkSpreadsDownAsFoldersAreOpened) {
    BrowseFixture f;
    FolderNode* letters = f.session().fat.FolderList.FindByItem(f.Item("Letters"));
    FolderNode* old = f.session().fat.FolderList.FindByItem(f.Item("Old"));
    ASSERT_TRUE(letters && old);
    ASSERT_FALSE(old->deleted);
    letters->deleted = true;  // as a folder found deleted is
    OpenFolder(f.wizard, f.Item("Letters"));
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"Old:Deleted Folder", "first.txt:Deleted Text file"}));
    EXPECT_TRUE(old->deleted) << "the mark stays on the subfolder's node";
    OpenFolder(f.wizard, f.Item("Old"));
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"older.txt:Deleted Text file"}));
}

TEST(BrowsePage, LostListsItsSubfoldersAndNoFiles) {
    BrowseFixture f;
    const TreeItem lost = f.Item("Lost");
    ASSERT_NE(lost, kNoItem);
    // A folder whose parent was lost hangs there.
    f.session().fat.FolderList.FindByItem(f.Item("Letters"))->parent = LostFolderId;
    ClickFolderItem(f.wizard, lost);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"Letters:FOLDER"}));
    OpenFolder(f.wizard, lost);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"Letters:Folder"}));
}

TEST(BrowsePage, ExpansionListsByTheFlagsAndCollapsingClosesTheImage) {
    BrowseFixture f;
    const TreeItem letters = f.Item("Letters"), pictures = f.Item("Pictures");
    // After a click, a mouse expansion lists the folder and leaves the selection.
    ClickFolderItem(f.wizard, f.Item("Gone"));
    ExpandFolderItem(f.wizard, letters, true);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Letters");
    EXPECT_EQ(f.RowOf("first.txt"), 1);
    EXPECT_EQ(f.window().SelectedItem(TreeId::Folder), f.Item("Gone"));
    // The deleted folder, no longer open, shows the deleted picture again.
    EXPECT_EQ(f.window().ItemImage(TreeId::Folder, f.Item("Gone")), 4);
    // Collapsing the open folder gives it the closed image.
    ExpandFolderItem(f.wizard, letters, false);
    EXPECT_EQ(f.window().ItemImage(TreeId::Folder, letters), 3);
    // The Left arrow stops listing on expansion; the Right arrow lists and selects.
    f.Key(BrowseKey::Left);
    ExpandFolderItem(f.wizard, pictures, true);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Letters");
    f.Key(BrowseKey::Right);
    ExpandFolderItem(f.wizard, pictures, true);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Pictures");
    EXPECT_EQ(f.window().SelectedItem(TreeId::Folder), pictures);
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"photo.bin:File"}));
    EXPECT_FALSE(f.wizard.view.ListNextExpansion) << "only the next expansion lists";
}

struct KeyCase {
    const char* name;
    std::int32_t step;
    BrowseKey key;
    int treeHasFocus;
    KeyFocus focus;
    bool dialogNavigation;
    int treeHasFocusAfter;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    {"TabFromTheTree", kStepBrowse, BrowseKey::Tab, 1, KeyFocus::List, false, 0},
    {"TabFromTheList", kStepBrowse, BrowseKey::Tab, 0, KeyFocus::FolderTree, false, 1},
    {"TabOnThePartitionPage", kStepPartition, BrowseKey::Tab, 1, KeyFocus::Unchanged, true, 1},
    {"F6OnThePartitionPage", kStepPartition, BrowseKey::F6, 0, KeyFocus::PartitionTree, true, 0},
    {"F6OnTheAnalysisPage", kStepAnalysis, BrowseKey::F6, 0, KeyFocus::FileSystemTree, true, 0},
    {"F6OnTheBrowsePage", kStepBrowse, BrowseKey::F6, 0, KeyFocus::FolderTree, true, 1},
    {"F6OnTheDiskPage", kStepDisk, BrowseKey::F6, 0, KeyFocus::Unchanged, true, 0},
    {"F7", kStepBrowse, BrowseKey::F7, 1, KeyFocus::List, true, 1},
    {"EnterOnTheDiskPage", kStepDisk, BrowseKey::Enter, 1, KeyFocus::Unchanged, false, 1},
};

class BrowseKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BrowseKeys, MoveTheKeyboardAsTheWindowDoes) {
    const KeyCase& c = GetParam();
    TempDir dir;
    JoiningWorkerHost workers;
    TestSession t;
    InventoryStore store{dir / "registry"};
    WizardContext z{t.session, store, workers, {}};
    t.session.state.WizardStep = c.step;
    z.view.TreeHasFocus = c.treeHasFocus;
    const KeyOutcome out = PreTranslateKey(z, c.key, KeyFocus::Other);
    EXPECT_EQ(out.focus, c.focus);
    EXPECT_EQ(out.dialogNavigation, c.dialogNavigation);
    EXPECT_EQ(out.listHotRowZero, c.key == BrowseKey::F7);
    EXPECT_EQ(z.view.TreeHasFocus, c.treeHasFocusAfter);
}

INSTANTIATE_TEST_SUITE_P(Keys, BrowseKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrowsePage, TheListsMenuNeedsASelectedRowAndTheTreesMenuCountsTheTree) {
    BrowseFixture f;
    ClickFolderItem(f.wizard, f.Root());
    f.wizard.view.TreeHasFocus = 1;
    EXPECT_FALSE(ListMenuAllowed(f.wizard));
    EXPECT_EQ(f.wizard.view.TreeHasFocus, 0);
    f.List().SetSelected(f.RowOf("top.txt"), true);
    EXPECT_TRUE(ListMenuAllowed(f.wizard));
    f.session().save.CountSource = kCountFileList;
    EXPECT_TRUE(FolderTreeMenuAllowed(f.wizard));
    EXPECT_EQ(f.session().save.CountSource, kCountFolderTree);
    f.state().WizardStep = kStepAnalysis;
    EXPECT_FALSE(FolderTreeMenuAllowed(f.wizard));
    EXPECT_FALSE(ListMenuAllowed(f.wizard));
}

TEST(BrowsePage, SaveOfTheCheckedFoldersWritesTheirFilesByteForByte) {
    BrowseFixture f;
    // The space bar toggles the selected folder's box, as a click on it does.
    f.window().SelectItem(TreeId::Folder, f.Item("Letters"));
    EXPECT_FALSE(f.Key(BrowseKey::Space).reachesControl);
    EXPECT_EQ(f.window().GetCheckState(TreeId::Folder, f.Item("Old")), kChecked);
    EXPECT_EQ(f.window().GetCheckState(TreeId::Folder, f.Root()), kPartlyChecked);
    ASSERT_TRUE(FolderTreeMenuAllowed(f.wizard));
    const std::string out = f.dir / "saved";
    f.window().QueueDestination(out);
    ASSERT_TRUE(SaveCheckedFolders(f.wizard));
    EXPECT_EQ(f.session().save.CountSource, kCountFolderTree);
    EXPECT_EQ(ReadFileBytes(out + "/Letters/first.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_FALSE(fs::exists(out + "/Pictures")) << "an unchecked folder is not saved";
}

// Root ticked itself: every folder and the root's own files; the fixed
// root of FAT16 has no cluster of its own.
TEST(BrowsePage, ATickedRootSavesItsOwnFilesToo) {
    BrowseFixture f;
    ToggleCheck(f.window(), TreeId::Folder, f.Root());
    ASSERT_EQ(f.window().GetCheckState(TreeId::Folder, f.Root()), kChecked);
    const std::string out = f.dir / "saved";
    f.window().QueueDestination(out);
    ASSERT_TRUE(SaveCheckedFolders(f.wizard));
    EXPECT_EQ(ReadFileBytes(out + "/top.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_EQ(ReadFileBytes(out + "/Pictures/photo.bin"), ReadFileBytes(f.dir / "b.bin"));
}

// SAVE takes the list's chosen rows; with none, the folders ticked in the
// tree; with neither, it says there is nothing to save and asks for no folder.
TEST(BrowsePage, SaveTakesTheTickedFoldersWhenNoRowIsChosen) {
    BrowseFixture f;
    ClickFolderItem(f.wizard, f.Root());
    ASSERT_GT(f.List().RowCount(), 0);
    for (int r = 0; r < f.List().RowCount(); ++r) ASSERT_FALSE(f.List().IsSelected(r));
    EXPECT_FALSE(SaveFromList(f.wizard));
    ASSERT_EQ(f.window().Messages().size(), 1u);
    EXPECT_EQ(f.window().Messages()[0].text,
              "There is nothing to save: select files or folders in the list, or tick folders in the tree, and press "
              "SAVE again.");
    EXPECT_TRUE(f.window().Summaries().empty());

    ToggleCheck(f.window(), TreeId::Folder, f.Item("Pictures"));
    const std::string out = f.dir / "saved";
    f.window().QueueDestination(out);
    ASSERT_TRUE(SaveFromList(f.wizard));
    EXPECT_EQ(f.session().save.CountSource, kCountFolderTree);
    EXPECT_EQ(ReadFileBytes(out + "/Pictures/photo.bin"), ReadFileBytes(f.dir / "b.bin"));
    EXPECT_FALSE(fs::exists(out + "/Letters")) << "only the ticked folder";
    // The run ends with its summary: what was written, where.
    const std::vector<RunSummary> summaries = f.window().Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].kind, RunSummary::Kind::Save);
    EXPECT_FALSE(summaries[0].stopped);
    EXPECT_EQ(summaries[0].folder, out);
    EXPECT_EQ(summaries[0].files, 1u);
    EXPECT_EQ(summaries[0].bytes, 70000u);
    EXPECT_EQ(RunSummaryCounts(summaries[0]).front(), "1 file (68 KB) saved to " + out + ".");
}

TEST(BrowsePage, SaveAllSelectsEveryRow) {
    BrowseFixture f;
    ClickFolderItem(f.wizard, f.Item("Pictures"));
    const std::string out = f.dir / "saved";
    f.window().QueueDestination(out);
    ASSERT_TRUE(SaveAllFromList(f.wizard));
    EXPECT_TRUE(f.List().IsSelected(0));
    EXPECT_EQ(ReadFileBytes(out + "/photo.bin"), ReadFileBytes(f.dir / "b.bin"));
    // Select-all from the analysis page on; the list takes the keyboard when it has rows.
    f.List().SetSelected(0, false);
    f.wizard.view.TreeHasFocus = 1;
    EXPECT_TRUE(SelectAllRows(f.wizard));
    EXPECT_TRUE(f.List().IsSelected(0));
    EXPECT_EQ(f.wizard.view.TreeHasFocus, 0);
}

// Open puts each copy in a folder of its own inside a private folder (0700)
// in the temporary folder, hands its path over, and the private folder goes
// when the session does.
TEST(BrowsePage, OpenExtractsIntoAPrivateFolderRemovedAtTheEnd) {
    std::string privateFolder;
    TempDir keep;
    {
        BrowseFixture f;
        f.state().TempFolder = keep.path();
        ClickFolderItem(f.wizard, f.Root());
        FakeLauncher launcher;
        launcher.answer = 3;  // no program for the type: the choice is offered
        ASSERT_EQ(ActivateListRow(f.wizard, f.RowOf("top.txt"), launcher), RowAction::File);
        ASSERT_EQ(launcher.opened.size(), 1u);
        const fs::path first = launcher.opened[0];
        EXPECT_EQ(first.filename(), "top.txt");
        privateFolder = f.session().openCopies.Path();
        ASSERT_FALSE(privateFolder.empty());
        EXPECT_EQ(fs::path(privateFolder).parent_path(), fs::path(keep.path()));
        EXPECT_EQ(first.parent_path().parent_path(), fs::path(privateFolder));
        EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(launcher.chosen, launcher.opened);
        EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(f.dir / "a.txt"));

        // Another file of the same name (here the same one, renamed in the
        // list) never replaces the first copy; a recovered name cannot lead
        // the copy out of its folder.
        const int row = f.RowOf("top.txt");
        WriteFileBytes(first.string(), {'k', 'e', 'p', 't'});
        f.List().SetCell(row, 0, "../../top.txt");
        launcher.answer = 0;
        ASSERT_EQ(ActivateListRow(f.wizard, row, launcher), RowAction::File);
        ASSERT_EQ(launcher.opened.size(), 2u);
        const fs::path second = launcher.opened[1];
        EXPECT_NE(second.parent_path(), first.parent_path());
        EXPECT_EQ(second.parent_path().parent_path(), fs::path(privateFolder));
        EXPECT_EQ(ReadFileBytes(first), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
        EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(f.dir / "a.txt"));
        EXPECT_FALSE(fs::exists(fs::path(privateFolder).parent_path() / "top.txt"));
        EXPECT_FALSE(fs::exists(f.dir / "top.txt"));
    }
    EXPECT_FALSE(fs::exists(privateFolder));
}

// On the partition page the arrow keys show the partition they move to, as a
// click does; onto the disk's item they are the tree's own.
// ---- the search over the whole scan ---------------------------------------------

// A card of each file system, scanned to the browse page.
struct SearchCase {
    const char* name;
    std::function<std::string(WizardFixture&)> image;
    int mode = ctl::kStandardSearch;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

const SearchCase kSearchCases[] = {
    {"Fat16", [](WizardFixture& f) { return MakeWizardFatDisk(f.dir); }},
    {"Exfat",
     [](WizardFixture& f) {
         const std::string image = f.dir / "card.img";
         fs::copy_file(ImageSet("exfat-tree", f.dir) + "/tree.img", image);
         return image;
     }},
    {"NtfsDeletedFolder",
     [](WizardFixture& f) {
         // The forensics sample's shape on a disk with a partition table.
         const std::string image = f.dir / "ntfs.img";
         constexpr std::uint32_t kStart = 2048;
         CreateSparseFile(image, (std::uint64_t(kStart) * 2 + NtfsDeletedDisk::kSectors) * 512);
         CopyInto(image, std::uint64_t(kStart) * 512, ImageSet("ntfs-deleted", f.dir) + "/deleted.img");
         WriteMbr(image, {{0x07, kStart, NtfsDeletedDisk::kSectors}});
         return image;
     }},
};

struct SearchFixture : WizardFixture {
    explicit SearchFixture(const SearchCase& c) {
        Open(c.image(*this));
        Scan(c.mode);
        if (c.mode == ctl::kProfessionalSearch) Browse();
        EXPECT_EQ(state().WizardStep, kStepBrowse);
    }
    RecordTable& List() { return session().tables.ResultList; }
    // "/folder/name" of each row, " (deleted)" after a deleted one; folders end in '/'.
    std::vector<std::string> Found() {
        std::vector<std::string> out;
        for (int r = 0; r < List().RowCount(); ++r) {
            const FileRow row = FileRow::Read(List(), r);
            std::string path = row.folder == "/" ? "/" + row.name : row.folder + "/" + row.name;
            if (row.IsFolder()) path += '/';
            out.push_back(path + (row.IsDeleted() ? " (deleted)" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The same of every folder the user can open, each listed as the browse page lists it.
    std::vector<std::string> Browsed(bool folders) {
        std::vector<std::string> out;
        const TreeItem root = window().FirstChild(TreeId::Folder, kNoItem);
        std::vector<TreeItem> stack{root};
        while (!stack.empty()) {
            const TreeItem item = stack.back();
            stack.pop_back();
            ExpandFolderNode(session(), item);  // as the user's expansion names the children
            OpenFolder(wizard, item);
            const std::string path = item == root ? "" : "/" + GetItemPath(window(), TreeId::Folder, item);
            for (int r = 0; r < List().RowCount(); ++r) {
                const FileRow row = FileRow::Read(List(), r);
                if (row.IsFolder() != folders) continue;
                out.push_back(path + "/" + row.name + (folders ? "/" : "") + (row.IsDeleted() ? " (deleted)" : ""));
            }
            for (TreeItem c = window().FirstChild(TreeId::Folder, item); c != kNoItem;
                 c = window().NextSibling(TreeId::Folder, c))
                if (session().fat.FolderList.FindByItem(c)) stack.push_back(c);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Files(const std::vector<std::string>& rows) {
        std::vector<std::string> out;
        for (const std::string& r : rows)
            if (r.find("/ (deleted)") == std::string::npos && r.back() != '/') out.push_back(r);
        return out;
    }
};

FileFilter EveryState() {
    FileFilter filter;
    for (StateFilter s : {StateFilter::Whole, StateFilter::Partly, StateFilter::Overwritten, StateFilter::Unknown,
                          StateFilter::Live})
        filter.AddState(s);
    return filter;
}

class ScanSearch : public ::testing::TestWithParam<SearchCase> {};

// The search finds every file and folder the browse page shows, at the same
// paths; its rows save as the ticked root saves them, byte for byte, each in
// its folder; opening a folder ends the search.
TEST_P(ScanSearch, FindsWhatTheFoldersListAndSavesItWhereItLies) {
    SearchFixture f(GetParam());
    const std::vector<std::string> files = f.Browsed(false), folders = f.Browsed(true);
    ASSERT_GT(files.size(), 3u);

    SearchWholeScan(f.wizard, EveryState(), "every file");
    EXPECT_TRUE(f.wizard.search.shown);
    EXPECT_EQ(f.Found(), files);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Whole scan, every file: " + std::to_string(files.size()) + " files");

    FileFilter byName;
    byName.names = {"*"};
    SearchWholeScan(f.wizard, byName, "\"*\"");
    std::vector<std::string> both = files;
    both.insert(both.end(), folders.begin(), folders.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(f.Found(), both) << "a name alone finds the folders too";

    SearchWholeScan(f.wizard, EveryState(), "every file");
    const std::string fromSearch = f.dir / "from-search", fromTree = f.dir / "from-tree";
    f.window().QueueDestination(fromSearch);
    ASSERT_TRUE(SaveAllFromList(f.wizard));
    ClickFolderItem(f.wizard, f.window().FirstChild(TreeId::Folder, kNoItem));
    EXPECT_FALSE(f.wizard.search.shown) << "opening a folder ends the search";
    ToggleCheck(f.window(), TreeId::Folder, f.window().FirstChild(TreeId::Folder, kNoItem));
    f.window().QueueDestination(fromTree);
    ASSERT_TRUE(SaveCheckedFolders(f.wizard));
    const auto saved = FilesUnder(fromSearch);
    EXPECT_GT(saved.size(), 3u);
    EXPECT_EQ(saved, FilesUnder(fromTree));
}

INSTANTIATE_TEST_SUITE_P(Cards, ScanSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Patterns, states and types narrow it; a stop ends it where it is and says
// so; an inactive filter shows the open folder again.
TEST(ScanSearchFat, NarrowsByNameStateAndTypeAndStops) {
    SearchFixture f(kSearchCases[0]);
    FileFilter txt;
    txt.names = {"*.txt"};
    SearchWholeScan(f.wizard, txt, "\"*.txt\"");
    EXPECT_EQ(f.Found(), (std::vector<std::string>{"/Gone/_ost.txt (deleted)", "/Letters/Old/older.txt",
                                                   "/Letters/first.txt", "/top.txt"}));
    FileFilter folders;
    folders.names = {"l*"};
    SearchWholeScan(f.wizard, folders, "\"l*\"");
    EXPECT_EQ(f.Found(), (std::vector<std::string>{"/Letters/", "/Lost/"}));
    FileFilter deletedWhole;
    deletedWhole.AddState(StateFilter::Whole);
    SearchWholeScan(f.wizard, deletedWhole, "whole");
    EXPECT_EQ(f.Found(), std::vector<std::string>{"/Gone/_ost.txt (deleted)"});
    FileFilter pictures;
    ASSERT_TRUE(pictures.AddType("bin"));
    SearchWholeScan(f.wizard, pictures, "bin");
    EXPECT_EQ(f.Found(), std::vector<std::string>{"/Pictures/photo.bin"});

    int asked = 0;
    RecordTable into(FileRow::Columns());
    const FindReport cut = FindInScan(f.session(), EveryState(), into, [&] { return ++asked > 2; });
    EXPECT_TRUE(cut.stopped);
    EXPECT_LT(cut.files, 5);

    ClickFolderItem(f.wizard, f.Find(TreeId::Folder, "Letters"));
    SearchWholeScan(f.wizard, txt, "\"*.txt\"");
    SearchWholeScan(f.wizard, FileFilter{}, "");
    EXPECT_FALSE(f.wizard.search.shown);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Letters");
    const std::vector<std::string> letters = f.Found();
    EXPECT_NE(std::find(letters.begin(), letters.end(), "/first.txt"), letters.end());
}

TEST(BrowseKeysOnThePartitionPage, UpAndDownShowThePartitionMovedTo) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    const TreeItem disk = f.window().FirstChild(TreeId::Partition, kNoItem);
    const TreeItem part = f.window().FirstChild(TreeId::Partition, disk);
    f.window().SelectItem(TreeId::Partition, disk);
    f.session().tables.ResultList.Clear();
    f.window().SetText(ctl::kStartSector, "");
    KeyOutcome out = PreTranslateKey(f.wizard, BrowseKey::Down, KeyFocus::PartitionTree, part);
    EXPECT_FALSE(out.reachesControl);
    EXPECT_EQ(f.window().Selected(TreeId::Partition), part);
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "2048");
    EXPECT_GT(f.session().tables.ResultList.RowCount(), 0);
    out = PreTranslateKey(f.wizard, BrowseKey::Up, KeyFocus::PartitionTree, disk);
    EXPECT_TRUE(out.reachesControl);
    EXPECT_EQ(f.window().Selected(TreeId::Partition), part);
    // Enter on the selected item acts as a click on it.
    f.window().SetText(ctl::kStartSector, "");
    out = PreTranslateKey(f.wizard, BrowseKey::Enter, KeyFocus::PartitionTree);
    EXPECT_FALSE(out.reachesControl);
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "2048");
}

}  // namespace
}  // namespace salvora::testing
