// The dialogs, opened through the calls the main window makes and answered
// with the mouse and the keyboard as a user would.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBrowser>
#include <atomic>
#include <chrono>
#include <thread>

#include "save/save_options.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialogs/bad_sector_dlg.h"
#include "ui/dialogs/help_viewer.h"
#include "ui/dialogs/log_file_dialog.h"
#include "ui/dialogs/progress_dlgs.h"
#include "ui/dialogs/recovery_settings_dlg.h"
#include "ui/dialogs/save_prompts_dlg.h"
#include "ui/dialogs/startup_dlgs.h"
#include "ui/skin/animated_picture.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/text_progress.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

using namespace salvora::ui;

// How a prompt is answered: a button by id, Esc, or the close box.
constexpr int kEsc = -1;
// Answer() tests for these two values before it clicks, so no button id used in a case may equal
// them.
constexpr int kCloseBox = -2;

// Keys go to the dialog itself, not to a focused child, so it is the dialog's own handling of Esc
// that is tested. close() takes the same path through the close event as the window's close box.
template <class D>
void Answer(D& dialog, int how) {
    if (how == kEsc)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else if (how == kCloseBox)
        dialog.close();
    else
        ClickControl(dialog, how);
}

// A missing control, or one that is neither a button nor a label, gives an empty string, so a
// wrong id shows up as a failed comparison and not as a crash.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return QString();
}

// ---------------------------------------------------------------- Bad Sector Encountered

