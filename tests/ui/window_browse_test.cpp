// The browse page of the real window driven through its widgets: the check
// boxes, a click against Enter, the keys, the context menus, Save from the
// tree and Open; and the whole road walked with the keyboard alone.
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolButton>
#include <QStyleOptionViewItem>
#include <filesystem>

#include "save/open_file.h"
#include "tests/ui/window_fixture.h"
#include "tests/wizard/wizard_fixture.h"
#include "ui/window/browse_view.h"
#include "ui/window/file_filter_bar.h"
#include "ui/window/file_list_proxy.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop: nothing is started, each path handed over is only written down. Both
// calls return 0 whatever the path, so a failing launch is not covered by these tests.
class FakeLauncher : public DesktopLauncher {
public:
    int Open(const std::string& path) override {
        opened.push_back(path);
        return 0;
    }
    int ChooseApplication(const std::string& path) override {
        chosen.push_back(path);
        return 0;
    }
    // Paths in call order, one entry a call with repeats kept, so a size of 1 also proves that the
    // file was opened once and not twice.
    std::vector<std::string> opened, chosen;
};

// Drives the browse page the way a user does: items are looked up by their text, then real mouse
// and key events go to the view that shows them. ToBrowsePage must come before the launcher's
// lists are read, as it is what hands the launcher to the window. An ASSERT inside these helpers
// leaves only the helper, so the test itself runs on after it.
struct BrowseWindow : WindowFixture {
    FakeLauncher launcher;

