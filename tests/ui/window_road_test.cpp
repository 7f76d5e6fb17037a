// Whole roads through the real window on generated disk images.
#include <filesystem>

#include "base/text.h"

#include "tests/ui/window_fixture.h"
#include "tests/wizard/wizard_fixture.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// Every file under a folder, by its path below it in lower case (mtools
// shows short names in lower case, the volume holds them in upper case), the
// save's report aside.
std::map<std::string, std::vector<std::uint8_t>> FilesUnder(const std::string& root) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename() != "salvora-report.xml")
            out[AsciiLower(fs::relative(e.path(), root).string())] = ReadFileBytes(e.path().string());
    return out;
}

// Disk page to the browse page: the disk, a mode, Next, Next (and Next again
// after a professional analysis).
void WalkToBrowsePage(WindowFixture& f, int modeRadio) {
    f.ClickDisk(0);
    ASSERT_TRUE(f.Shown(modeRadio));
    f.Click(modeRadio);
    f.Click(ctl::kNext);
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
    ASSERT_TRUE(f.Shown(ctl::kPartitionTreeView));
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    if (modeRadio == ctl::kProfessionalSearch) {
        ASSERT_EQ(f.state().WizardStep, kStepAnalysis);
        ASSERT_TRUE(f.Shown(ctl::kFileSystemTreeView));
        f.Click(ctl::kNext);
        ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    }
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    f.window.SyncViews();
    ASSERT_TRUE(f.Shown(ctl::kFolderTreeView));
}

TEST(WindowRoad, ProfessionalSearchSavesTheWholeScanByteForByte) {
    WindowFixture f;
    const std::string image = MakeWizardFatDisk(f.dir, 32, 80 * 2048);
    f.Open(image);
    WalkToBrowsePage(f, ctl::kProfessionalSearch);
    EXPECT_TRUE(f.Shown(ctl::kSave));
    EXPECT_TRUE(f.Shown(ctl::kSaveLog));

    f.ClickItem(TreeId::Folder, "Root");
    f.window.SyncViews();
    QTreeView* list = f.window.ListView(ctl::kResultList);
    ASSERT_GE(list->model()->rowCount(), 3);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);

    const std::string out = f.dir / "saved";
    auto answered = AnswerFileSaving(out);
    f.Click(ctl::kSave);
    ASSERT_TRUE(*answered);
    // The run ends with its summary, which opens the folder on request.
    const std::string summary = f.Summary();
    ASSERT_TRUE(WaitUntil([&] { return f.Idle() && !f.window.OpenSavingDialog() && !f.window.OpenWaitDialog(); }));
    EXPECT_NE(summary.find("files taken:"), std::string::npos) << summary;
    EXPECT_NE(summary.find(") saved to " + out + "."), std::string::npos) << summary;
    QString opened;
    ui::CSummaryDlg::SetFolderOpener([&opened](const QString& folder) {
        opened = folder;
        return true;
    });
    ClickButton(qobject_cast<QAbstractButton*>(f.window.OpenSummary()->Control(ui::CSummaryDlg::kOpenFolder)));
    ui::CSummaryDlg::SetFolderOpener(nullptr);
    EXPECT_EQ(opened.toStdString(), out);

    // What was saved is what mtools put on the volume.
    const std::string check = f.dir / "copied";
    MustRun("mkdir " + ShellQuote(check) + " && mcopy -s -n -i " + ShellQuote(MtoolsTarget(image, kWizardVolumeStart)) +
            " '::*' " + ShellQuote(check + "/"));
    auto saved = FilesUnder(out), copied = FilesUnder(check);
    ASSERT_EQ(copied.size(), 4u);
    for (const auto& [path, bytes] : copied) {
        ASSERT_TRUE(saved.count(path)) << path << " was not saved";
        EXPECT_EQ(saved[path], bytes) << path;
        saved.erase(path);
    }
    // Beyond them only the file of the deleted folder, which mtools does not see.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.begin()->first, "gone/_ost.txt");
}

}  // namespace
}  // namespace salvora::testing
