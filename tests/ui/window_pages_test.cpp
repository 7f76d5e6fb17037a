// The pages of the real window driven through their widgets: standard
// searches, Stop Searching, the partition page's messages, the recovery log,
// raw recovery, the settings, and leaving while a worker runs.
#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <algorithm>
#include <filesystem>
#include <random>

#include "base/text.h"
#include "raw/carve_types.h"
#include "raw/raw_scan.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/ui/window_fixture.h"
#include "tests/wizard/wizard_fixture.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// Reads the shown text of one column, top to bottom as the view's own model orders it. The sync
// comes first so that changes still waiting to reach the views are counted in.
std::vector<std::string> ListColumn(WindowFixture& f, int column) {
    f.window.SyncViews();
    QAbstractItemModel* m = f.window.ListView(ctl::kResultList)->model();
    std::vector<std::string> out;
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, column).data().toString().toStdString());
    return out;
}

// A 2 GiB disk whose FAT16 volume fills only its first 16 MiB: a sweep of the
// whole disk runs long enough to be stopped.
std::string MakeBigDisk(const TempDir& dir) {
    const std::string image = dir / "big.img";
    // The 2ull keeps the shift in 64 bits: 2 << 30 is 2147483648, one more than a 32-bit int can
    // hold.
    MakeMbrFatDisk(image, kWizardVolumeStart, 32768, 16, "-s 4", 2ull << 30);
    const std::string t = ShellQuote(MtoolsTarget(image, kWizardVolumeStart));
    // Each parent stands before its child, since mmd makes the folders in the order they are
    // given.
    MustRun("mmd -i " + t + " ::/Kept ::/Kept/Inner ::/Other ::/Other/Deeper");
    return image;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Disk page to the partition page in a mode.
void ToPartitionPage(WindowFixture& f, int modeRadio) {
    f.ClickDisk(0);
    f.Click(modeRadio);
    f.Click(ctl::kNext);
    // A failed ASSERT here leaves only this helper. The test that called it records the failure
    // and still runs its next lines.
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
}

// The disk tree reads the image's name and size; resting on it tells the whole
// path. The times beside the analysis bar stay away while there is no bar.
TEST(WindowDiskPage, DisksAreNamedWithTheirPathAsTooltip) {
    WindowFixture f;
    const std::string image = MakeWizardFatDisk(f.dir);
    f.Open(image);
    f.window.SyncViews();
    const TreeItem disk = f.state().DiskItems[0];
    const QModelIndex index = f.window.Model(TreeId::Disk)->IndexOf(disk);
    ASSERT_TRUE(index.isValid());
    // The label holds the bare file name, without its folder, and the size as ByteCountText words
    // it, so the test follows that function's wording and rounding.
    EXPECT_EQ(index.data(Qt::DisplayRole).toString().toStdString(), "disk.img (" + ByteCountText(fs::file_size(image)) + ")");
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), image);
    EXPECT_FALSE(f.Shown(ctl::kProgressTimes));
    EXPECT_FALSE(f.Shown(ctl::kRawProgressTimes));
}

// ---- standard searches ----------------------------------------------------------

struct StandardCase {
    const char* name;
    // Chooses how the image is made: an NTFS volume filled by the test itself, or the shared FAT
    // disk.
    bool ntfs;
    const char* folder;  // a folder the tree must hold
    const char* file;    // a file of the root's list
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.name; }

const StandardCase kStandardCases[] = {
    {"Fat16", false, "Letters", "top.txt"},
    {"Ntfs", true, "Docs", "readme.txt"},
};

// Holds nothing but the parameter. Each case builds its own WindowFixture in the test body, so no
// window, session or temporary folder is shared between cases.
class WindowStandardSearch : public ::testing::TestWithParam<StandardCase> {};