    // "Save" of the open menu, answered with out; the checked Letters folder
    // must come out byte for byte.
    void SaveByTheOpenMenu(const std::string& out) {
        // The answer is armed before the menu item is triggered, because the dialog it is meant
        // for comes up during the trigger. The flag is read right after, so the dialog must have
        // been answered by the time Trigger returns.
        auto answered = AnswerFileSaving(out);
        Trigger(QStringLiteral("Save"));
        ASSERT_TRUE(*answered);
        const std::string summary = Summary();
        // The files are read only once the window is idle and both the saving and the wait dialog
        // are gone; earlier they could be half written.
        ASSERT_TRUE(WaitUntil([&] { return Idle() && !window.OpenSavingDialog() && !window.OpenWaitDialog(); }));
        EXPECT_NE(summary.find("saved whole"), std::string::npos) << summary;
        // Both files of the image are compared with the same source, a.txt, one directly in
        // Letters and one a level below it, so the save has to go down into subfolders.
        EXPECT_EQ(ReadFileBytes(out + "/Letters/first.txt"), ReadFileBytes(dir / "a.txt"));
        EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(dir / "a.txt"));
    }

    // A standard search of the generated FAT disk, to the browse page.
    void ToBrowsePage() {
        Open(MakeWizardFatDisk(dir));
        window.Browse().SetLauncher(&launcher);
        ClickDisk(0);
        Click(ctl::kStandardSearch);
        // The first Next leads to the partition page and the second starts the search, which runs
        // on after the click; hence the wait for idle before the step is checked.
        Click(ctl::kNext);
        Click(ctl::kNext);
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
        window.SyncViews();
        ASSERT_EQ(state().WizardStep, kStepBrowse);
    }
    QTreeView* Tree() { return window.TreeView(TreeId::Folder); }
    QTreeView* List() { return window.ListView(ctl::kResultList); }
    // Looks an item up by its text and brings its row into view, since visualRect gives an empty
    // rectangle for a row that is not laid out. The result is a plain QModelIndex: use it before
    // the model changes its rows, or ask again.
    QModelIndex Index(const std::string& text) {
        window.SyncViews();
        const QModelIndex index = window.Model(TreeId::Folder)->IndexOf(Find(TreeId::Folder, text));
        EXPECT_TRUE(index.isValid()) << text;
        Tree()->scrollTo(index);
        return index;
    }
    // What the view is told of an item's box (a scroll would expand its parents).
    Qt::CheckState Check(const std::string& text) {
        window.SyncViews();
        const QModelIndex index = window.Model(TreeId::Folder)->IndexOf(Find(TreeId::Folder, text));
        // An invalid index has no data and reads as 0, which is Qt::Unchecked.
        return static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    }
    // Presses the check box the view draws for the item.
    void ClickCheckBox(const std::string& text) {
        const QModelIndex index = Index(text);
        // Rebuilds the option a delegate would hand to the style, so that the style itself says
        // where the box lies. initFrom sets rect to the whole tree, so the row's rectangle has to
        // be put in after it.
        QStyleOptionViewItem option;
        option.initFrom(Tree());
        option.rect = Tree()->visualRect(index);
        // The style leaves room for a box only when HasCheckIndicator is set; the other two flags
        // and the icon size let it lay out the row with its icon and text.
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                          QStyleOptionViewItem::HasDecoration;
        option.decorationSize = QSize(16, 16);
        const QRect box = Tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Tree());
        // The click goes to the viewport because visualRect, and so the box worked out from it, is
        // in viewport coordinates.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        Settle();
    }
    // The row of the list whose name is `name`; -1 when none.
    int Row(const std::string& name) {
        // Rows are those of the model the view shows, after sorting and filtering. A row number is
        // therefore good only until the list is sorted, filtered or given another folder, and
        // callers ask anew each time.
        window.SyncViews();
        for (int r = 0; r < List()->model()->rowCount(); ++r)
            if (List()->model()->index(r, 0).data().toString().toStdString() == name) return r;
        return -1;
    }
    std::string TypeOf(const std::string& name) {
        const int r = Row(name);
        // Column 1 holds the type. A missing name gives "(none)", so a failed comparison shows
        // that the row was absent and not that its type was wrong.
        return r < 0 ? "(none)" : List()->model()->index(r, 1).data().toString().toStdString();
    }
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(to, key, mods);
        Settle();
    }
    void ContextMenu(QTreeView* view, const QPoint& pos) {
        // The event needs the point twice, in viewport and in screen coordinates. sendEvent
        // returns once the handler is done, and callers ask for the open menu straight away, so
        // the handler must leave it open without waiting for a choice.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
    }
    // Texts in menu order without the separators. With no menu open the list is empty.
    QStringList MenuTexts() {
        QStringList out;
        if (QMenu* menu = window.Browse().OpenMenu())
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) out << a->text();
        return out;
    }
    void Trigger(const QString& text) {
        QMenu* menu = window.Browse().OpenMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                // The popup is closed before the action runs, as it would be after a user's
                // choice; an open popup would take the mouse and keyboard input meant for a dialog
                // the action brings up.
                menu->close();
                a->trigger();
                Settle();
                return;
            }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
};

TEST(WindowBrowse, CheckBoxesPassDownAndUpTheTree) {
    BrowseWindow f;
    f.ToBrowsePage();
    ASSERT_EQ(f.Check("Letters"), Qt::Unchecked);
    f.ClickCheckBox("Letters");
    EXPECT_EQ(f.Check("Letters"), Qt::Checked);
    EXPECT_EQ(f.Check("Old"), Qt::Checked);
    // Only one branch below Root is checked, so Root shows the half state.
    EXPECT_EQ(f.Check("Root"), Qt::PartiallyChecked);
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "") << "a check box is no click on the label";
    f.ClickCheckBox("Old");
    EXPECT_EQ(f.Check("Old"), Qt::Unchecked);
    // Clearing the subfolder takes Letters from Checked straight to Unchecked, not to the half
    // state, and Root follows as nothing below it is checked any more.
    EXPECT_EQ(f.Check("Letters"), Qt::Unchecked);
    EXPECT_EQ(f.Check("Root"), Qt::Unchecked);
}