struct BadSectorCase {
    const char* name;
    int how;
    BadSectorAnswer expected;
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure; otherwise it
// would dump the struct's bytes.
void PrintTo(const BadSectorCase& c, std::ostream* os) { *os << c.name; }

class BadSectorPrompt : public ::testing::TestWithParam<BadSectorCase> {};

// The answer is arranged before the dialog opens, because Ask() returns only once the dialog has
// been left. The callback gets a copy of the case.
TEST_P(BadSectorPrompt, ReturnsTheAnswerOfEachWayOut) {
    const BadSectorCase c = GetParam();
    WhenModal<CBadSectorDlg>([c](CBadSectorDlg& d) { Answer(d, c.how); });
    EXPECT_EQ(CBadSectorDlg::Ask(), c.expected);
}

// The last two cases fix the rule that leaving without a button means Skip for this one sector,
// not SkipAll. The names become parts of test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadSectorPrompt,
    ::testing::Values(BadSectorCase{"Retry", CBadSectorDlg::kRetry, BadSectorAnswer::Retry},
                      BadSectorCase{"Skip", CBadSectorDlg::kSkip, BadSectorAnswer::Skip},
                      BadSectorCase{"RetryAll", CBadSectorDlg::kRetryAll, BadSectorAnswer::RetryAll},
                      BadSectorCase{"SkipAll", CBadSectorDlg::kSkipAll, BadSectorAnswer::SkipAll},
                      BadSectorCase{"Esc", kEsc, BadSectorAnswer::Skip},
                      BadSectorCase{"CloseBox", kCloseBox, BadSectorAnswer::Skip}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the texts exactly, including the space before the full stop in the message and the
// tooltip of Retry All, which differs from its caption.
TEST(BadSectorPromptTexts, CaptionButtonsAndTooltips) {
    CBadSectorDlg d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Bad Sector Encountered"));
    EXPECT_EQ(TextOf(d.Control(CBadSectorDlg::kMessage)), QStringLiteral("Bad Sector encountered ."));
    const std::pair<int, std::pair<const char*, const char*>> buttons[] = {
        {CBadSectorDlg::kRetry, {"Retry", "Retry"}},
        {CBadSectorDlg::kSkip, {"Skip", "Skip"}},
        {CBadSectorDlg::kRetryAll, {"Retry All", "Yes To All"}},
        {CBadSectorDlg::kSkipAll, {"Skip All", "Skip All"}},
    };
    for (const auto& [id, texts] : buttons) {
        auto* b = qobject_cast<CSkinButton*>(d.Control(id));
        // An assertion that ends the test, since the lines below use the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromLatin1(texts.first));
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(texts.second));
        EXPECT_EQ(b->ImageCount(), 2);
    }
    // Enter retries.
    d.show();
    // The key is sent only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Sent to the dialog and not to a button, so it has to arrive at the default button. No modal
    // loop runs here, and the result is read from the dialog object afterwards.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(d.Answer(), BadSectorAnswer::Retry);
}

// ---------------------------------------------------------------- Recovery Settings

// Clicks the radios by id, picks "After" day 15 with the keyboard, then leaves
// by `how`.
struct SettingsCase {
    const char* name;
    int how;
    // Both what Run() has to return and whether the options may differ afterwards.
    bool applied;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class RecoverySettings : public ::testing::TestWithParam<SettingsCase> {};

// The same edits are made in each case and only the way out differs, so a difference in the result
// comes from that alone.
TEST_P(RecoverySettings, ApplyKeepsTheChoicesAndEveryOtherWayOutUndoesThem) {
    const SettingsCase c = GetParam();
    // Starts from settings that differ from the clicks made below, FAT1 against FAT2 and the
    // inverted selection against all files. With equal values an undo that does nothing would pass
    // unnoticed.
    SaveOptions options;
    // Opened and applied once before, with an earlier day of "01" chosen.
    options.ChainMode = kChainFat1;
    options.SaveMode = kInvertSelection;
    ApplyRecoverySettings(options, DateSelections{0, 11, 60, 0, 0, 0});
    // A copy taken after the first apply, so the cancelled cases are compared with the applied
    // state and not with the defaults.
    const SaveOptions before = options;

    // Runs while Run() below is waiting in the dialog. The checks on the options come after Run()
    // has returned.
    WhenModal<CRecoverySettingsDlg>([c](CRecoverySettingsDlg& d) {
        auto* earlierDay = qobject_cast<QComboBox*>(d.Control(CRecoverySettingsDlg::kEarlierDay));
        EXPECT_EQ(earlierDay->currentText(), QStringLiteral("31"));  // an index of 0 counts as unset
        ClickIndicator(d.Control(ctl::kSettingsChainFat2));
        ClickIndicator(d.Control(ctl::kSettingsExcludeDeleted));
        ClickIndicator(d.Control(ctl::kSettingsSaveAll));
        auto* afterDay = qobject_cast<QComboBox*>(d.Control(CRecoverySettingsDlg::kAfterDay));
        afterDay->setFocus();
        // The list starts at "01", index 0, so 14 steps down lead to index 14, which is day "15".
        for (int i = 0; i < 14; ++i) QTest::keyClick(afterDay, Qt::Key_Down);
        EXPECT_EQ(afterDay->currentText(), QStringLiteral("15"));
        Answer(d, c.how);
    });
    // Works on the caller's options directly, which is why the cancelled cases have to compare
    // them with the copy.
    const bool applied = CRecoverySettingsDlg::Run(options);
    EXPECT_EQ(applied, c.applied);
    if (c.applied) {
        EXPECT_EQ(options.ChainMode, kChainFat2);
        EXPECT_EQ(options.DeletedMode, kExcludeDeleted);
        EXPECT_EQ(options.SaveMode, kSaveAll);
        // The fields hold list indexes, one less than the day: 14 for the 15th here and 30 for the
        // 31st below. The date window holds the real days, 15 and 31.
        EXPECT_EQ(options.AfterDay, 14);
        // Went in as 0 and comes back as 30: the dialog showed "31" for the unset day, and Apply
        // stores what is shown.
        EXPECT_EQ(options.EarlierDay, 30);
        EXPECT_TRUE(options.DateWindow.On());
        EXPECT_EQ(options.DateWindow.LowerDay, 15);
        EXPECT_EQ(options.DateWindow.UpperDay, 31);
        EXPECT_EQ(options.DateWindow.UpperYear, 2030);
    } else {
        // After any way out but Apply, each setting touched by the clicks has to be back at its
        // earlier value, and so does the date window derived from them.
        EXPECT_EQ(options.ChainMode, before.ChainMode);
        EXPECT_EQ(options.DeletedMode, before.DeletedMode);
        EXPECT_EQ(options.SaveMode, before.SaveMode);
        EXPECT_EQ(options.AfterDay, before.AfterDay);
        EXPECT_EQ(options.DateWindow, before.DateWindow);
    }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, RecoverySettings,
                         ::testing::Values(SettingsCase{"Apply", CRecoverySettingsDlg::kApply, true},
                                           SettingsCase{"Cancel", CRecoverySettingsDlg::kCancel, false},
                                           SettingsCase{"Esc", kEsc, false},
                                           SettingsCase{"CloseBox", kCloseBox, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog is only constructed and never shown, which is enough to read its controls.
TEST(RecoverySettingsDialog, FirstOpeningShowsTheDefaultDatesAndTheTexts) {
    SaveOptions options;
    CRecoverySettingsDlg d(options);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Recovery Settings"));
    // Meant for ids of combo boxes only; the cast is not checked, so another id would crash the
    // test.
    auto text = [&](int id) { return qobject_cast<QComboBox*>(d.Control(id))->currentText(); };
    EXPECT_EQ(text(CRecoverySettingsDlg::kEarlierDay) + "/" + text(CRecoverySettingsDlg::kEarlierMonth) + "/" +
                  text(CRecoverySettingsDlg::kEarlierYear),
              QStringLiteral("31/12/2030"));
    EXPECT_EQ(text(CRecoverySettingsDlg::kAfterDay) + "/" + text(CRecoverySettingsDlg::kAfterMonth) + "/" +
                  text(CRecoverySettingsDlg::kAfterYear),
              QStringLiteral("01/01/1970"));
    // The texts are compared as stored: the space after "FAT1" counts, and the "&" in "&Apply" is
    // the shortcut marker that Qt does not draw.
    const std::pair<int, const char*> texts[] = {
        {ctl::kSettingsChainAuto, "Auto"},
        {ctl::kSettingsChainFat1, "FAT1 "},
        {ctl::kSettingsChainFat2, "FAT2"},
        {ctl::kSettingsChainContiguous, "Contiguous"},
        {ctl::kSettingsIncludeDeleted, "Include Deleted File(s)"},
        {ctl::kSettingsExcludeDeleted, "Exclude Deleted File(s)"},
        {ctl::kSettingsDeletedOnly, "Save Deleted Files only"},
        {ctl::kSettingsSaveSelected, "Save Selected File(s)"},
        {ctl::kSettingsSaveAll, "Save all File(s)"},
        {ctl::kSettingsInvertSelection, "Invert Selection"},
        {CRecoverySettingsDlg::kApply, "&Apply"},
        {CRecoverySettingsDlg::kCancel, "Cancel"},
        {CRecoverySettingsDlg::kBadSectorCheck, "Recovery of bad sectors."},
        {1356, "Earlier"},
        {1357, "After"},
        {1346, "Recovery of bad sectors"},
        {1347, "times."},
    };
    // The id is printed with a failure, since the loop's line alone would not tell which control
    // is wrong.
    for (const auto& [id, expected] : texts) EXPECT_EQ(TextOf(d.Control(id)), QString::fromLatin1(expected)) << id;
    // The list's type is spelled out because C++ cannot deduce it from nested braces in a
    // range-based for.
    for (const auto& [id, title] : std::initializer_list<std::pair<int, const char*>>{
             {1352, "Saving Mode"}, {1351, "Operations"}, {1354, "Save Files"}, {1353, "File Updated"},
             {1350, "Bad Sector Recovery"}})
        EXPECT_EQ(qobject_cast<QGroupBox*>(d.Control(id))->title(), QString::fromLatin1(title));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(d.Control(ctl::kSettingsChainAuto))->isChecked());
    EXPECT_EQ(options, SaveOptions{});  // nothing written while open
}

// ---------------------------------------------------------------- Replace File Confirmation

struct ReplaceCase {
    const char* name;
    int how;
    // Also the expected applyToAll, whichever way the dialog is left.
    bool check;
    const char* typeExisting;  // typed over box 1150 first; null: left as proposed
    const char* typeRename;    // typed over box 1151 first
    // The button reported to the caller; Esc and the close box have none of their own and are
    // expected as Skip.
    ReplaceButton expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplacePrompt : public ::testing::TestWithParam<ReplaceCase> {};

// Beyond the button, the prompt has to hand back the tick and both paths, so that a caller can go
// on with a path the user has edited.
TEST_P(ReplacePrompt, ReturnsTheButtonTheCheckBoxAndThePathsAsLeft) {
    const ReplaceCase c = GetParam();
    WhenModal<CReplaceFileDlg>([c](CReplaceFileDlg& d) {
        auto* existing = qobject_cast<QLineEdit*>(d.Control(CReplaceFileDlg::kExistingPath));
        auto* rename = qobject_cast<QLineEdit*>(d.Control(CReplaceFileDlg::kRenamePath));
        EXPECT_EQ(existing->text(), QStringLiteral("/out/a.jpg"));
        EXPECT_EQ(rename->text(), QStringLiteral("/out/a.jpg.Oruv1"));
        // Selecting everything first makes the typed text replace the proposed path; otherwise the
        // two would be mixed.
        auto type = [](QLineEdit* box, const char* text) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(text));
        };
        if (c.typeExisting) type(existing, c.typeExisting);
        if (c.typeRename) type(rename, c.typeRename);
        // Done before the answer, as any way out ends the dialog. A click turns the box on only
        // because it starts out clear, which the cases without a tick confirm.
        if (c.check) ClickIndicator(d.Control(CReplaceFileDlg::kApplyToAll));
        Answer(d, c.how);
    });
    const ReplaceChoice choice = CReplaceFileDlg::Ask(nullptr, "/out/a.jpg", "/out/a.jpg.Oruv1");
    EXPECT_EQ(choice.button, c.expected);
    EXPECT_EQ(choice.applyToAll, c.check);
    // A path that was not typed over has to come back exactly as it was proposed.
    EXPECT_EQ(choice.existingPath, c.typeExisting ? c.typeExisting : "/out/a.jpg");
    EXPECT_EQ(choice.renamePath, c.typeRename ? c.typeRename : "/out/a.jpg.Oruv1");
}

// Edits are tried on the box that belongs to the button, the existing path with Overwrite and the
// other with Rename. EscSkips also ticks the box, which shows that the tick survives Esc and turns
// the answer into a skip of all.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReplacePrompt,
    ::testing::Values(
        ReplaceCase{"Overwrite", CReplaceFileDlg::kOverwrite, false, nullptr, nullptr, ReplaceButton::Overwrite},
        ReplaceCase{"OverwriteEditedPath", CReplaceFileDlg::kOverwrite, false, "/out/b.jpg", nullptr,
                    ReplaceButton::Overwrite},
        ReplaceCase{"OverwriteAll", CReplaceFileDlg::kOverwrite, true, nullptr, nullptr, ReplaceButton::Overwrite},
        ReplaceCase{"Skip", CReplaceFileDlg::kSkip, false, nullptr, nullptr, ReplaceButton::Skip},
        ReplaceCase{"SkipAll", CReplaceFileDlg::kSkip, true, nullptr, nullptr, ReplaceButton::Skip},
        ReplaceCase{"RenameEditedPathToAll", CReplaceFileDlg::kRename, true, nullptr, "/out/a (2).jpg",
                    ReplaceButton::Rename},
        ReplaceCase{"Rename", CReplaceFileDlg::kRename, false, nullptr, nullptr, ReplaceButton::Rename},
        ReplaceCase{"Abort", CReplaceFileDlg::kAbort, false, nullptr, nullptr, ReplaceButton::Abort},
        ReplaceCase{"EscSkips", kEsc, true, nullptr, nullptr, ReplaceButton::Skip},
        ReplaceCase{"CloseBoxSkips", kCloseBox, false, nullptr, nullptr, ReplaceButton::Skip}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplacePromptTexts, CaptionLabelsAndEnterSkips) {
    CReplaceFileDlg d("/out/a.jpg", "/out/a.jpg.Oruv1");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Replace File Confirmation"));
    EXPECT_EQ(TextOf(d.Control(CReplaceFileDlg::kMessage)),
              QStringLiteral("The File Already Exists. Do you want to replace the existing file."));
    EXPECT_EQ(TextOf(d.Control(1335)), QStringLiteral("Recovered File"));
    EXPECT_EQ(TextOf(d.Control(1336)), QStringLiteral("Rename File"));
    EXPECT_EQ(TextOf(d.Control(CReplaceFileDlg::kApplyToAll)), QStringLiteral("Apply answer to all"));
    // The ids are written as plain numbers here, which ties the buttons to 1 to 4 in this order.
    // Caption and tooltip are the same for each.
    for (const auto& [id, text] : std::initializer_list<std::pair<int, const char*>>{
             {1, "Overwrite"}, {2, "Skip"}, {3, "Rename"}, {4, "Abort"}}) {
        EXPECT_EQ(TextOf(d.Control(id)), QString::fromLatin1(text));
        EXPECT_EQ(d.Control(id)->toolTip(), QString::fromLatin1(text));
    }
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Enter has to mean Skip and not Overwrite, so a key pressed by accident does not replace an
    // existing file.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(d.Choice().button, ReplaceButton::Skip);
}

// ---------------------------------------------------------------- Error Writing Destination

struct WriteErrorCase {
    const char* name;
    int how;
    // As in the bad sector prompt, Esc is expected to skip the current file only.
    WriteErrorChoice expected;
};

void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.name; }

class WriteErrorPrompt : public ::testing::TestWithParam<WriteErrorCase> {};

// The texts are checked inside the callback, because the dialog exists only while Ask() runs. The
// space at the end of the heading is part of the expected text.
TEST_P(WriteErrorPrompt, ReturnsTheAnswerOfEachWayOut) {
    const WriteErrorCase c = GetParam();
    WhenModal<CWriteErrorDlg>([c](CWriteErrorDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Error Writing Destination"));
        EXPECT_EQ(TextOf(d.Control(CWriteErrorDlg::kHeading)), QStringLiteral("Error copying current file : "));
        EXPECT_EQ(TextOf(d.Control(CWriteErrorDlg::kMessage)),
                  QStringLiteral("There may be bad sectors or error in file system or not enough space in destination."));
        Answer(d, c.how);
    });
    EXPECT_EQ(CWriteErrorDlg::Ask(), c.expected);
}

// Esc must neither abort the run nor skip all later errors, since both would decide more than the
// one file asked about.
INSTANTIATE_TEST_SUITE_P(Answers, WriteErrorPrompt,
                         ::testing::Values(WriteErrorCase{"Abort", CWriteErrorDlg::kAbort, WriteErrorChoice::Abort},
                                           WriteErrorCase{"Skip", CWriteErrorDlg::kSkip, WriteErrorChoice::Skip},
                                           WriteErrorCase{"SkipAll", CWriteErrorDlg::kSkipAll, WriteErrorChoice::SkipAll},
                                           WriteErrorCase{"Esc", kEsc, WriteErrorChoice::Skip}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- File Saving and the log dialog

TEST(FileSavingPrompt, ReturnsThePathTypedAndNothingOnCancel) {
    // Three rounds, each arranged just before its Ask(): a typed path, a cancelled one, and a
    // starting path accepted as it is.
    WhenModal<CFileSavingDlg>([](CFileSavingDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("File Saving"));
        EXPECT_EQ(TextOf(d.Control(CFileSavingDlg::kPrompt)),
                  QStringLiteral("Enter Path for Saving or Click on Browse Button"));
        auto* edit = qobject_cast<QLineEdit*>(d.Control(CFileSavingDlg::kPath));
        EXPECT_TRUE(edit->text().isEmpty());
        // The space and the slash at the end have to come back unchanged; the dialog does not tidy
        // the path.
        QTest::keyClicks(edit, QStringLiteral("/tmp/recovered files/"));
        QTest::keyClick(edit, Qt::Key_Return);  // Ok is the default button
    });
    EXPECT_EQ(CFileSavingDlg::Ask(), std::optional<std::string>("/tmp/recovered files/"));

    // Something is typed before Cancel, so the empty result shows that the text is dropped and not
    // merely that there was none.
    WhenModal<CFileSavingDlg>([](CFileSavingDlg& d) {
        QTest::keyClicks(d.Control(CFileSavingDlg::kPath), QStringLiteral("/tmp/x"));
        ClickControl(d, CFileSavingDlg::kCancel);
    });
    EXPECT_EQ(CFileSavingDlg::Ask(), std::nullopt);

    // Nothing is typed here: Ok returns the starting path given as the second argument.
    WhenModal<CFileSavingDlg>([](CFileSavingDlg& d) { ClickControl(d, CFileSavingDlg::kOk); });
    EXPECT_EQ(CFileSavingDlg::Ask(nullptr, QStringLiteral("/media/usb")), std::optional<std::string>("/media/usb"));
}

TEST(LogFileDialog, ShowsTheWnfFilterAndReturnsTheChosenFile) {
    // Made without a parent, so the test owns the dialog and the pointer deletes it. It is never
    // run; Result() is simply given the dialog code that a run would have ended with.
    std::unique_ptr<QFileDialog> save(CLogFileDialog::Make(nullptr, true));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    // The name Qt gives the type list inside its own file dialog. A native system dialog has no
    // such child, so this also fails if one is used.
    auto* types = save->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->itemText(0), QString::fromLatin1(CLogFileDialog::kFilterText));
    // The file need not exist when saving. The path is expected back as given, with no extension
    // added.
    save->selectFile(QStringLiteral("/tmp/mydisk"));
    EXPECT_EQ(CLogFileDialog::Result(*save, QDialog::Accepted), std::optional<std::string>("/tmp/mydisk"));
    // The file is still selected from above, so the dialog code alone decides that there is no
    // result.
    EXPECT_EQ(CLogFileDialog::Result(*save, QDialog::Rejected), std::nullopt);

    std::unique_ptr<QFileDialog> open(CLogFileDialog::Make(nullptr, false));
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFiles);
}

// ---------------------------------------------------------------- Saving and the wait windows

TEST(SavingDialog, StopAndSkipReachTheRunAndOnlyTheEndClosesIt) {
    // Declared before the dialog and so destroyed after it: the handlers below refer to them as
    // long as the dialog exists.
    std::atomic<int> skips{0}, stops{0};
    CSaveProgressDlg d;
    d.SetSkipHandler([&] { ++skips; });
    d.SetStopHandler([&] { ++stops; });
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Saving"));
    EXPECT_EQ(TextOf(d.Control(CSaveProgressDlg::kStop)), QStringLiteral("&Stop"));
    EXPECT_EQ(TextOf(d.Control(CSaveProgressDlg::kSkip)), QStringLiteral("S&kip"));

    EXPECT_TRUE(d.SetFieldText(savectl::kFileName, QStringLiteral("a.txt")));
    EXPECT_TRUE(d.SetFieldText(savectl::kFilesCount, QStringLiteral("1 / 3")));
    EXPECT_TRUE(d.SetFieldText(savectl::kBar, QStringLiteral("33% Completed")));
    // 1337 is no field of this dialog. The false result tells a caller that the text went nowhere.
    EXPECT_FALSE(d.SetFieldText(1337, QStringLiteral("not a field")));
    EXPECT_EQ(d.FieldText(savectl::kFileName), QStringLiteral("a.txt"));
    // Text sent to the bar's id has to appear on the bar itself.
    EXPECT_EQ(d.Bar()->ShownText(), QStringLiteral("33% Completed"));

    ClickControl(d, CSaveProgressDlg::kSkip);
    EXPECT_EQ(skips.load(), 1);
    d.close();  // the close box stops the run; the dialog stays for its end
    QTest::keyClick(&d, Qt::Key_Escape);
    ClickControl(d, CSaveProgressDlg::kStop);
    // One call for three requests: the close box, Esc and the Stop button. A second handler call
    // would ask a run to stop that is already stopping.
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(d.StopPressed());
    // A stop is only a request. The window has to stay until Finish() reports that the run has
    // really ended.
    EXPECT_TRUE(d.isVisible());
    d.Finish();
    EXPECT_FALSE(d.isVisible());
}

// Three rounds share `abort`, which the stop callback sets and the work polls: a click on Stop,
// work that ends by itself, and Esc.
TEST(WaitDialog, StopSetsTheAbortRequestWhileTheWorkerCountsAndTheEndClosesIt) {
    std::atomic<int> abort{0};
    std::atomic<long> counted{0};
    // Turns null by itself when the dialog is deleted, which lets the test see that after the
    // call.
    QPointer<CWaitDlg> seen;
    // Capturing by reference is possible because RunWithStop() returns before these locals go out
    // of scope.
    WhenModal<CWaitDlg>([&](CWaitDlg& d) {
        seen = &d;
        EXPECT_EQ(d.WaitKind(), CWaitDlg::kWithStop);
        EXPECT_EQ(TextOf(d.Control(CWaitDlg::kStop)), QStringLiteral("Stop "));
        EXPECT_FALSE(d.Control(CWaitDlg::kCount)->isVisible());
        EXPECT_TRUE(d.Picture()->IsAnimating());
        // Waits until the work has counted at least once, so the click surely arrives while it is
        // running. It also shows that the window's event loop and the work run side by side.
        EXPECT_TRUE(QTest::qWaitFor([&] { return counted.load() > 0; }));
        ClickControl(d, CWaitDlg::kStop);
    });
    const bool stopped = CWaitDlg::RunWithStop(
        nullptr,
        [&] {
            // The work has to look at the flag itself, as nothing ends it by force; without this
            // check the call would never return.
            while (!abort.load()) {
                ++counted;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [&] { abort = 1; });
    // True means the user stopped the work, false in the next round that it ended by itself.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(abort.load(), 1);
    EXPECT_GT(counted.load(), 0);
    EXPECT_TRUE(seen.isNull());  // gone with RunWithStop

    // Work that ends by itself closes the window without a click.
    abort = 0;
    std::atomic<bool> ran{false};
    // No answer is arranged for this round, so only the end of the work can close the window. The
    // flag was reset above, and it has to stay 0 because the stop callback must not run.
    EXPECT_FALSE(CWaitDlg::RunWithStop(nullptr, [&] { ran = true; }, [&] { abort = 1; }));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(abort.load(), 0);

    // Esc stops as the button does.
    WhenModal<CWaitDlg>([](CWaitDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    // The flag is still 0 from the round before, so the loop waits for Esc. If Esc did not stop
    // the work, this call would hang instead of failing.
    EXPECT_TRUE(CWaitDlg::RunWithStop(
        nullptr,
        [&] {
            while (!abort.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { abort = 1; }));
}

// This kind offers no way to stop: it has no Stop control, and neither Esc nor close() may hide
// it. Finish() is the only way out tried here that works.
TEST(WaitDialog, PlainWindowIgnoresEscAndClosesWhenTheWorkEnds) {
    CWaitDlg d(CWaitDlg::kPlain);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.Control(CWaitDlg::kStop), nullptr);
    QTest::keyClick(&d, Qt::Key_Escape);
    d.close();
    EXPECT_TRUE(d.isVisible());
    // The count can be set in the plain window as well, even after the refused attempts to close
    // it.
    EXPECT_TRUE(d.SetFieldText(CWaitDlg::kCount, QStringLiteral("12")));
    EXPECT_EQ(d.FieldText(CWaitDlg::kCount), QStringLiteral("12"));
    d.Finish();
    EXPECT_FALSE(d.isVisible());
}

// ---------------------------------------------------------------- start-up, About, help

TEST(Splash, ClosesByItselfWithoutHoldingTheEventLoop) {
    // Start() has to return at once with the window open for 150 ms; the pointer is guarded
    // because the splash deletes itself later.
    QPointer<CSplashDlg> splash = CSplashDlg::Start(150);
    ASSERT_FALSE(splash.isNull());
    // Attached while the splash still exists. The recorded count stays readable after the splash
    // is gone.
    QSignalSpy finished(splash.data(), &CSplashDlg::finished);
    EXPECT_TRUE(splash->isVisible());
    bool timerRan = false;
    // Due at 10 ms, long before the splash closes at 150 ms, so it can only be this early if the
    // event loop is free.
    QTimer::singleShot(10, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }));  // the loop runs meanwhile
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }));  // closed and deleted
    EXPECT_EQ(finished.count(), 1);
}

TEST(About, CaptionAndText) {
    WhenModal<CAboutDlg>([](CAboutDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("About SalvoraDataRetriever"));
        EXPECT_EQ(TextOf(d.Control(CAboutDlg::kText)), QStringLiteral("SalvoraDataRetriever   Version 6.7"));
        // Needed as well as tested: Show() waits until the dialog is left.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    CAboutDlg::Show();
}

TEST(Help, TheGuideOpensInAWindowWhereThereIsNoBrowser) {
    EXPECT_FALSE(CHelpViewer::BrowserUsable());  // offscreen (and root in CI)
    EXPECT_FALSE(CHelpViewer::GuideFile().isEmpty());
    // With no usable browser, the guide has to open in the program's own window.
    EXPECT_EQ(CHelpViewer::OpenGuide(), CHelpViewer::Route::Window);
    CHelpViewer* viewer = nullptr;
    // OpenGuide() returns only the route, so the window is looked up among the top-level ones.
    // Hidden viewers are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<CHelpViewer*>(w); v && v->isVisible()) viewer = v;
    ASSERT_NE(viewer, nullptr);
    // Plain text leaves the markup out, so the topics are matched against what a reader sees.
    const QString text = viewer->Browser()->toPlainText();
    EXPECT_EQ(viewer->Browser()->documentTitle(), QStringLiteral("SalvoraDataRetriever user guide"));
    for (const char* topic : {"Picking a disk", "The three search modes", "Saving files", "Recovery logs",
                              "Raw recovery", "What \"Lost\" means"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
    // After close() the viewer deletes itself once the event loop runs, so the plain pointer must
    // not be used any more. This guarded one shows when it has happened.
    QPointer<CHelpViewer> gone = viewer;
    viewer->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }));
}

}  // namespace
}  // namespace salvora::testing
