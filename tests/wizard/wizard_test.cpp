/*
 * Runs the wizard's page functions against a recording window and checks what each command leaves
 * behind: the step, the status line, the control states, the tree dumps and the tables. A typical
 * test opens a generated disk image, clicks the disk, chooses a mode and presses Next from page to
 * page; workers are joined as they start, so results can be checked on the very next line. The
 * questions, destinations and log file names a command will ask for have to be queued on the
 * window before that command is called. Back, closing and exit are driven by case tables, and the
 * closing and exit cases set the session's flags by hand instead of running a scan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <functional>

#include "base/text.h"
#include "log/recovery_log.h"
#include "raw/carve_types.h"
#include "raw/signatures.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/test_images.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/browse.h"
#include "wizard/closing.h"

namespace salvora::testing {
namespace {

// Compared both after opening and after Back to the disk page, so Back has to restore exactly the
// words the page opened with.
constexpr const char* kDiskPageStatus =
    "Select disk which you want to recover then select search type (Standard or Professional) after that proceed "
    "with Next.";
// The partition page must show this after Next, after Back from a later page, and after a check
// that refused to go on.
constexpr const char* kPartitionPageStatus =
    "Select partition which you want to recover and then click Next button. If your partition is not in the list "
    "then click on Search More Partitions.";

// Takes the first column in row order, so a single vector comparison checks the number of rows,
// their order and their text together.
std::vector<std::string> Column0(const RecordTable& t) {
    std::vector<std::string> out;
    for (int r = 0; r < t.RowCount(); ++r) out.push_back(t.Cell(r, 0));
    return out;
}

// Follows the disk page from nothing chosen to a chosen disk. The click alone selects the
// professional mode and enables Next; each later choice of a mode must also clear the radio
// checked before it.
TEST(WizardDiskPage, ChoosingTheDiskOffersTheModesAndProfessionalIsChosen) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    EXPECT_EQ(f.state().WizardStep, kStepDisk);
    EXPECT_EQ(f.Status(), kDiskPageStatus);
    EXPECT_FALSE(f.window().IsEnabled(ctl::kNext));
    EXPECT_FALSE(f.window().IsShown(ctl::kProfessionalSearch));
    // The streamed text is evaluated only when the check fails, so Messages()[0] is not read while
    // the list is empty.
    EXPECT_TRUE(f.window().Messages().empty()) << f.window().Messages()[0].text;

    ClickDiskItem(f.wizard, f.state().DiskItems[0]);
    EXPECT_EQ(f.state().SelectedDiskLabel, "Disk0");
    EXPECT_EQ(f.state().SearchMode, kModeProfessional);
    // For an image the model is its file name, here the disk.img that MakeWizardFatDisk writes.
    EXPECT_EQ(f.state().DiskModel, "disk.img");
    EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
    for (int id : {ctl::kStandardSearch, ctl::kProfessionalSearch, ctl::kRawRecovery}) {
        EXPECT_TRUE(f.window().IsShown(id)) << id;
        EXPECT_TRUE(f.window().IsEnabled(id)) << id;
    }
    EXPECT_TRUE(f.window().IsChecked(ctl::kProfessionalSearch));
    // The same seven detail rows are expected again after Back from the partition page, so the two
    // counts have to change together.
    EXPECT_EQ(f.session().tables.ResultList.RowCount(), 7);
    EXPECT_EQ(f.session().tables.ResultList.Cell(0, 0), "Physical Disk Number    :   0");

    // The raw choice further down is checked through the two radios it has to clear, the standard
    // one having been set just before it.
    ChooseSearchMode(f.wizard, ctl::kStandardSearch);
    EXPECT_EQ(f.state().SearchMode, kModeStandard);
    EXPECT_TRUE(f.window().IsChecked(ctl::kStandardSearch));
    EXPECT_FALSE(f.window().IsChecked(ctl::kProfessionalSearch));
    ChooseSearchMode(f.wizard, ctl::kRawRecovery);
    EXPECT_EQ(f.state().SearchMode, kModeRaw);
    EXPECT_FALSE(f.window().IsChecked(ctl::kStandardSearch));
    EXPECT_FALSE(f.window().IsChecked(ctl::kProfessionalSearch));
    // Choosing the disk again goes back to the professional search, one radio checked.
    ClickDiskItem(f.wizard, f.state().DiskItems[0]);
    EXPECT_EQ(f.state().SearchMode, kModeProfessional);
    EXPECT_FALSE(f.window().IsChecked(ctl::kRawRecovery));
}

// Next from the disk page has to list the partitions, select the first and fill the boxes from it
// without another click. The tree dump gives one line per item, indented by its depth.
TEST(WizardPartitionPage, NextListsThePartitionsAndFillsTheFields) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    EXPECT_EQ(f.Status(), kPartitionPageStatus);
    EXPECT_EQ(f.window().DumpTree(TreeId::Partition), "Disk 0\n  Partition - 1 ( FAT16 )\n");
    EXPECT_EQ(f.window().Selected(TreeId::Partition), f.state().FirstPartitionItem);
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "2048");
    // The box shows the sector after the last one of the volume: start 2048 plus 32768 sectors
    // gives 34816.
    EXPECT_EQ(f.window().GetText(ctl::kEndSector), "34816");
    EXPECT_EQ(f.window().GetText(ctl::kPartitionType), "FAT16");
    EXPECT_EQ(f.window().GetText(ctl::kModeText), "Professional");
    EXPECT_EQ(Column0(f.session().tables.ResultList),
              (std::vector<std::string>{"Partition Number : 1", "Search Mode : Professional"}));
    EXPECT_FALSE(f.window().IsShown(ctl::kDiskTreeView));
    EXPECT_TRUE(f.window().IsShown(ctl::kPartitionTreeView));
    EXPECT_TRUE(f.window().IsShown(ctl::kPartitionType));
    EXPECT_TRUE(f.window().IsEnabled(ctl::kStartSector));
    EXPECT_TRUE(f.window().IsShown(ctl::kLoadLog));
    EXPECT_TRUE(f.window().IsShown(ctl::kBack));
    EXPECT_TRUE(f.window().IsEnabled(ctl::kBack));
    EXPECT_FALSE(f.window().IsShown(ctl::kProfessionalSearch));
    // The tree has its root before any analysis has run; Back from the analysis page must return
    // it to this same state.
    EXPECT_EQ(f.window().DumpTree(TreeId::FileSystem), "File Systems\n");
}

// In standard mode the boxes are filled but locked, and the details take six padded lines instead
// of the two of the professional mode. The padding is compared exactly, blanks included.
TEST(WizardPartitionPage, StandardModeShowsTheSixDetailLinesAndLocksTheFields) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kStandardSearch);
    EXPECT_EQ(Column0(f.session().tables.ResultList),
              (std::vector<std::string>{"Disk Number                      0", "Partition Number                 1",
                                        "Partition Type                     FAT16",
                                        "Search Mode                     Standard",
                                        "Start Sector                        2048",
                                        "End Sector                         34816"}));
    // The trailing blank belongs to the expected text; the professional mode's text has none.
    EXPECT_EQ(f.window().GetText(ctl::kModeText), "Standard ");
    EXPECT_FALSE(f.window().IsShown(ctl::kPartitionType));
    EXPECT_FALSE(f.window().IsEnabled(ctl::kStartSector));
    // The folder tree gets its root already here because the standard road goes from this page
    // straight to the browse page, with no analysis page between.
    EXPECT_EQ(f.window().DumpTree(TreeId::Folder), "Root\n");
}

// Ticks, unticks and ticks again, so both the locking of the controls and the return of the
// partition's own values are seen before the scan takes the range.
TEST(WizardPartitionPage, SearchEntireDiskTakesTheWholeDiskAndGivesTheFieldsBack) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    ToggleSearchEntireDisk(f.wizard, true);
    EXPECT_TRUE(f.state().SearchEntireDisk);
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "0");
    // The volume reaches the end of the disk, so this value is the same for the partition and for
    // the whole disk. Only the start box tells the two choices apart: 0 against 2048.
    EXPECT_EQ(f.window().GetText(ctl::kEndSector), "34816");
    for (int id : {ctl::kStartSector, ctl::kEndSector, ctl::kSearchPartitions, ctl::kPartitionTreeView})
        EXPECT_FALSE(f.window().IsEnabled(id)) << id;

    // Unticking must bring back the selected partition's start, 2048, and unlock the same four
    // controls that ticking locked.
    ToggleSearchEntireDisk(f.wizard, false);
    EXPECT_FALSE(f.state().SearchEntireDisk);
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "2048");
    for (int id : {ctl::kStartSector, ctl::kEndSector, ctl::kSearchPartitions, ctl::kPartitionTreeView})
        EXPECT_TRUE(f.window().IsEnabled(id)) << id;

    // Checked again, Next scans from 0 to the last sector of the disk.
    ToggleSearchEntireDisk(f.wizard, true);
    Next(f.wizard);
    EXPECT_EQ(f.state().Selection.StartSector, 0u);
    // The scan's end is the last sector itself, while the box shows the count: 34816 in the box
    // becomes 34816 - 1 = 34815 here.
    EXPECT_EQ(f.state().Selection.EndSector, 34815u);
}

// Back from the analysis page gives the partition page as it was left: the
// whole disk still chosen, its boxes still locked, and its own words.
TEST(WizardPartitionPage, BackRestoresTheWholeDiskChoice) {
    // The choice is made before the scan and looked at after Back, so it has to survive both the
    // move to the analysis page and the return.
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    ToggleSearchEntireDisk(f.wizard, true);
    Next(f.wizard);
    ASSERT_EQ(f.state().WizardStep, kStepAnalysis);
    Back(f.wizard);
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
    EXPECT_EQ(f.Status(), kPartitionPageStatus);
    EXPECT_TRUE(f.state().SearchEntireDisk);
    EXPECT_TRUE(f.window().IsChecked(ctl::kSearchEntireDisk));
    // A 2048 here would mean that Back had refilled the boxes from the selected partition and lost
    // the whole-disk choice.
    EXPECT_EQ(f.window().GetText(ctl::kStartSector), "0");
    EXPECT_EQ(f.window().GetText(ctl::kEndSector), "34816");
    for (int id : {ctl::kStartSector, ctl::kEndSector, ctl::kSearchPartitions, ctl::kPartitionTreeView})
        EXPECT_FALSE(f.window().IsEnabled(id)) << id;
    // Next has to stay usable although the partition tree is locked, since the whole disk needs no
    // partition to be picked.
    EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
}

// A check that fails leaves the page, and its status line, as they were.
TEST(WizardPartitionPage, AFailedCheckKeepsThePagesWords) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    // Written after the page was filled, so Next is shown to read the box as it stands now and not
    // the type found for the partition.
    f.window().SetText(ctl::kPartitionType, "UNKNOWN");
    Next(f.wizard);
    ASSERT_EQ(f.window().Messages().size(), 1u);
    EXPECT_EQ(f.window().Messages()[0].text, "Select partition type");
    EXPECT_EQ(f.state().WizardStep, kStepPartition);
    EXPECT_EQ(f.Status(), kPartitionPageStatus);
    // Load Log belongs to this page; still seeing it shows that the controls were not switched
    // over before the check refused.
    EXPECT_TRUE(f.window().IsShown(ctl::kLoadLog));
}

// The standard NTFS road ends on a browse page like every other road: SAVE
// and SAVE LOG, and no Next to a page that does not exist.
TEST(WizardBrowsePage, StandardNtfsShowsSaveAndSaveLog) {
    WizardFixture f;
    // The lambda puts one folder with one file on the volume. 16 * 2048 is 32768, the same count
    // the FAT disk has by default.
    f.Open(MakeMbrNtfsDisk(f.dir, "ntfs.img", kWizardVolumeStart, 16 * 2048, [](const NtfsMount& m) {
        MustRun("mkdir -p " + ShellQuote(m / "Docs") + " && echo kept > " + ShellQuote(m / "Docs/kept.txt"));
    }));
    f.Scan(ctl::kStandardSearch);
    // One Next from the partition page is enough here: the standard mode runs its scan and lands
    // on the browse page.
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    EXPECT_TRUE(f.window().IsShown(ctl::kSave));
    EXPECT_TRUE(f.window().IsShown(ctl::kSaveLog));
    EXPECT_FALSE(f.window().IsEnabled(ctl::kNext));
    EXPECT_EQ(f.Status(), "To save items, please select and press save button or right click on right hand pane.");
}

// While a scan moves the analysis bar, the window's timer shows the time
// elapsed and, once the pace is known, the time left; both go with the bar.
TEST(WizardAnalysisPage, ElapsedAndRemainingTimeFollowTheBar) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    // The timer's ticks between the worker's moves, on a clock of its own.
    std::int64_t now = 0;
    // Counts the moves of the analysis bar, so that a scan which never moved it cannot let the
    // test pass on an empty history.
    int ticks = 0;
    // Stands in for the window's timer: every move of the analysis bar advances the clock by 1000
    // and ticks once. It runs while Next is still at work, so it has to be installed before Next
    // is pressed.
    f.window().OnProgress([&](int id, int) {
        // Moves of other bars must not advance the clock or count as ticks.
        if (id != ctl::kProgress) return;
        now += 1000;
        ++ticks;
        ShowProgressTimes(f.wizard, now);
    });
    f.ToPartitionPage(ctl::kStandardSearch);
    Next(f.wizard);
    // An empty function takes the callback away. It holds references to local variables, and a
    // later move of the bar would also advance the clock behind the checks below.
    f.window().OnProgress({});
    ASSERT_GT(ticks, 0);
    // The history is needed because the label's final text alone would not show what was written
    // while the scan ran.
    const std::vector<std::string> shown = f.window().TextHistory(ctl::kProgressTimes);
    bool left = false;
    for (const std::string& text : shown) {
        // Empty entries are moments when the label was cleared, not times that were told.
        if (text.empty()) continue;
        EXPECT_NE(text.find(" elapsed"), std::string::npos) << text;
        // The time left is asked for once in the whole history and not in every text, since early
        // ticks have no pace to reckon with. The elapsed time must be in each text that is not
        // empty.
        left = left || text.find(" left") != std::string::npos;
    }
    EXPECT_TRUE(left) << "no time left was ever told";
    // The bar gone, the next tick takes the times away.
    ASSERT_FALSE(f.window().IsShown(ctl::kProgress));
    ShowProgressTimes(f.wizard, now + 1000);
    EXPECT_EQ(f.window().GetText(ctl::kProgressTimes), "");
    EXPECT_FALSE(f.window().IsShown(ctl::kProgressTimes));
}

// After a professional NTFS analysis the page shows the volumes found, at once.
TEST(WizardAnalysisPage, ProfessionalNtfsShowsItsVolumesAtOnce) {
    WizardFixture f;
    f.Open(MakeMbrNtfsDisk(f.dir, "ntfs.img", kWizardVolumeStart, 16 * 2048, [](const NtfsMount& m) {
        MustRun("echo kept > " + ShellQuote(m / "kept.txt"));
    }));
    f.ToPartitionPage(ctl::kProfessionalSearch);
    Next(f.wizard);
    ASSERT_EQ(f.state().WizardStep, kStepAnalysis);
    EXPECT_TRUE(f.window().IsShown(ctl::kFileSystemTreeView));
    EXPECT_FALSE(f.window().IsShown(ctl::kPartitionTreeView));
    EXPECT_NE(f.window().DumpTree(TreeId::FileSystem).find("File System 1 - NTFS"), std::string::npos);
    // The first volume is selected without a click, so Next can browse it at once. The handle is
    // kept in the session's fat part for an NTFS volume as well.
    EXPECT_EQ(f.window().Selected(TreeId::FileSystem), f.session().fat.FirstFileSystemItem);
    EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
}

// Checks the raw page as it first appears, then both range choices. The radios and the two flags
// RawEntireDisk and RawRangeSelected have to change together, since the flags are what the page's
// logic goes by.
TEST(WizardRawPage, TheRawPageAndItsRangeButtons) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(ctl::kRawRecovery);
    EXPECT_EQ(f.Status(),
              "Tick the file types to look for, choose the whole disk or a sector range, and then click Start "
              "Recovery.");
    // The choice of ordinary archives is there, and it is the run's.
    EXPECT_TRUE(f.window().IsShown(ctl::kRawAnyZip));
    EXPECT_FALSE(f.window().IsChecked(ctl::kRawAnyZip));
    ToggleRawAnyZip(f.wizard, true);
    EXPECT_TRUE(f.session().raw.AnyZip);
    EXPECT_TRUE(f.window().IsChecked(ctl::kRawAnyZip));
    EXPECT_FALSE(f.window().IsShown(ctl::kResultList));
    EXPECT_FALSE(f.window().IsShown(ctl::kSearchPartitions));
    EXPECT_TRUE(f.window().IsShown(ctl::kRawFileTypes));
    EXPECT_TRUE(f.window().IsShown(ctl::kRawStartStop));
    EXPECT_TRUE(f.window().IsChecked(ctl::kRawEntireDisk));
    EXPECT_TRUE(f.state().RawEntireDisk) << "the flags agree with the radio the page shows checked";
    EXPECT_FALSE(f.state().RawRangeSelected);
    // The raw page is started from its own Start/Stop button, so the wizard's Next has nowhere to
    // lead from here.
    EXPECT_FALSE(f.window().IsEnabled(ctl::kNext));
    // The four document and archive types first, then a row per family
    // followed by its types.
    const RecordTable& types = f.session().tables.FileTypeChecklist;
    // The count comes from ChecklistRows(), so a new type does not break this check. Table row r
    // and entry r of that list must describe the same thing; the rows compared below pin the order
    // at the top.
    ASSERT_EQ(types.RowCount(), static_cast<int>(ChecklistRows().size()));
    EXPECT_EQ(types.Cell(0, 0), "Microsoft Word File(s) (.DOC)");
    EXPECT_EQ(types.Cell(3, 0), "Compressed File(s) (.Zip)");
    EXPECT_EQ(types.Cell(4, 0), "Pictures (all below)");
    // The four leading blanks set a type under its family row and are part of the cell's text.
    EXPECT_EQ(types.Cell(5, 0), "    JPEG Picture(s) (.JPG)");
    EXPECT_EQ(f.window().DumpTree(TreeId::Partition), "") << "raw recovery makes no partition tree";

    ChooseRawRange(f.wizard, ctl::kRawSectorRange);
    EXPECT_TRUE(f.state().RawRangeSelected);
    EXPECT_FALSE(f.state().RawEntireDisk);
    // Choosing a range fills the boxes with the widest one, 0 to the disk's sector count: 2048
    // sectors before the volume and 32768 in it make 34816.
    EXPECT_EQ(f.window().GetText(ctl::kRawStartSector), "0");
    EXPECT_EQ(f.window().GetText(ctl::kRawEndSector), "34816");
    EXPECT_EQ(f.session().raw.DiskSectors, 34816u);
    EXPECT_TRUE(f.window().IsEnabled(ctl::kRawStartSector));
    EXPECT_FALSE(f.window().IsChecked(ctl::kRawEntireDisk));

    ChooseRawRange(f.wizard, ctl::kRawEntireDisk);
    EXPECT_TRUE(f.state().RawEntireDisk);
    // Going back to the whole disk empties the box as well as locking it, so no old range stays in
    // sight.
    EXPECT_EQ(f.window().GetText(ctl::kRawEndSector), "");
    EXPECT_FALSE(f.window().IsEnabled(ctl::kRawEndSector));
}

// Start on the raw page takes the page's choices once, as typed values: the
// checked types (a family row stands for its types), and the range boxes,
// whose texts the worker never reads again.
TEST(WizardRawPage, StartTakesTheChoicesAsTypedValues) {
    // One pair of texts for the range boxes and what must come of it. When a message is expected
    // the request is refused, and startValue and endValue are not looked at.
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        const char* message;  // nullptr: taken
        std::uint64_t startValue, endValue;
    };
    // 4294967300 is 2^32 + 4 and would become 4 in 32 bits; 8589934592 is 2^33 and would become 0.
    // The blanks around the first must be accepted, while "12x" must be refused whole and not read
    // as 12. "-5" must be refused too, where a plain unsigned conversion such as strtoull would
    // wrap it to a huge number.
    const Case cases[] = {
        {"range", "100", "34000", nullptr, 100, 34000},
        {"past 2^32", " 4294967300 ", "8589934592", nullptr, 4294967300ull, 8589934592ull},
        {"end not a number", "0", "12x", "Invalid End Sector", 0, 0},
        {"start not a number", "abc", "100", "Invalid Start Sector", 0, 0},
        {"negative start", "-5", "100", "Invalid Start Sector", 0, 0},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that messages, ticks and box texts of one case cannot
        // reach the next.
        WizardFixture f;
        f.Open(MakeWizardFatDisk(f.dir));
        f.ToPartitionPage(ctl::kRawRecovery);
        RecordTable& list = f.session().tables.FileTypeChecklist;
        const auto& rows = ChecklistRows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A type below zero marks a family row. Ticked are the single row of type 1, which the
            // request must show as Excel, and the Audio family row alone, none of its own types
            // being ticked.
            if (rows[r].type == 1 || (rows[r].type < 0 && rows[r].family == RawFamily::Audio))
                list.SetRowChecked(static_cast<int>(r), true);
        }
        // The range has to be chosen before the texts are set, because choosing it writes 0 and
        // 34816 into both boxes.
        ChooseRawRange(f.wizard, ctl::kRawSectorRange);
        f.window().SetText(ctl::kRawStartSector, c.start);
        f.window().SetText(ctl::kRawEndSector, c.end);
        EXPECT_EQ(TakeRawRequest(f.wizard), c.message == nullptr) << c.name;
        const RawRequest& req = f.session().raw.Request;
        // These checks stand before the split on the message: the ticked types are expected in the
        // request even when the range is refused.
        EXPECT_TRUE(req.types[kRawExcel]);
        EXPECT_FALSE(req.types[kRawWord]);
        // Only the family row was ticked, so these three show that it was spread over its types.
        EXPECT_TRUE(req.types[kRawMp3] && req.types[kRawFlac] && req.types[kRawWav]) << "the family's types";
        EXPECT_FALSE(req.types[kRawJpeg]);
        if (!c.message) {
            EXPECT_FALSE(req.entireDisk);
            EXPECT_EQ(req.start, c.startValue) << c.name;
            EXPECT_EQ(req.end, c.endValue) << c.name;
            EXPECT_TRUE(f.window().Messages().empty());
            continue;
        }
        ASSERT_EQ(f.window().Messages().size(), 1u) << c.name;
        EXPECT_EQ(f.window().Messages()[0].text, c.message);
        // A refused end is replaced by the disk's sector count, so the box holds a usable value
        // when the user returns to it. Nothing is checked here about a refused start box.
        if (std::string(c.message) == "Invalid End Sector") EXPECT_EQ(f.window().GetText(ctl::kRawEndSector), "34816");
    }
}

// ---- Back, page by page -------------------------------------------------------

struct BackCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from case to case.
    const char* name;
    int modeRadio;
    // Where the wizard is taken before Back: 1 partition, 2 analysis, 3 browse.
    int page;
    std::int32_t stepAfter;
    const char* statusAfter;
    // Tables that must have no rows after Back. Rows that have to survive are left out here and
    // looked at in check.
    std::vector<TableId> emptied;
    // Runs after the checks common to all cases. It may drive the wizard onward, as two of the
    // cases do, so nothing about the page reached by Back can be tested after it.
    std::function<void(WizardFixture&)> check;
};

// Emptied on the way from the analysis page to the partition page. It has to be defined above
// kBackCases, which copies it while the file's constants are being initialised in order.
const std::vector<TableId> kAnalysisTables = {TableId::NtfsEntryTable, TableId::MftRecordTable,
                                               TableId::LostDirTable,   TableId::FileSystemTable,
                                               TableId::FatEntryTable,  TableId::FatEntryTable2,
                                               TableId::FileSystemTable2};

// Each case names the road taken, the page Back starts from and what must be gone or kept. Back
// from the browse page leads to different places: to the partition page on the standard road, to
// the analysis page on the professional one.
const BackCase kBackCases[] = {
    // The disk page as it was left: the disk, its details, the mode chosen, and Next.
    {"PartitionPageToDiskPage", ctl::kProfessionalSearch, 1, kStepDisk, kDiskPageStatus, {},
     [](WizardFixture& f) {
         EXPECT_EQ(f.state().SearchMode, kModeProfessional);
         // The result list is shared by the pages, each with its own heading and rows, so Back has
         // to rebuild it and not merely show it again.
         EXPECT_EQ(f.session().tables.ResultList.Columns(), std::vector<std::string>{"Disk Details"});
         EXPECT_EQ(f.session().tables.ResultList.RowCount(), 7);
         EXPECT_EQ(f.session().tables.ResultList.Cell(1, 0), "Model                             :   disk.img");
         EXPECT_EQ(f.state().SelectedDiskLabel, "Disk0");
         EXPECT_EQ(f.window().DumpTree(TreeId::Partition), "");
         EXPECT_TRUE(f.window().IsShown(ctl::kDiskTreeView));
         EXPECT_FALSE(f.window().IsShown(ctl::kPartitionTreeView));
         EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
         EXPECT_FALSE(f.window().IsShown(ctl::kBack));
         EXPECT_FALSE(f.window().IsShown(ctl::kLoadLog));
         for (int id : {ctl::kStandardSearch, ctl::kProfessionalSearch, ctl::kRawRecovery}) {
             EXPECT_TRUE(f.window().IsShown(id));
             EXPECT_TRUE(f.window().IsEnabled(id));
             // Exactly one of the three radios may be checked, the one of the mode that was
             // chosen.
             EXPECT_EQ(f.window().IsChecked(id), id == ctl::kProfessionalSearch);
         }
         // Next goes to the partition page again.
         Next(f.wizard);
         EXPECT_EQ(f.state().WizardStep, kStepPartition);
     }},
    {"RawPageToDiskPage", ctl::kRawRecovery, 1, kStepDisk, kDiskPageStatus, {},
     [](WizardFixture& f) {
         EXPECT_FALSE(f.window().IsShown(ctl::kRawFileTypes));
         EXPECT_FALSE(f.window().IsChecked(ctl::kRawSectorRange));
         EXPECT_EQ(f.window().GetText(ctl::kRawStartSector), "");
         EXPECT_EQ(f.window().GetText(ctl::kRawEndSector), "");
         // Back keeps the raw mode. Clicking the disk again is different: it returns to the
         // professional mode.
         EXPECT_EQ(f.state().SearchMode, kModeRaw);
         EXPECT_TRUE(f.window().IsChecked(ctl::kRawRecovery));
         EXPECT_FALSE(f.window().IsChecked(ctl::kProfessionalSearch));
     }},
    {"AnalysisPageToPartitionPage", ctl::kProfessionalSearch, 2, kStepPartition, kPartitionPageStatus,
     kAnalysisTables,
     [](WizardFixture& f) {
         EXPECT_EQ(f.window().DumpTree(TreeId::FileSystem), "File Systems\n");
         EXPECT_TRUE(f.window().IsShown(ctl::kPartitionTreeView));
         EXPECT_FALSE(f.window().IsShown(ctl::kFileSystemTreeView));
         EXPECT_TRUE(f.window().IsShown(ctl::kLoadLog));
         // Zero is also the index of the first volume, so the empty tree above is what shows that
         // no volume is left.
         EXPECT_EQ(f.state().SelectedFileSystem, 0);
         EXPECT_EQ(f.window().Selected(TreeId::Partition), f.state().FirstPartitionItem);
         // The same two lines that Next wrote when it first reached the partition page; the
         // volume's details must not stay in the list.
         EXPECT_EQ(Column0(f.session().tables.ResultList),
                   (std::vector<std::string>{"Partition Number : 1", "Search Mode : Professional"}));
         EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
     }},
    {"StandardBrowsePageToPartitionPage", ctl::kStandardSearch, 3, kStepPartition, kPartitionPageStatus,
     {TableId::FatEntryTable, TableId::FatEntryTable2},
     [](WizardFixture& f) {
         // The folder list and the folder tree describe the same folders and have to be emptied
         // together; only the tree's root is made again.
         EXPECT_EQ(f.session().fat.FolderList.Count(), 0u);
         EXPECT_EQ(f.window().DumpTree(TreeId::Folder), "Root\n") << "a new, empty folder tree";
         EXPECT_FALSE(f.state().SearchEntireDisk);
         EXPECT_EQ(f.session().tables.ResultList.RowCount(), 6);
         EXPECT_EQ(f.session().tables.ResultList.Cell(5, 0), "End Sector                         34816");
         EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "");
         EXPECT_TRUE(f.window().IsShown(ctl::kPartitionTreeView));
         EXPECT_FALSE(f.window().IsShown(ctl::kFolderTreeView));
         EXPECT_FALSE(f.window().IsShown(ctl::kSave));
         EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
     }},
    {"ProfessionalBrowsePageToAnalysisPage", ctl::kProfessionalSearch, 3, kStepAnalysis,
     "Press Next to show lost files and folder.", {TableId::FatEntryTable, TableId::FatEntryTable2},
     [](WizardFixture& f) {
         EXPECT_EQ(f.session().fat.FolderList.Count(), 0u);
         // No root here, unlike the standard road: this Back stops at the analysis page, and the
         // folder tree is filled by the next browse.
         EXPECT_EQ(f.window().DumpTree(TreeId::Folder), "");
         EXPECT_TRUE(f.window().IsShown(ctl::kFileSystemTreeView));
         EXPECT_FALSE(f.window().IsShown(ctl::kFolderTreeView));
         EXPECT_EQ(f.session().tables.ResultList.Columns(), std::vector<std::string>{" Partition Details "});
         // The start is read from the volume's table because it depends on how the volume was
         // formatted. The 4 is fixed by the "-s 4" that MakeWizardFatDisk passes for a FAT16 disk.
         EXPECT_EQ(Column0(f.session().tables.ResultList),
                   (std::vector<std::string>{"File System - 1", "Partition Type : FAT16",
                                             "File System Start : " +
                                                 f.session().tables.FileSystemTable2.Cell(0, col::FsCluster0Start),
                                             "Sectors Per Cluster : 4"}));
         // The image has four folders: Letters, Letters/Old, Pictures and the deleted Gone. Back
         // may empty the browse tables but not this one.
         EXPECT_GE(f.session().tables.LostDirTable.RowCount(), 4) << "the analysis stays for Next";
         EXPECT_TRUE(f.window().IsEnabled(ctl::kNext));
         // Next browses the volume again.
         f.Browse();
         EXPECT_NE(f.window().DumpTree(TreeId::Folder).find("Letters"), std::string::npos);
     }},
};

// GoogleTest finds this by the type's namespace and uses it to print a parameter; without it a
// case would be shown as raw bytes.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class WizardBack : public ::testing::TestWithParam<BackCase> {};

// Drives the wizard to the case's page, presses Back once, then makes the common checks and the
// case's own.
TEST_P(WizardBack, EmptiesWhatThePageFilled) {
    const BackCase& c = GetParam();
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.ToPartitionPage(c.modeRadio);
    // For the standard mode this one Next already ends on the browse page; for the professional
    // mode it ends on the analysis page.
    if (c.page >= 2) Next(f.wizard);
    // Only the professional road needs a second Next. A standard case with page 3 is there
    // already, and Browse() would fail on it, since it insists on starting from the analysis page.
    if (c.page >= 3 && c.modeRadio == ctl::kProfessionalSearch) f.Browse();
    // Pages 1 and 3 are compared directly with the step's number, and only the analysis page goes
    // through its constant. Renumbering the steps has to be followed here.
    ASSERT_EQ(f.state().WizardStep, c.page == 2 ? kStepAnalysis : c.page);
    // Back is tried on a page at rest; with a scan still marked as running, the emptied tables
    // would prove nothing.
    ASSERT_FALSE(f.state().ScanWorker);

    Back(f.wizard);
    EXPECT_EQ(f.state().WizardStep, c.stepAfter);
    EXPECT_EQ(f.Status(), c.statusAfter);
    for (TableId id : c.emptied) {
        if (id == TableId::ResultList && c.stepAfter != kStepDisk) continue;
        EXPECT_EQ(f.session().tables.Get(id).RowCount(), 0) << "table " << static_cast<int>(id);
    }
    c.check(f);
}

// The names become Pages/WizardBack.EmptiesWhatThePageFilled/RawPageToDiskPage and so on. The
// plain test below is in the suite WizardBack without that prefix, so a filter for both has to
// match both forms.
INSTANTIATE_TEST_SUITE_P(Pages, WizardBack, ::testing::ValuesIn(kBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Browsing an NTFS volume takes rows out of the analysis, so Back has to return them, or a second
// browse would find fewer files. The image holds one live and one deleted file, to cover both
// kinds.
TEST(WizardBack, ProfessionalNtfsBrowseBackAndNextBringsTheSameFiles) {
    WizardFixture f;
    const std::string image = MakeMbrNtfsDisk(f.dir, "ntfs.img", kWizardVolumeStart, 16 * 2048, [](const NtfsMount& m) {
        MustRun("mkdir -p " + ShellQuote(m / "Docs") + " && echo kept > " + ShellQuote(m / "Docs/kept.txt") +
                " && echo gone > " + ShellQuote(m / "Docs/gone.txt") + " && rm " + ShellQuote(m / "Docs/gone.txt"));
    });
    f.Open(image);
    f.ToPartitionPage(ctl::kProfessionalSearch);
    Next(f.wizard);
    f.Browse();
    // Makes one text per file from its name, sector and deleted mark. They are sorted because the
    // second browse need not fill the table in the same order.
    auto files = [&] {
        std::vector<std::string> out;
        const RecordTable& t = f.session().tables.FatEntryTable2;
        for (int r = 0; r < t.RowCount(); ++r)
            out.push_back(t.Cell(r, col::Name) + "|" + t.Cell(r, col::sector) + "|" + t.Cell(r, col::Deleted));
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = files();
    // Without this, two empty lists would compare equal at the end and the test would pass on
    // nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const std::string& row) {
        // The row starts with the file's name and ends in the separator when the deleted column is
        // empty, so this finds kept.txt as a live file.
        return row.rfind("kept.txt|", 0) == 0 && row.back() == '|';
    })) << ::testing::PrintToString(before);
    // Taken while the browse tables hold their rows, as the base for the sum after Back.
    const int ntfsRowsWhileBrowsing = f.session().tables.NtfsEntryTable.RowCount();

    Back(f.wizard);
    EXPECT_EQ(f.state().WizardStep, kStepAnalysis);
    EXPECT_EQ(f.session().tables.FatEntryTable2.RowCount(), 0);
    // Each browsed row must be back in the analysis: with 10 rows left there while browsing and 3
    // files shown, Back has to leave 13.
    EXPECT_EQ(f.session().tables.NtfsEntryTable.RowCount(), ntfsRowsWhileBrowsing + static_cast<int>(before.size()));
    EXPECT_EQ(f.window().ProgressText(ctl::kProgress), "0 % Remaining");

    f.Browse();
    EXPECT_EQ(files(), before);
}

// ---- the file-systems tree and the browse page ---------------------------------------

TEST(WizardAnalysisPage, ClickingAVolumeMakesItTheChosenOne) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.Scan(ctl::kProfessionalSearch);
    ASSERT_EQ(f.state().FileSystemsFound, 1);
    EXPECT_TRUE(f.window().IsShown(ctl::kFileSystemTreeView));
    // The labels shown during the analysis must have given way to the tree of volumes.
    for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id)
        EXPECT_FALSE(f.window().IsShown(id)) << id;
    // Emptied first, because the analysis already shows the selected volume's details; the rows
    // checked below can then come only from the click.
    f.session().tables.ResultList.Clear();
    ClickFileSystemItem(f.wizard, f.Find(TreeId::FileSystem, "File System 1 - FAT16"));
    // The index counts from 0 while the tree's text counts from 1, so "File System 1" is volume 0.
    EXPECT_EQ(f.state().SelectedFileSystem, 0);
    EXPECT_EQ(f.state().SelectedFileSystemType, "FAT16");
    EXPECT_EQ(Column0(f.session().tables.ResultList).at(0), "File System - 1");
    EXPECT_EQ(Column0(f.session().tables.ResultList).at(3), "Sectors Per Cluster : 4");
    // The root item names no volume.
    ClickFileSystemItem(f.wizard, f.Find(TreeId::FileSystem, "File Systems"));
    // Still the volume's four lines: a click on the root neither clears the list nor adds to it.
    EXPECT_EQ(f.session().tables.ResultList.RowCount(), 4);
}

// Clicks the root, a nested folder and a deleted folder in turn, so the list, the path text and
// the open-folder picture are each seen to change from one folder to the next.
TEST(WizardBrowsePage, AClickListsTheFolderAndItsPath) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.Scan(ctl::kStandardSearch);
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    RecordTable& list = f.session().tables.ResultList;

    ClickFolderItem(f.wizard, f.Find(TreeId::Folder, "Root"));
    std::vector<std::string> rows;
    for (int r = 0; r < list.RowCount(); ++r) rows.push_back(list.Cell(r, 0) + ":" + list.Cell(r, 1));
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Letters:FOLDER"), rows.end());
    // Gone keeps its whole name, while the deleted file further down is listed as _ost.txt. On FAT
    // a deletion overwrites the first byte of the short name; a long name is stored in entries of
    // its own.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Gone:Deleted FOLDER"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "top.txt:Text file"), rows.end()) << ::testing::PrintToString(rows);
    // The root's path is empty, so the paths of folders below it start with the first folder's
    // name and not with "Root".
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "");

    const TreeItem old = f.Find(TreeId::Folder, "Old");
    ClickFolderItem(f.wizard, old);
    EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "Letters/Old");
    // The view remembers the open item so that the next click can give it back its closed picture:
    // 7 while it is open, 3 again once another folder is opened.
    EXPECT_EQ(f.wizard.view.OpenFolderItem, old);
    EXPECT_EQ(f.window().ItemImage(TreeId::Folder, old), 7);
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Cell(0, 0), "older.txt");

    // The deleted folder's files are listed deleted, and the open image moves.
    const TreeItem gone = f.Find(TreeId::Folder, "Gone");
    ClickFolderItem(f.wizard, gone);
    EXPECT_EQ(f.window().ItemImage(TreeId::Folder, old), 3);
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Cell(0, 0), "_ost.txt") << "a deleted short name has lost its first letter";
    EXPECT_TRUE(StartsWith(list.Cell(0, 1), "Deleted")) << list.Cell(0, 1);
}

// A memory card's exFAT partition down both roads: the partition fills the
// type box with "exFAT", and the browse page lists its folders and files,
// deleted ones marked, with their dates and sizes.
TEST(WizardBrowsePage, ExfatCardBrowsesDownBothRoads) {
    for (int mode : {ctl::kStandardSearch, ctl::kProfessionalSearch}) {
        // Adds the mode's number to every failure below, since both roads run through the same
        // lines.
        SCOPED_TRACE(mode);
        WizardFixture f;
        const std::string image = f.dir / "card.img";
        // Works on a copy in the test's own folder, so the image is opened under the name card.img
        // and the set's file is left as it is.
        std::filesystem::copy_file(ImageSet("exfat-tree", f.dir) + "/tree.img", image);
        f.Open(image);
        f.Scan(mode);
        if (mode == ctl::kProfessionalSearch) f.Browse();
        ASSERT_EQ(f.state().WizardStep, kStepBrowse);
        // The type was filled in on the partition page and must still be there after the scan and
        // the browse.
        EXPECT_EQ(f.window().GetText(ctl::kPartitionType), "exFAT");
        RecordTable& list = f.session().tables.ResultList;
        // Reads the list anew at each call, because every click on a folder replaces its rows.
        auto rows = [&] {
            std::vector<std::string> out;
            for (int r = 0; r < list.RowCount(); ++r) out.push_back(list.Cell(r, 0) + ":" + list.Cell(r, 1));
            return out;
        };
        ClickFolderItem(f.wizard, f.Find(TreeId::Folder, "Root"));
        const auto root = rows();
        for (const char* want : {"DCIM:FOLDER", "gone:Deleted FOLDER", "del.txt:Deleted Text file"})
            EXPECT_NE(std::find(root.begin(), root.end(), want), root.end()) << want << ::testing::PrintToString(root);
        const TreeItem canon = f.Find(TreeId::Folder, "100CANON");
        ClickFolderItem(f.wizard, canon);
        EXPECT_EQ(f.window().GetText(ctl::kCurrentFolder), "DCIM/100CANON");
        ASSERT_EQ(list.RowCount(), 3);
        EXPECT_EQ(list.Cell(0, 0), "IMG_0001.JPG");
        EXPECT_EQ(list.Cell(0, 2), "300000");
        // Only the presence of a date is required; its wording is not fixed here.
        EXPECT_NE(list.Cell(0, 3), "");
        ClickFolderItem(f.wizard, f.Find(TreeId::Folder, "sub"));
        ASSERT_EQ(list.RowCount(), 1);
        EXPECT_EQ(list.Cell(0, 0), "g2.txt");
        EXPECT_TRUE(StartsWith(list.Cell(0, 1), "Deleted")) << list.Cell(0, 1);
    }
}

// Selects only the rows of the root, so the files in Letters, Letters/Old and Pictures can reach
// the destination only if selected folders are saved with all they hold and under their own paths.
TEST(WizardBrowsePage, ProfessionalRoadSavesTheWholeScanByteForByte) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.Scan(ctl::kProfessionalSearch);
    f.Browse();
    ClickFolderItem(f.wizard, f.Find(TreeId::Folder, "Root"));
    RecordTable& list = f.session().tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, true);
    const std::string out = f.dir / "saved";
    // Must be queued before the save starts, because SaveFromList asks the window for the
    // destination folder.
    f.window().QueueDestination(out);
    ASSERT_TRUE(SaveFromList(f.wizard));
    EXPECT_FALSE(f.session().save.SaveWorker);
    EXPECT_EQ(ReadFileBytes(out + "/Letters/first.txt"), ReadFileBytes(f.dir / "a.txt"));
    EXPECT_EQ(ReadFileBytes(out + "/Letters/Old/older.txt"), ReadFileBytes(f.dir / "a.txt"));
    // The file has 70000 bytes and a cluster 4 * 512 = 2048, so it takes 35 clusters and fills the
    // last only in part. A save that wrote whole clusters would give 71680 bytes and fail here.
    EXPECT_EQ(ReadFileBytes(out + "/Pictures/photo.bin"), ReadFileBytes(f.dir / "b.bin"));
}

// ---- leaving ------------------------------------------------------------------

constexpr const char* kSaveQuestion = "Do you want to save the recovery?";
// Asked when the window is being closed. The exit command uses other words, "Do you want to
// Exit?", and the tests tell the two ways out apart by them.
constexpr const char* kExitQuestion = "Do you want to exit from SalvoraDataRetriever?";
// Takes the place of the exit question while a scan or a partition search is running.
constexpr const char* kTerminateQuestion = "Do you want to terminate current process?";

// The state of the session when the window is closed, and the whole conversation expected. The
// answers are used up in order, one for each question.
struct CloseCase {
    const char* name;
    std::int32_t step;
    bool saved;
    bool scanWorker;
    bool partitionWorker;
    bool browseWorker;
    std::vector<int> answers;
    std::vector<std::string> questions;
    CloseAnswer result;
};

// A running scan or partition search brings the terminate question alone. Otherwise the log is
// offered first, but only on the browse page, unsaved and with no browse preparation running, and
// the exit question follows. In the first case No declines the log and Yes leaves, so the result
// is Close.
const CloseCase kCloseCases[] = {
    {"BrowsePageUnsavedOffersTheLogThenAsks", kStepBrowse, false, false, false, false, {kIdNo, kIdYes},
     {kSaveQuestion, kExitQuestion}, CloseAnswer::Close},
    {"BrowsePageSavedOnlyAsks", kStepBrowse, true, false, false, false, {kIdYes}, {kExitQuestion},
     CloseAnswer::Close},
    {"DiskPageNoKeepsTheWindow", kStepDisk, false, false, false, false, {kIdNo}, {kExitQuestion},
     CloseAnswer::Stay},
    {"ScanRunningAsksToTerminate", kStepAnalysis, false, true, false, false, {kIdYes}, {kTerminateQuestion},
     CloseAnswer::Close},
    {"ScanRunningNoKeepsTheWindow", kStepAnalysis, false, true, false, false, {kIdNo}, {kTerminateQuestion},
     CloseAnswer::Stay},
    {"StandardScanOnTheBrowsePageOffersNoLog", kStepBrowse, false, true, false, false, {kIdYes},
     {kTerminateQuestion}, CloseAnswer::Close},
    {"PartitionSearchAsksToTerminate", kStepPartition, false, false, true, false, {kIdYes}, {kTerminateQuestion},
     CloseAnswer::Close},
    {"PartitionSearchNoKeepsTheWindow", kStepPartition, false, false, true, false, {kIdNo}, {kTerminateQuestion},
     CloseAnswer::Stay},
    // The log is not offered while the browse preparation still fills the tables.
    {"BrowsePreparationRunningOffersNoLog", kStepBrowse, false, false, false, true, {kIdYes}, {kExitQuestion},
     CloseAnswer::Close},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class WizardClose : public ::testing::TestWithParam<CloseCase> {};

// Sets the flags by hand and opens no disk: the questions are decided from the step, the saved
// mark and the worker marks alone.
TEST_P(WizardClose, AsksInOrder) {
    const CloseCase& c = GetParam();
    WizardFixture f;
    f.state().WizardStep = c.step;
    f.state().RecoverySaved = c.saved;
    f.state().ScanWorker = c.scanWorker;
    f.state().PartitionSearchWorker = c.partitionWorker;
    f.state().BrowseWorker = c.browseWorker;
    // The answers have to be waiting before ConfirmClose asks.
    for (int a : c.answers) f.window().QueueMessageAnswer(a);
    EXPECT_EQ(ConfirmClose(f.wizard), c.result);
    std::vector<std::string> asked;
    for (const MessageRecord& m : f.window().Messages()) {
        asked.push_back(m.text);
        EXPECT_EQ(m.caption, "SalvoraDataRetriever");
        EXPECT_EQ(m.flags, unsigned(kMbYesNo | kMbSystemModal));
    }
    // Comparing the whole list also catches a question too many, one left out, or the right ones
    // in the wrong order.
    EXPECT_EQ(asked, c.questions);
    EXPECT_FALSE(f.session().EndRequested()) << "the front end ends the workers once the window may close";
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardClose, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Yes saves the log, then No to the exit question keeps the window. The log must be written and
// marked as saved even though the user stays.
TEST(WizardClose, YesToTheLogWritesItBeforeAsking) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.Scan(ctl::kStandardSearch);
    f.window().QueueMessageAnswer(kIdYes);
    // Queued between the two answers to follow the conversation: save, file name, exit. The name
    // is given in small letters, but the file is looked for as SCAN.WNF, since the log's file name
    // is put in capitals.
    f.window().QueueLogFile(f.dir / "scan.wnf");
    f.window().QueueMessageAnswer(kIdNo);
    EXPECT_EQ(ConfirmClose(f.wizard), CloseAnswer::Stay);
    EXPECT_TRUE(f.state().RecoverySaved);
    EXPECT_FALSE(ReadFileBytes(f.dir / "SCAN.WNF").empty());
}

// A log that was loaded is saved already: leaving does not offer to save it.
TEST(WizardClose, ALoadedLogIsNotOfferedAgain) {
    WizardFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    f.Scan(ctl::kStandardSearch);
    const std::string log = f.dir / "SCAN.WNF";
    // A result of 1 means that the log was written; the rest of the test needs the file.
    ASSERT_EQ(WriteRecoveryLog(f.session(), log), 1);
    Back(f.wizard);
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
    // Cleared by hand so that the true value below can come only from loading the log.
    f.state().RecoverySaved = false;
    f.window().QueueLogFile(log);
    LoadLogButton(f.wizard);
    // Loading a log replaces the scan: the wizard goes from the partition page straight to the
    // browse page.
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    EXPECT_TRUE(f.state().RecoverySaved);
    EXPECT_EQ(f.Status(), "To save items, please select and press save button or right click on right hand pane.");
    // A single answer is queued because a single question is expected; the count of messages below
    // confirms it.
    f.window().QueueMessageAnswer(kIdYes);
    EXPECT_EQ(ConfirmClose(f.wizard), CloseAnswer::Close);
    ASSERT_EQ(f.window().Messages().size(), 1u);
    EXPECT_EQ(f.window().Messages()[0].text, kExitQuestion);
    // Nor does the exit command (Ctrl+Q): one question, and out.
    f.window().QueueMessageAnswer(kIdYes);
    EXPECT_EQ(ExitCommand(f.wizard), CloseAnswer::Close);
    // The window keeps its messages across calls, so this is one from ConfirmClose and one from
    // ExitCommand.
    ASSERT_EQ(f.window().Messages().size(), 2u);
    EXPECT_EQ(f.window().Messages()[1].text, "Do you want to Exit?");
}

// The reason a disk cannot be opened: the rights only when it is one of
// rights, else what the system said.
TEST(WizardOpening, UnreadableDevicesAreToldWithTheSystemsReason) {
    // EACCES is told as a missing permission, along with the command that adds the user to the
    // disk group.
    const std::string rights = UnreadableDevicesText({{"/dev/sdb", EACCES}});
    EXPECT_NE(rights.find("Cannot read /dev/sdb: permission denied."), std::string::npos) << rights;
    EXPECT_NE(rights.find("sudo usermod -aG disk"), std::string::npos);
    const std::string busy = UnreadableDevicesText({{"/dev/sdc", EBUSY}});
    // Any other error gives the system's own text and a full stop, with no advice about rights,
    // which could not help with a busy device.
    EXPECT_EQ(busy, "Cannot read /dev/sdc: " + std::string(std::strerror(EBUSY)) + ".");
    // EPERM is a missing right for a user, but not for root, who has them all.
    const std::string eperm = UnreadableDevicesText({{"/dev/sdd", EPERM}});
    // The expected text depends on who runs the test, so both branches are needed for it to pass
    // as root and as an ordinary user.
    if (::geteuid() == 0) {
        EXPECT_EQ(eperm.find("sudo"), std::string::npos) << eperm;
        EXPECT_NE(eperm.find(std::strerror(EPERM)), std::string::npos) << eperm;
    } else {
        EXPECT_NE(eperm.find("permission denied"), std::string::npos) << eperm;
    }
    // The reason is passed without its full stop; the function puts the path and a line break
    // before it and the full stop after it.
    EXPECT_EQ(RefusedImageText("/x/note.txt", "/x/note.txt holds 25 bytes, less than one sector of 512 bytes: it is not a "
                                              "disk image"),
              "Cannot read the disk image /x/note.txt:\n/x/note.txt holds 25 bytes, less than one sector of 512 bytes: "
              "it is not a disk image.");
}

// Like CloseCase, but for the exit command, which ends the workers itself; so each case also says
// whether that must have happened.
struct ExitCase {
    const char* name;
    std::int32_t step;
    bool scanWorker;
    bool rawWorker;
    std::vector<int> answers;
    std::vector<std::string> questions;
    CloseAnswer result;
    // Expected both of the session's end request and of the save's abort flag.
    bool workersEnded;
};

// The order is the reverse of closing the window: the exit question comes first and the log is
// offered after a Yes. In AfterAScanOffersTheLog, Yes and then No still closes, since declining
// the log does not cancel the exit, and no worker is told to end because none is running. After a
// No the running scan must go on untouched.
const ExitCase kExitCases[] = {
    {"NoKeepsEverything", kStepAnalysis, true, false, {kIdNo}, {"Do you want to Exit?"}, CloseAnswer::Stay, false},
    {"DuringAScanEndsItAndOffersNoLog", kStepBrowse, true, false, {kIdYes}, {"Do you want to Exit?"},
     CloseAnswer::Close, true},
    {"AfterAScanOffersTheLog", kStepBrowse, false, false, {kIdYes, kIdNo},
     {"Do you want to Exit?", kSaveQuestion}, CloseAnswer::Close, false},
    {"DuringRawRecoveryEndsIt", kStepPartition, false, true, {kIdYes}, {"Do you want to Exit?"},
     CloseAnswer::Close, true},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class WizardExit : public ::testing::TestWithParam<ExitCase> {};

// The worker marks are set by hand with no thread behind them, so what is tested is the request to
// end and not the ending itself.
TEST_P(WizardExit, AsksAndEndsTheWorkers) {
    const ExitCase& c = GetParam();
    WizardFixture f;
    f.state().WizardStep = c.step;
    f.state().ScanWorker = c.scanWorker;
    f.state().RawRecoveryWorker = c.rawWorker;
    for (int a : c.answers) f.window().QueueMessageAnswer(a);
    EXPECT_EQ(ExitCommand(f.wizard), c.result);
    std::vector<std::string> asked;
    for (const MessageRecord& m : f.window().Messages()) asked.push_back(m.text);
    EXPECT_EQ(asked, c.questions);
    // ConfirmClose leaves this request to the front end; ExitCommand must make it itself when a
    // worker is running and the user agreed.
    EXPECT_EQ(f.session().EndRequested(), c.workersEnded);
    // A save watches a flag of its own, so it has to be raised together with the session's
    // request; the comparison turns the number into a yes or no.
    EXPECT_EQ(f.session().save.Progress.AbortRequested != 0, c.workersEnded);
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace salvora::testing