TEST(WindowBrowse, AClickTypesSubfoldersFOLDERAndEnterFolder) {
    BrowseWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Letters");
    f.window.SyncViews();
    // The same subfolder in the same list reads FOLDER after a mouse click and Folder after Enter:
    // the type text depends on how the parent was opened. Both spellings are fixed here.
    EXPECT_EQ(f.TypeOf("Old"), "FOLDER");
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters");
    f.Key(f.Tree(), Qt::Key_Return);
    EXPECT_EQ(f.TypeOf("Old"), "Folder");
    // Enter on a folder row of the list opens it; on a file row the file.
    f.Key(f.Tree(), Qt::Key_Tab);
    ASSERT_EQ(f.window.focusWidget(), f.List());
    f.List()->setCurrentIndex(f.List()->model()->index(f.Row("Old"), 0));
    f.Key(f.List(), Qt::Key_Return);
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters/Old");
    // The list now holds another folder, so the row is looked up again.
    f.List()->setCurrentIndex(f.List()->model()->index(f.Row("older.txt"), 0));
    f.Key(f.List(), Qt::Key_Return);
    ASSERT_EQ(f.launcher.opened.size(), 1u);
    // The path is checked by its last part and by the file's bytes; the directory it lies in is
    // left open.
    EXPECT_EQ(fs::path(f.launcher.opened[0]).filename(), "older.txt");
    EXPECT_EQ(ReadFileBytes(f.launcher.opened[0]), ReadFileBytes(f.dir / "a.txt"));
}

TEST(WindowBrowse, TabTogglesTreeAndListOnTheBrowsePageOnly) {
    BrowseWindow f;
    // Goes the same way as ToBrowsePage but stops after one Next, on the partition page, where Tab
    // must keep its usual meaning.
    f.Open(MakeWizardFatDisk(f.dir));
    f.ClickDisk(0);
    f.Click(ctl::kStandardSearch);
    f.Click(ctl::kNext);
    QTreeView* partitions = f.window.TreeView(TreeId::Partition);
    partitions->setFocus();
    f.Key(partitions, Qt::Key_Tab);
    EXPECT_NE(f.window.focusWidget(), partitions) << "Tab moves on as in any dialog";
    EXPECT_NE(f.window.focusWidget(), f.List());

    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    f.Tree()->setFocus();
    f.Key(f.Tree(), Qt::Key_Tab);
    EXPECT_EQ(f.window.focusWidget(), f.List());
    // The wizard keeps its own note of which side has the keyboard; it has to change together with
    // the real focus, 0 for the list and 1 for the tree.
    EXPECT_EQ(f.window.Wizard().view.TreeHasFocus, 0);
    f.Key(f.List(), Qt::Key_Tab);
    EXPECT_EQ(f.window.focusWidget(), f.Tree());
    EXPECT_EQ(f.window.Wizard().view.TreeHasFocus, 1);
    // F7 hands the list the keyboard with row 0 current; F6 the tree.
    f.ClickItem(TreeId::Folder, "Root");
    f.Key(f.Tree(), Qt::Key_F7);
    EXPECT_EQ(f.window.focusWidget(), f.List());
    EXPECT_EQ(f.List()->currentIndex().row(), 0);
    f.Key(f.List(), Qt::Key_F6);
    EXPECT_EQ(f.window.focusWidget(), f.Tree());
}