TEST_P(WindowStandardSearch, ReachesTheBrowsePageAndListsTheRoot) {
    const StandardCase& c = GetParam();
    WindowFixture f;
    const std::string image =
        c.ntfs ? MakeMbrNtfsDisk(f.dir, "ntfs.img", kWizardVolumeStart, 16 * 2048,
                                 [](const NtfsMount& m) {
                                     // Both top-level names that the NTFS case expects are made
                                     // here: Docs, by way of mkdir -p, and readme.txt. The &&
                                     // makes a failed mkdir fail the whole command.
                                     MustRun("mkdir -p " + ShellQuote(m / "Docs/Inner") + " && echo text > " +
                                             ShellQuote(m / "readme.txt"));
                                 })
               : MakeWizardFatDisk(f.dir);
    f.Open(image);
    ToPartitionPage(f, ctl::kStandardSearch);
    EXPECT_FALSE(f.Enabled(ctl::kStartSector)) << "standard search takes the partition as it is";
    f.Click(ctl::kNext);
    // Click waits only for the page step, while the scan may go on in a worker. So the test waits
    // for the worker too, and syncs the views again for what the worker changed after Click's own
    // sync.
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    EXPECT_EQ(f.state().WizardStep, kStepBrowse);
    EXPECT_TRUE(f.Shown(ctl::kFolderTreeView));
    EXPECT_TRUE(f.Shown(ctl::kCurrentFolderCaption));
    EXPECT_FALSE(f.Shown(ctl::kProgress));
    EXPECT_FALSE(f.Shown(ctl::kStopSearching));
    EXPECT_FALSE(f.Shown(ctl::kAnalysisDisk));
    EXPECT_NE(f.Find(TreeId::Folder, c.folder), kNoItem) << f.window.DumpTree(TreeId::Folder);

    // The root's list must hold folders as well as files, so both names of the case are looked for
    // in the same column.
    f.ClickItem(TreeId::Folder, "Root");
    const auto names = ListColumn(f, 0);
    EXPECT_TRUE(Contains(names, c.folder)) << ::testing::PrintToString(names);
    EXPECT_TRUE(Contains(names, c.file)) << ::testing::PrintToString(names);
    QTreeView* list = f.window.ListView(ctl::kResultList);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_TRUE(list->header()->isSectionHidden(5)) << "the debug columns are not seen";

    // A click on a folder lists it and shows its path.
    f.ClickItem(TreeId::Folder, c.folder);
    // The path leaves out the root's label: for a folder directly under Root it is the folder's
    // name alone.
    EXPECT_EQ(f.Text(ctl::kCurrentFolder), c.folder);
}

// The case's name becomes the test's suffix, as in
// FileSystems/WindowStandardSearch.ReachesTheBrowsePageAndListsTheRoot/Fat16. GoogleTest accepts
// only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(FileSystems, WindowStandardSearch, ::testing::ValuesIn(kStandardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Stop Searching ------------------------------------------------------------------

TEST(WindowStopSearching, StopsAProfessionalSweepAndFinishesWithWhatItFound) {
    WindowFixture f;
    f.Open(MakeBigDisk(f.dir));
    ToPartitionPage(f, ctl::kProfessionalSearch);
    // Searching the whole disk puts 0 in the start field, so the sweep begins before the volume
    // and covers the empty space after it.
    f.Click(ctl::kSearchEntireDisk);
    ASSERT_EQ(f.Text(ctl::kStartSector), "0");
    f.Click(ctl::kNext);
    auto* bar = qobject_cast<ui::TextProgress*>(f.Control(ctl::kProgress));
    // The stop must come neither too early nor too late. A hundredth of 2 GiB is about 20 MiB,
    // more than the 16 MiB the volume fills, so the volume is already behind the sweep while
    // nearly all of the disk is still ahead. The count of one file system below rests on this.
    ASSERT_TRUE(WaitUntil([&] { return bar->GetPos() >= 1; }));
    ASSERT_TRUE(f.Shown(ctl::kStopSearching));
    f.Click(ctl::kStopSearching);
    // Taken before the wait for the worker, so the check below 100 speaks of the moment of the
    // stop, whatever the bar does while the worker finishes.
    const int stoppedAt = bar->GetPos();
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    EXPECT_LT(stoppedAt, 100);
    // A professional search ends on the page of volumes, not on the browse page as a standard one
    // does, even when it was stopped.
    EXPECT_EQ(f.state().WizardStep, kStepAnalysis);
    EXPECT_TRUE(f.Shown(ctl::kFileSystemTreeView));
    EXPECT_FALSE(f.Shown(ctl::kStopSearching));
    EXPECT_EQ(f.state().FileSystemsFound, 1) << "the volume at the start was swept before the stop";
    EXPECT_EQ(f.Text(ctl::kStatusLine), "Press Next to show files and folder.");
    EXPECT_TRUE(f.Enabled(ctl::kBack));
    EXPECT_TRUE(f.Enabled(ctl::kNext));
}