TEST(WindowBrowse, TheRightArrowExpandsListsAndSelects) {
    BrowseWindow f;
    f.ToBrowsePage();
    // Another folder is opened first, so that the end of the test can tell that opening Letters
    // also closed Gone.
    f.ClickItem(TreeId::Folder, "Gone");
    const QModelIndex letters = f.Index("Letters");
    f.Tree()->setCurrentIndex(letters);
    // Expanded up front because Left collapses only an expanded item; on a collapsed one QTreeView
    // moves to the parent instead.
    f.Tree()->expand(letters);
    f.window.SyncViews();
    f.Key(f.Tree(), Qt::Key_Left);
    EXPECT_FALSE(f.Tree()->isExpanded(letters));
    // Letters has image 3 while collapsed and not the open folder, and 7 after the Right key below
    // has both expanded and opened it.
    EXPECT_EQ(f.window.ItemImage(TreeId::Folder, f.Find(TreeId::Folder, "Letters")), 3);
    f.Key(f.Tree(), Qt::Key_Right);
    EXPECT_TRUE(f.Tree()->isExpanded(letters));
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters");
    // A file of Letters in the list proves that the one key press filled it too; no Enter was
    // sent.
    EXPECT_EQ(f.TypeOf("first.txt"), "Text file");
    EXPECT_EQ(f.window.Selected(TreeId::Folder), f.Find(TreeId::Folder, "Letters"));
    EXPECT_EQ(f.window.ItemImage(TreeId::Folder, f.Find(TreeId::Folder, "Letters")), 7);
    EXPECT_EQ(f.window.ItemImage(TreeId::Folder, f.Find(TreeId::Folder, "Gone")), 4) << "deleted, and no longer open";
}

TEST(WindowBrowse, TheListsMenuNeedsASelectedRow) {
    BrowseWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Root");
    f.window.SyncViews();
    f.List()->clearSelection();
    f.ContextMenu(f.List(), QPoint(5, 5));
    EXPECT_EQ(f.window.Browse().OpenMenu(), nullptr) << "no row selected, no menu";
    f.List()->setCurrentIndex(f.List()->model()->index(f.Row("top.txt"), 0));
    // The same point as before, so the selection alone makes the difference between no menu and
    // this one.
    f.ContextMenu(f.List(), QPoint(5, 5));
    EXPECT_EQ(f.MenuTexts(), (QStringList{"Open", "Save", "Save All"}));
    f.Trigger(QStringLiteral("Open"));
    ASSERT_EQ(f.launcher.opened.size(), 1u);
    EXPECT_EQ(fs::path(f.launcher.opened[0]).filename(), "top.txt");
}

TEST(WindowBrowse, SaveFromTheTreesMenuWritesTheCheckedFoldersByteForByte) {
    BrowseWindow f;
    f.ToBrowsePage();
    // The keyboard checks the folder: the space bar on the selected item.
    f.Tree()->setFocus();
    f.Tree()->setCurrentIndex(f.Index("Letters"));
    f.Key(f.Tree(), Qt::Key_Space);
    ASSERT_EQ(f.Check("Letters"), Qt::Checked);
    f.ContextMenu(f.Tree(), f.Tree()->visualRect(f.Index("Letters")).center());
    ASSERT_EQ(f.MenuTexts(), QStringList{"Save"});
    // The default action is the one a menu marks as its main choice, drawn bold in most styles.
    EXPECT_EQ(f.window.Browse().OpenMenu()->defaultAction()->text(), QStringLiteral("Save"));
    const std::string out = f.dir / "saved";
    f.SaveByTheOpenMenu(out);
    // Pictures was never checked, so it must not even be there as an empty folder.
    EXPECT_FALSE(fs::exists(out + "/Pictures"));
}

// ---- find, filter, sort, totals and the way up ---------------------------------

struct FindWindow : BrowseWindow {
    ui::FileFilterBar& Bar() { return *window.FilterBar(); }
    // Types the text key by key and ends with Enter. The box is cleared first, or the new text
    // would be added to the last search.
    void Search(const QString& text) {
        QLineEdit* box = Bar().SearchBox();
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, text);
        Key(box, Qt::Key_Return);
    }
    // Sorted by byte value so that tests need not know the list's own order: capitals come before
    // small letters, and "_ost.txt" comes before "first.txt". A test about order has to read the
    // rows itself.
    std::vector<std::string> Names() {
        window.SyncViews();
        std::vector<std::string> out;
        for (int r = 0; r < List()->model()->rowCount(); ++r)
            out.push_back(List()->model()->index(r, 0).data().toString().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Totals() {
        // Updated by hand first, so the text belongs to the list as it is now.
        window.Totals()->Update();
        return window.TotalsLine()->text().toStdString();
    }
    std::string TreeCurrent() {
        // The view's index is turned into the source model's by SourceIndex before ItemOf sees it.
        // With no current item the result is an empty string.
        const TreeItem item = window.Model(TreeId::Folder)->ItemOf(ui::SourceIndex(Tree()->currentIndex()));
        return item == kNoItem ? "" : window.GetItemText(TreeId::Folder, item);
    }
};

TEST(WindowFind, TheSearchBoxAndFiltersNarrowTheOpenFolderAndEscapeClears) {
    FindWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Root");
    ASSERT_TRUE(f.Bar().isVisible()) << "the browse page shows its find bar";
    const auto all = f.Names();
    ASSERT_EQ(all, (std::vector<std::string>{"Gone", "Letters", "Lost", "Pictures", "top.txt"}));
    // Gone, Letters, Lost and Pictures make the 4 folders, top.txt the 1 file.
    EXPECT_NE(f.Totals().find("4 folders, 1 file"), std::string::npos) << f.Totals();

    f.Search(QStringLiteral("top"));  // a bare word: names that hold it
    EXPECT_EQ(f.Names(), std::vector<std::string>{"top.txt"});
    EXPECT_NE(f.Totals().find("shown: 1 file"), std::string::npos) << f.Totals();
    // With a star the pattern is held against the whole name, and folders are matched as well as
    // files: of the five rows only Letters and Lost begin with L.
    f.Search(QStringLiteral("L*"));
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"Letters", "Lost"}));
    f.Key(f.Bar().SearchBox(), Qt::Key_Escape);
    EXPECT_TRUE(f.Bar().SearchBox()->text().isEmpty());
    EXPECT_EQ(f.Names(), all);
    EXPECT_EQ(f.state().WizardStep, kStepBrowse) << "Escape in a filled search box only clears it";

    // The box takes effect at once, without Enter. Gone is a folder and stays listed under this
    // filter.
    f.Bar().DeletedOnlyBox()->setChecked(true);
    EXPECT_EQ(f.Names(), std::vector<std::string>{"Gone"});
    f.Bar().DeletedOnlyBox()->setChecked(false);
    // The root's one file is top.txt, which is no picture, and the type filter drops the folders,
    // so nothing is left.
    f.Bar().TypeBox()->setCurrentIndex(f.Bar().TypeBox()->findText("Pictures"));
    EXPECT_TRUE(f.Names().empty()) << "folders go once a filter other than the name is on";
    f.Bar().Clear();
    EXPECT_EQ(f.Names(), all);

    // Ctrl+F reaches the box from the list.
    f.List()->setFocus();
    f.Key(f.List(), Qt::Key_F, Qt::ControlModifier);
    // QApplication's focus widget is asked here, which also needs the window to be active; the
    // window's own focusWidget would only tell which child it remembers.
    EXPECT_EQ(QApplication::focusWidget(), f.Bar().SearchBox());
}

TEST(WindowFind, AHeaderClickSortsWithItsArrowAndAThirdGivesTheDisksOrder) {
    FindWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Root");
    QHeaderView* header = f.List()->header();
    const int size = 2;
    ASSERT_EQ(f.List()->model()->headerData(size, Qt::Horizontal).toString(), QStringLiteral("Size"));
    // Names in the order shown, unlike Names(), which sorts them and would hide what this test is
    // about.
    auto names = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < f.List()->model()->rowCount(); ++r)
            out.push_back(f.List()->model()->index(r, 0).data().toString().toStdString());
        return out;
    };
    const auto disk = names();
    auto click = [&] {
        // A few pixels inside the section, as a press on its edge would take hold of the divider
        // and resize the column. sectionViewportPosition allows for a header that is scrolled
        // sideways.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(size) + 5, header->height() / 2));
    };
    // Three clicks go through ascending, descending and unsorted. top.txt is the only row with a
    // size, so it comes last, then first, then back where it was.
    click();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), size);
    EXPECT_EQ(names().back(), "top.txt") << "folders have no size and sort first";
    click();
    EXPECT_EQ(names().front(), "top.txt");
    click();
    EXPECT_EQ(names(), disk);
}