// ---- the partition page's messages ------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* type;
    // Both sectors are kept as text because they are typed into the fields: an empty field or a
    // number too large for 64 bits could not be written as an integer.
    const char* start;
    const char* end;
    const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// In the first four rows a single field is wrong, so the message has to come from that field's
// check. 18446744073709551616 is 2 to the power 64, one past the largest unsigned 64-bit value.
const MessageCase kMessageCases[] = {
    {"UnknownType", "UNKNOWN", "0", "100", "Select partition type"},
    {"NoStart", "FAT16", "", "100", "Start sector is not valid"},
    {"StartPast64Bits", "FAT16", "18446744073709551616", "100", "Start sector is not valid"},
    {"NoEnd", "FAT16", "0", "", "Ending sector is not valid"},
    {"EndNotAfterStart", "FAT16", "999", "1000", "End sector should be bigger than start sector"},
};

class WindowPartitionMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(WindowPartitionMessages, RefuseNextAndStayOnThePage) {
    const MessageCase& c = GetParam();
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    // The sectors have to be typed, and a standard search leaves the start field disabled, so the
    // professional mode is used.
    ToPartitionPage(f, ctl::kProfessionalSearch);
    auto* type = qobject_cast<QComboBox*>(f.Control(ctl::kPartitionType));
    // findText gives -1 for a type the box does not offer, and setCurrentIndex(-1) would leave
    // nothing selected. The spelling in the table must therefore match the box's entry.
    type->setCurrentIndex(type->findText(QString::fromLatin1(c.type)));
    for (auto [id, text] : {std::pair{ctl::kStartSector, c.start}, std::pair{ctl::kEndSector, c.end}}) {
        auto* edit = qobject_cast<QLineEdit*>(f.Control(id));
        // The field is emptied first, or the keys would be added to what it already holds. For an
        // empty text keyClicks sends nothing, and the field stays empty, which is what NoStart and
        // NoEnd need.
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    // The hook keeps a pointer to this string and writes it when the box appears, so the string
    // must live until the answer is in.
    std::string shown;
    // The hook is set before Next is pressed: Click does not return while the page step waits for
    // its answer, so a hook set afterwards would come too late.
    auto answered = AnswerMessage(QMessageBox::Ok, &shown);
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return *answered; }));
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(f.state().WizardStep, kStepPartition);
    EXPECT_TRUE(f.Shown(ctl::kPartitionTreeView));
    // The step that asked ends once the answer is back.
    EXPECT_TRUE(WaitUntil([&] { return f.Idle(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPartitionMessages, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the partition search ---------------------------------------------------------------

TEST(WindowPartitionSearch, SearchesTheCylindersAndGivesThePageBack) {
    WindowFixture f;
    // The probe reads the first track of each cylinder: a volume where the
    // old tools put the first one.
    const std::string image = f.dir / "disk.img";
    MakeMbrFatDisk(image, 63, 32768, 16, "-s 4", 8 << 20);
    f.Open(image);
    ToPartitionPage(f, ctl::kProfessionalSearch);
    f.Click(ctl::kSearchPartitions);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    // The whole dump is compared, so a volume found twice, a wrong type or an extra disk fails as
    // surely as a missing one. Each level is indented by two spaces.
    EXPECT_EQ(f.window.DumpTree(TreeId::Partition), "Disk 0\n  Partition - 1 ( FAT16 )\n");
    EXPECT_TRUE(f.Shown(ctl::kSearchPartitions));
    EXPECT_FALSE(f.Shown(ctl::kStopSearchPartitions));
    EXPECT_FALSE(f.Shown(ctl::kPartitionProgress));
    EXPECT_TRUE(f.Enabled(ctl::kNext));
    EXPECT_TRUE(f.Enabled(ctl::kBack));
    EXPECT_TRUE(f.Shown(ctl::kStartSector));
}

// ---- the recovery log --------------------------------------------------------------------

TEST(WindowRecoveryLog, ALogSavedOnTheBrowsePageLoadsTheSameTree) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    ToPartitionPage(f, ctl::kStandardSearch);
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    // Save and Save Log appear after a standard scan only once it has been stopped or loaded.
    f.window.Show(ctl::kSaveLog, true);
    // Taken before the log is written, as the measure for the tree that comes back from it.
    const std::string tree = f.window.DumpTree(TreeId::Folder);
    const std::string log = f.dir / "SCAN.WNF";
    auto saved = AnswerLogFile(log);
    f.Click(ctl::kSaveLog);
    // No wait is needed: Click returns once the page step has ended, and the step cannot end
    // before its file dialog is answered.
    ASSERT_TRUE(*saved);
    EXPECT_TRUE(f.state().RecoverySaved);
    ASSERT_TRUE(fs::exists(log));

    f.Click(ctl::kBack);
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
    ASSERT_TRUE(f.Shown(ctl::kLoadLog));
    auto loaded = AnswerLogFile(log);
    f.Click(ctl::kLoadLog);
    // Loading may go on in a worker after the dialog has closed, so both the answer and the
    // worker's end are awaited before the tree is compared.
    ASSERT_TRUE(WaitUntil([&] { return *loaded && f.Idle(); }));
    f.window.SyncViews();
    EXPECT_EQ(f.state().WizardStep, kStepBrowse);
    EXPECT_EQ(f.window.DumpTree(TreeId::Folder), tree);
    EXPECT_TRUE(f.Shown(ctl::kFolderTreeView));
    EXPECT_FALSE(f.Shown(ctl::kPartitionTreeView));
    EXPECT_TRUE(f.Shown(ctl::kSave));
    EXPECT_FALSE(f.Shown(ctl::kLoadLog));
    // The equal dump proves only the tree. Listing the root shows that the files' records came
    // back from the log too.
    f.ClickItem(TreeId::Folder, "Root");
    EXPECT_TRUE(Contains(ListColumn(f, 0), "top.txt"));
}

TEST(WindowRecoveryLog, ACancelledLoadReturnsToThePartitionPage) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    ToPartitionPage(f, ctl::kProfessionalSearch);
    // Rejecting the dialog gives the load no file. The page must then stay as it was, and must not
    // fall back to the disk page.
    auto cancelled = WhenModal<QFileDialog>([](QFileDialog& d) { d.reject(); });
    f.Click(ctl::kLoadLog);
    ASSERT_TRUE(WaitUntil([&] { return *cancelled && f.Idle(); }));
    EXPECT_EQ(f.state().WizardStep, kStepPartition);
    EXPECT_TRUE(f.Shown(ctl::kPartitionTreeView));
    EXPECT_FALSE(f.Shown(ctl::kDiskTreeView));
}

// ---- raw recovery --------------------------------------------------------------------------

TEST(WindowRawRecovery, CarvesAZipAndAPictureOutOfASmallImage) {
    WindowFixture f;
    // The fixed seed gives the same noise in each run, so a stray signature cannot turn up in one
    // run and not in the next.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(2 << 20);
    // The remainder keeps the bytes within 0 to 250. 0xFF never occurs, so the noise cannot hold
    // the FF D8 that starts a JPEG.
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng() % 251);
    WriteFileBytes(f.dir / "member.bin", std::vector<std::uint8_t>(noise.begin(), noise.begin() + 30000));
    // With -0 the member is stored uncompressed, so the archive is 30000 bytes of the same noise
    // between zip headers, and -X leaves out extra file attributes. The carver has to find the
    // archive's end by its structure, as its content looks like what surrounds it.
    MustRun("cd " + ShellQuote(f.dir.path()) + " && zip -0 -q -X member.zip member.bin && " +
            "convert -size 64x48 gradient:red-blue picture.png");
    const std::vector<std::uint8_t> zip = ReadFileBytes(f.dir / "member.zip");
    const std::vector<std::uint8_t> png = ReadFileBytes(f.dir / "picture.png");
    // Both files start on a 512-byte sector: the zip at byte 153600, the picture at byte 512000.
    // The zip takes about 59 sectors, so it ends near sector 359 and the picture does not
    // overwrite it.
    std::copy(zip.begin(), zip.end(), noise.begin() + 300 * 512);
    std::copy(png.begin(), png.end(), noise.begin() + 1000 * 512);
    const std::string image = f.dir / "raw.img";
    WriteFileBytes(image, noise);
    f.Open(image);
    ToPartitionPage(f, ctl::kRawRecovery);
    ASSERT_TRUE(f.Shown(ctl::kRawFileTypes));
    EXPECT_TRUE(f.state().RawEntireDisk) << "the page opens on the whole disk, as its radio shows";

    // The four document and archive types first, then each family's row
    // and its types, every one a check box.
    QTreeView* types = f.window.ListView(ctl::kRawFileTypes);
    ASSERT_EQ(types->model()->rowCount(), static_cast<int>(ChecklistRows().size()));
    EXPECT_EQ(types->model()->index(3, 0).data().toString(), QStringLiteral("Compressed File(s) (.Zip)"));
    EXPECT_EQ(types->model()->index(4, 0).data().toString(), QStringLiteral("Pictures (all below)"));
    for (int row = 0; row < types->model()->rowCount(); ++row)
        EXPECT_TRUE(types->model()->index(row, 0).data(Qt::CheckStateRole).isValid()) << row;
    // Clicks the check box inside a row, as a click elsewhere in the row need not toggle it. The
    // row is scrolled into view first, because the rectangle of a row outside the viewport gives
    // no point that can be clicked.
    auto clickBox = [&](int row) {
        const QModelIndex index = types->model()->index(row, 0);
        types->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(types);
        option.rect = types->visualRect(index);
        // Tells the style that the row has a check box. Without this flag the style need not
        // reserve a place for one, and the rectangle asked for below would be of no use.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = types->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, types);
        QTest::mouseClick(types->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    };
    clickBox(3);
    // Asked of the session's own table, not of the view, so the click is known to have gone
    // through the model and not just changed the drawing.
    ASSERT_TRUE(f.session.tables.FileTypeChecklist.IsRowChecked(3));
    clickBox(4);  // the whole family of pictures
    ASSERT_TRUE(f.session.tables.FileTypeChecklist.IsRowChecked(4));

    const std::string out = f.dir / "carved";
    auto answered = AnswerFileSaving(out);
    f.Click(ctl::kRawStartStop);
    // The folder prompt belongs to the page step, so it has been answered when Click returns. The
    // carving itself goes on and is awaited next.
    ASSERT_TRUE(*answered);
    ASSERT_TRUE(WaitUntil([&] { return !RawScanRunning(f.session); }));
    f.window.SyncViews();
    EXPECT_EQ(f.Text(ctl::kRawStartStop), kRawFinishedCaption);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // The number counts files across all types in the order they lie on the disk: the zip at
    // sector 300 is 1, the picture at sector 1000 is 2. Sorting by name puts PNG2 first. The exact
    // list also shows that the noise gave no false finds.
    ASSERT_EQ(files, (std::vector<std::string>{"PNG2.PNG", "ZIP1.ZIP"}));
    // Byte for byte equality checks the length too: the noise goes on right after each file, so a
    // carve that ran too far or stopped short would differ.
    EXPECT_EQ(ReadFileBytes(out + "/ZIP1.ZIP"), zip);
    EXPECT_EQ(ReadFileBytes(out + "/PNG2.PNG"), png);
    // The list keeps the files written, and the run ends with their count.
    ASSERT_TRUE(WaitUntil([&] { return f.window.OpenSummary() != nullptr; }));
    QAbstractItemModel* listed = f.window.ListView(ctl::kRawRecoveredFiles)->model();
    ASSERT_EQ(listed->rowCount(), 2);
    std::vector<std::string> rows{listed->index(0, 0).data().toString().toStdString(),
                                  listed->index(1, 0).data().toString().toStdString()};
    // Sorted like the folder's names, so the check is on which files are listed, not on the order
    // of their rows.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, files);
    const std::uint64_t bytes = zip.size() + png.size();
    EXPECT_EQ(f.Text(ctl::kStatusLine), "2 files (" + ByteCountText(bytes) + ") recovered to " + out + ".");
    const RunSummary& summary = f.window.OpenSummary()->Summary();
    EXPECT_EQ(summary.kind, RunSummary::Kind::Carve);
    EXPECT_EQ(summary.files, 2u);
    EXPECT_EQ(summary.folder, out);
    EXPECT_TRUE(f.Enabled(ctl::kBack));
}

// ---- Recovery Settings ------------------------------------------------------------------------

TEST(WindowRecoverySettings, ApplyKeepsTheChoiceAndCancelPutsItBack) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    auto apply = WhenModal<ui::IdDialog>([](ui::IdDialog& d) {
        ClickButton(qobject_cast<QAbstractButton*>(d.Control(ctl::kSettingsExcludeDeleted)));
        // The two choices belong to separate options, DeletedMode and ChainMode, so the second
        // press does not undo the first.
        ClickButton(qobject_cast<QAbstractButton*>(d.Control(ctl::kSettingsChainFat2)));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d.Control(1)), Qt::LeftButton);
    });
    f.Click(1166);
    ASSERT_TRUE(*apply);
    EXPECT_EQ(f.session.save.Options.DeletedMode, kExcludeDeleted);
    EXPECT_EQ(f.session.save.Options.ChainMode, kChainFat2);

    auto cancel = WhenModal<ui::IdDialog>([](ui::IdDialog& d) {
        // The choice differs from the one applied before. If cancelling let it through,
        // DeletedMode would change, and the last check would see it.
        ClickButton(qobject_cast<QAbstractButton*>(d.Control(ctl::kSettingsDeletedOnly)));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d.Control(2)), Qt::LeftButton);
    });
    f.Click(1166);
    ASSERT_TRUE(*cancel);
    EXPECT_EQ(f.session.save.Options.DeletedMode, kExcludeDeleted);
}