TEST(WindowFind, TheTreeFollowsTheListUpAndDownAndATickMovesNothing) {
    FindWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Letters");
    // A double-click on a folder row opens it, and the tree shows it.
    const QPoint old = f.List()->visualRect(f.List()->model()->index(f.Row("Old"), 0)).center();
    // The view takes a double-click as one only on the row it last saw pressed, so a plain click
    // at the same point goes first.
    QTest::mouseClick(f.List()->viewport(), Qt::LeftButton, Qt::NoModifier, old);
    QTest::mouseDClick(f.List()->viewport(), Qt::LeftButton, Qt::NoModifier, old);
    f.Settle();
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters/Old");
    EXPECT_EQ(f.TreeCurrent(), "Old");
    EXPECT_EQ(f.Names(), std::vector<std::string>{"older.txt"});

    ASSERT_TRUE(f.window.UpButton()->isVisible());
    ClickButton(f.window.UpButton());
    f.Settle();
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters");
    EXPECT_EQ(f.TreeCurrent(), "Letters");
    // The keyboard's way up, from the list.
    f.List()->setFocus();
    f.Key(f.List(), Qt::Key_Up, Qt::AltModifier);
    // The root's own path is the empty string, so the tree's current item is checked as well to
    // tell it from no folder at all.
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "");
    EXPECT_EQ(f.TreeCurrent(), "Root");

    f.ClickItem(TreeId::Folder, "Letters");
    const auto listed = f.Names();
    // Ticking a folder other than the open one must change its box and nothing else: path, tree
    // position and list stay as they were.
    f.ClickCheckBox("Pictures");
    EXPECT_EQ(f.Check("Pictures"), Qt::Checked);
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters");
    EXPECT_EQ(f.TreeCurrent(), "Letters");
    EXPECT_EQ(f.Names(), listed);
}

TEST(WindowFind, SaveTakesWhatTheFiltersLeaveInsideTickedFoldersToo) {
    FindWindow f;
    f.ToBrowsePage();
    f.ClickCheckBox("Letters");
    f.ClickCheckBox("Pictures");
    f.ClickItem(TreeId::Folder, "Root");
    // The filter is set while Root is open, yet it has to reach into the ticked folders: first.txt
    // and Old/older.txt pass it, photo.bin does not.
    f.Search(QStringLiteral("*.txt"));
    const std::string out = f.dir / "saved";
    auto answered = AnswerFileSaving(out);
    f.Click(ctl::kSave);
    ASSERT_TRUE(*answered);
    const std::string summary = f.Summary();
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    EXPECT_EQ(ReadFileBytes(out + "/Letters/first.txt"), ReadFileBytes(f.dir / "a.txt")) << summary;
    EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_FALSE(fs::exists(out + "/Pictures/photo.bin")) << "the search left it out";

    // Rows chosen, then hidden by a search, are not saved.
    f.Bar().Clear();
    // All five rows of the root are selected while no filter is on; the search then leaves only
    // top.txt in sight.
    f.List()->selectAll();
    f.Search(QStringLiteral("top"));
    // A fresh target folder, because the first save has already put a Letters folder into the
    // other one.
    const std::string second = f.dir / "second";
    auto again = AnswerFileSaving(second);
    f.Click(ctl::kSave);
    ASSERT_TRUE(*again);
    f.Summary();
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    EXPECT_TRUE(fs::exists(second + "/top.txt"));
    EXPECT_FALSE(fs::exists(second + "/Letters")) << "a folder row hidden by the search was saved";
}