// ---- leaving while a worker runs ------------------------------------------------------------------

TEST(WindowLeaving, ClosingDuringASweepStopsItAndThenCloses) {
    WindowFixture f;
    f.Open(MakeBigDisk(f.dir));
    ToPartitionPage(f, ctl::kProfessionalSearch);
    f.Click(ctl::kSearchEntireDisk);
    f.Click(ctl::kNext);
    auto* bar = qobject_cast<ui::TextProgress*>(f.Control(ctl::kProgress));
    // Closing must meet a sweep that is truly under way. With no worker running there would be
    // nothing to ask about.
    ASSERT_TRUE(WaitUntil([&] { return bar->GetPos() >= 1; }));
    // The spy is connected before the window is told to close, since it counts only signals sent
    // after it was made.
    QSignalSpy closed(&f.window, &ui::CWizardDlg::windowClosed);
    std::string asked;
    auto answered = AnswerMessage(QMessageBox::Yes, &asked);
    f.window.close();
    ASSERT_TRUE(WaitUntil([&] { return *answered; }));
    EXPECT_EQ(asked, "Do you want to terminate current process?");
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
    // Looked at once the closed signal has come: by then the worker must have ended, as a worker
    // left running could still use the window and the session.
    EXPECT_TRUE(f.Idle());
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_LT(bar->GetPos(), 100);
    // The stopped sweep built nothing more and asked nothing more.
    EXPECT_EQ(f.state().FileSystemsFound, 0);
}