// The whole scan: every folder's matches with where they lie, saved into
// their folders; opening a folder brings the bar back to it.
TEST(WindowFind, TheWholeScanFindsInEveryFolderAndOpeningOneEndsIt) {
    FindWindow f;
    f.ToBrowsePage();
    f.ClickItem(TreeId::Folder, "Letters");
    f.Bar().ScopeBox()->setCurrentIndex(f.Bar().ScopeBox()->findText("Whole scan"));
    f.Settle();
    // Choosing the scope alone starts nothing; the list changes over only when a filter is given.
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters") << "no filter yet: the open folder stays";
    f.Search(QStringLiteral("*.txt"));
    f.Settle();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"_ost.txt", "first.txt", "older.txt", "top.txt"}));
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Whole scan, \"*.txt\": 4 files");
    EXPECT_NE(f.Totals().find("Found: 4 files"), std::string::npos) << f.Totals();
    const int folderColumn = col::FlFolder;
    // The number is checked against the header text, so a moved column fails here and not in the
    // checks that rely on it.
    ASSERT_EQ(f.List()->model()->headerData(folderColumn, Qt::Horizontal).toString(), QStringLiteral("Folder"));
    EXPECT_FALSE(f.List()->header()->isSectionHidden(folderColumn)) << "a search shows where each file lies";
    EXPECT_EQ(f.List()->model()->index(f.Row("older.txt"), folderColumn).data().toString(),
              QStringLiteral("/Letters/Old"));

    // Saved into their folders, as the tree holds them.
    f.List()->clearSelection();
    // Select without Clear adds each row to those already chosen, and Rows widens it from the name
    // cell to the whole row.
    for (const char* name : {"older.txt", "top.txt"})
        f.List()->selectionModel()->select(f.List()->model()->index(f.Row(name), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::string out = f.dir / "found";
    auto answered = AnswerFileSaving(out);
    f.Click(ctl::kSave);
    ASSERT_TRUE(*answered);
    f.Summary();
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    // The rows come from one flat list, but each file goes back below its own path: older.txt
    // under Letters/Old, top.txt directly in the target.
    EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_EQ(ReadFileBytes(out + "/top.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_FALSE(fs::exists(out + "/Letters/first.txt")) << "only the chosen rows";

    f.ClickItem(TreeId::Folder, "Letters");
    f.Settle();
    EXPECT_EQ(f.Bar().ScopeBox()->currentIndex(), 0) << "the bar looks in the opened folder again";
    EXPECT_TRUE(f.List()->header()->isSectionHidden(folderColumn));
    // Only the scope went back. The "*.txt" search still holds, which is why the subfolder Old is
    // not listed here.
    EXPECT_EQ(f.Names(), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), "Letters");
}

// Disk, mode, partition, volume, browse, check, Save: no mouse on the way.
TEST(WindowKeyboardRoad, AProfessionalSearchIsWalkedAndSavedWithTheKeyboardAlone) {
    BrowseWindow f;
    const std::string image = MakeWizardFatDisk(f.dir);
    f.Open(image);
    f.window.activateWindow();
    // Shortcuts and mnemonics work only in an active window, so the road cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    // Asked anew for each key, since a change of page moves the focus. It can be null, and then
    // the Tab loop sends its key to the window.
    auto focused = [&] { return f.window.focusWidget(); };
    auto current = [&](TreeId tree) {
        return f.window.Model(tree)->ItemOf(f.window.TreeView(tree)->currentIndex());
    };

    // Tab round to the disk tree, Down to the disk, Enter chooses it.
    QTreeView* disks = f.window.TreeView(TreeId::Disk);
    // The count is only a bound: if Tab never reaches the tree, the loop ends and the assertion
    // after it fails instead of the test hanging.
    for (int i = 0; i < 60 && focused() != disks; ++i) f.Key(focused() ? focused() : &f.window, Qt::Key_Tab);
    ASSERT_EQ(focused(), disks);
    const TreeItem disk0 = f.state().DiskItems[0];
    for (int i = 0; i < 10 && current(TreeId::Disk) != disk0; ++i) f.Key(disks, Qt::Key_Down);
    ASSERT_EQ(current(TreeId::Disk), disk0);
    f.Key(disks, Qt::Key_Return);
    ASSERT_TRUE(f.Enabled(ctl::kNext));
    // Professional search is already chosen without any step by the test, so the road need not
    // visit the mode buttons.
    ASSERT_TRUE(f.Button(ctl::kProfessionalSearch)->isChecked());

    // Alt+N is Next: the partition page, then the analysis.
    // (a mnemonic presses its button after a short animation)
    f.Key(focused(), Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return f.state().WizardStep == kStepPartition; }));
    f.Key(focused(), Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return f.state().WizardStep == kStepAnalysis && f.Idle(); }));
    f.window.SyncViews();
    ASSERT_EQ(f.state().WizardStep, kStepAnalysis);

    // F6 reaches the file systems; Down and Enter choose the volume; Next browses.
    f.Key(focused(), Qt::Key_F6);
    QTreeView* volumes = f.window.TreeView(TreeId::FileSystem);
    ASSERT_EQ(focused(), volumes);
    // The inner call gives the first top item and the outer one its first child: the volumes hang
    // one level below the top.
    const TreeItem first = f.window.FirstChild(TreeId::FileSystem, f.window.FirstChild(TreeId::FileSystem, kNoItem));
    ASSERT_NE(first, kNoItem);
    for (int i = 0; i < 5 && current(TreeId::FileSystem) != first; ++i) f.Key(volumes, Qt::Key_Down);
    f.Key(volumes, Qt::Key_Return);
    // Enter on the first volume must choose entry 0, and not just move the tree's current row.
    EXPECT_EQ(f.state().SelectedFileSystem, 0);
    f.Key(focused(), Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return f.state().WizardStep == kStepBrowse && f.Idle(); }));
    f.window.SyncViews();

    // F6 gives the folder tree the keyboard; Home and Enter open the root;
    // the space bar checks it and all below; the menu key offers Save.
    f.Key(focused(), Qt::Key_F6);
    ASSERT_EQ(focused(), f.Tree());
    f.Key(f.Tree(), Qt::Key_Home);
    f.Key(f.Tree(), Qt::Key_Return);
    EXPECT_GE(f.Row("Letters"), 0);
    f.Key(f.Tree(), Qt::Key_Space);
    EXPECT_EQ(f.Check("Letters"), Qt::Checked);
    EXPECT_EQ(f.Check("Old"), Qt::Checked);
    const QRect at = f.Tree()->visualRect(f.Tree()->currentIndex());
    // A menu opened from the keyboard has no mouse position, so the middle of the current row is
    // given.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at.center(), f.Tree()->viewport()->mapToGlobal(at.center()));
    QApplication::sendEvent(f.Tree()->viewport(), &menuKey);
    const std::string out = f.dir / "saved";
    f.SaveByTheOpenMenu(out);
    // Here the root was checked, so Pictures is saved too, unlike in the test that checks Letters
    // alone.
    EXPECT_EQ(ReadFileBytes(out + "/Pictures/photo.bin"), ReadFileBytes(f.dir / "b.bin"));
}


TEST(WindowKeyboardRoad, TheExitCommandHasItsKey) {
    BrowseWindow f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    std::string asked;
    // Armed before the key, since the question is modal and may hold up keyClick until it is
    // answered. The text shown is put into asked.
    auto no = AnswerMessage(QMessageBox::No, &asked);
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return *no; }));
    EXPECT_EQ(asked, "Do you want to Exit?");
    // The answer was No, so the window must not be on its way out.
    EXPECT_FALSE(f.window.Leaving());
}

}  // namespace
}  // namespace salvora::testing