// A disk whose every read takes a little while, so a save is still running
// when the user leaves.
class SlowSource : public BlockSource {
public:
    // The inner source must not be null, as both methods use it unchecked. SlowProvider sees to
    // that.
    explicit SlowSource(std::shared_ptr<BlockSource> inner) : inner_(std::move(inner)) {}
    // The delay is 300 µs a read plus 2 ms for each full 4096 bytes. A read of 4096 bytes waits
    // 2.3 ms, and one of 512 bytes only 0.3 ms, as the division gives 0. Read in 4096-byte pieces
    // the file waits about 1.7 s, in single sectors about 1.8 s, so small reads do not escape the
    // slowing.
    ssize_t ReadAt(std::uint64_t offset, void* out, std::size_t length) override {
        // 2 ms a 4 KiB: the 3 MB file takes well over a second to save.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 2000 * (length / 4096)));
        return inner_->ReadAt(offset, out, length);
    }
    std::uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<BlockSource> inner_;
};
class SlowProvider : public BlockSourceProvider {
public:
    // A path that cannot be opened stays a null result and is not wrapped, so the caller sees the
    // same failure as from the plain provider.
    std::shared_ptr<BlockSource> Open(const std::string& path) override {
        auto inner = files_.Open(path);
        return inner ? std::make_shared<SlowSource>(inner) : nullptr;
    }

private:
    FileSourceProvider files_;
};

// Linux lists the process's open descriptors as symbolic links in /proc/self/fd. The save runs in
// this same process, so its file would be among them. The path is compared as text: it must be
// absolute and free of symbolic links, or an open file is reported as closed.
bool FileIsOpen(const std::string& path) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that goes away between the listing and the read gives
        // an empty path instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == path) return true;
    }
    return false;
}

TEST(WindowLeaving, ExitDuringASaveStopsItAndClosesTheFileItWrote) {
    WindowFixture f;
    const std::string image = f.dir / "disk.img";
    // 80 * 2048 sectors are 80 MiB. With one sector a cluster that makes about 160,000 clusters,
    // well above the 65,525 that FAT32 needs.
    MakeMbrFatDisk(image, kWizardVolumeStart, 80 * 2048, 32, "-s 1");
    // Random content makes the later comparison strict: a cluster written in the wrong place would
    // not match by chance. big.bin stays in the folder as the original to compare with.
    MustRun("head -c 3000000 /dev/urandom > " + ShellQuote(f.dir / "big.bin") + " && mcopy -i " +
            ShellQuote(MtoolsTarget(image, kWizardVolumeStart)) + " " + ShellQuote(f.dir / "big.bin") + " ::/BIG.BIN");
    f.Open(image);
    ToPartitionPage(f, ctl::kStandardSearch);
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.ClickItem(TreeId::Folder, "Root");
    QTreeView* list = f.window.ListView(ctl::kResultList);
    // Ctrl+A goes to the list only while it has the focus. It selects the rows to save, BIG.BIN
    // among them.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // Set only now, so the scan above ran at full speed and the save is what gets slowed.
    f.session.disk.SetProvider(std::make_shared<SlowProvider>());
    // Click refuses a hidden button, and a standard scan that ran to its end leaves Save hidden.
    f.window.Show(ctl::kSave, true);

    const std::string out = f.dir / "saved";
    auto answered = AnswerFileSaving(out);
    f.Click(ctl::kSave);
    ASSERT_TRUE(*answered);
    // Waits for bytes already saved and for the open saving window, so the exit comes in the
    // middle of the file and there is a partial file to look at.
    ASSERT_TRUE(WaitUntil([&] { return f.session.save.Progress.bytesSaved > 0 && f.window.OpenSavingDialog(); }));
    QSignalSpy closed(&f.window, &ui::CWizardDlg::windowClosed);
    auto yes = AnswerMessage(QMessageBox::Yes);
    // Leaves by the exit command, where the sweep's test closes the window. Both must ask first,
    // then stop the worker, then close.
    f.window.ExitCommand();
    ASSERT_TRUE(WaitUntil([&] { return *yes; }));
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
    // Cut by the exit: kept under its partial name, never as if whole.
    EXPECT_FALSE(fs::exists(out + "/BIG.BIN"));
    const std::string written = out + "/BIG.BIN.partial";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_LT(fs::file_size(written), 3000000u) << "the save was stopped, not run to its end";
    EXPECT_FALSE(FileIsOpen(written)) << "the stopped save closed the file it was writing";
    // The comparison runs over the length of the partial file, so the original has to be at least
    // as long.
    const auto part = ReadFileBytes(written), whole = ReadFileBytes(f.dir / "big.bin");
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << "what was written is the file's start";
}

}  // namespace
}  // namespace salvora::testing
