// The window's event loop over a slow disk: every read of the image takes
// 5 ms (a tired USB drive), and the real main window (Qt's offscreen
// platform) is driven as a user drives it. A 1 ms timer on the window's
// thread records the longest gap between its beats while
//   - the disk is chosen and the partition page shown,
//   - Next is pressed on the partition page (the standard search),
//   - a folder of the folder tree is expanded, then opened by a click,
//   - a file of 1 GB is opened (Enter on its row: copied, then handed over),
//   - a save meets a bad sector and Retry is pressed in its prompt.
// Goal: no gap over 100 ms.
// Usage: bench_window_stall [megabytes of the big file] [ms per read]
//        (defaults 1024 5)
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "bench/window_bench.h"
#include "save/open_file.h"
#include "tests/fat/fat_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs/bad_sector_dlg.h"
#include "ui/window/browse_view.h"

using namespace salvora;
using namespace salvora::testing;
using namespace salvora::bench;

namespace {

class KeptLauncher : public DesktopLauncher {
public:
    int Open(const std::string& path) override {
        opened.push_back(path);
        return 0;
    }
    int ChooseApplication(const std::string& path) override { return Open(path); }
    std::vector<std::string> opened;
};

[[noreturn]] void Fail(const char* what) {
    std::printf("FAILED: %s\n", what);
    std::exit(1);
}

// The row of the file list named `name`, made current and the only one selected.
QModelIndex SelectRow(QTreeView* list, const std::string& name) {
    QAbstractItemModel* m = list->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex index = m->index(r, 0);
        if (index.data().toString().toStdString() != name) continue;
        list->setFocus();
        list->setCurrentIndex(index);
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return index;
    }
    return {};
}

void Report(const char* step, const StallMeter& meter, double seconds) {
    std::printf("%-44s longest stall %6.1f ms, %5.1f ms of it working  (step took %.2f s)%s\n", step,
                meter.Longest(), meter.LongestCpuMs(), seconds, meter.Longest() > 100 ? "  OVER 100 ms" : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long mb = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1024;
    const auto msPerRead = static_cast<std::uint32_t>(argc > 2 ? std::atol(argv[2]) : 5);

    WindowFixture f;
    const TempDir& dir = f.dir;
    const std::uint32_t start = 2048;
    // FAT32 of 4 KiB clusters needs 256 MiB at least.
    const auto sectors = static_cast<std::uint32_t>(std::max(mb + 96, 300L) * 2048);
    const std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, start, sectors, 32, "-s 8");
    const std::string t = ShellQuote(MtoolsTarget(image, start));
    // The big file (zeros: its bytes do not matter here), a folder of 3,000
    // files and 20 subfolders of 100, and a small file that holds a bad sector.
    MustRun("truncate -s " + std::to_string(mb) + "M " + ShellQuote(dir / "big.bin") + " && mcopy -i " + t + " " +
            ShellQuote(dir / "big.bin") + " ::/BIG.BIN && rm " + ShellQuote(dir / "big.bin"));
    MustRun("cd " + ShellQuote(dir.path()) +
            " && mkdir -p MANY && for i in $(seq 1 3000); do echo file $i > MANY/file$i.txt; done"
            " && for d in $(seq 1 20); do mkdir -p MANY/SUB$d; for i in $(seq 1 100); do echo $d $i > "
            "MANY/SUB$d/f$i.txt; done; done && mcopy -s -i " + t + " MANY ::/ && rm -r MANY");
    MustRun("head -c 256K /dev/urandom > " + ShellQuote(dir / "bad.bin") + " && mcopy -i " + t + " " +
            ShellQuote(dir / "bad.bin") + " ::/BAD.BIN");
    const FsParams p = ReadBpb(image, start);
    std::set<std::uint64_t> bad;
    for (const FlsEntry& e : Fls(image, start))
        if (e.path == "BAD.BIN")
            bad.insert(p.Cluster0Start + std::uint64_t(p.SPC) * IstatFirstCluster(image, start, e.inode, p) +
                       100);
    if (bad.empty()) Fail("BAD.BIN not found by fls");
    MustRun("cat " + ShellQuote(image) + " > /dev/null");
    std::printf("FAT32 image of %u MB, every read %u ms; the window's longest event-loop stall (1 ms timer):\n",
                sectors / 2048, msPerRead);

    // Slow from the first read: the disk listing's reads too.
    auto slow = std::make_shared<FaultySourceProvider>(bad, msPerRead * 1000, msPerRead * 1000);
    f.session.disk.SetProvider(slow);
    StallMeter opening;
    f.Open(image);
    std::printf("%-44s longest stall %6.1f ms\n", "the window opened over the disk", opening.Longest());
    KeptLauncher launcher;
    f.window.Browse().SetLauncher(&launcher);
    StallMeter meter;
    QElapsedTimer step;
    auto idle = [&] { return f.Idle() && !f.window.Busy(); };

    // The disk and the standard search: the partition tables are read.
    meter.Reset();
    step.start();
    f.ClickDisk(0);
    f.Click(ctl::kStandardSearch);
    f.Click(ctl::kNext);
    if (!WaitUntil(idle, 600000) || f.state().WizardStep != kStepPartition) Fail("no partition page");
    Report("disk chosen, Next to the partition page", meter, step.elapsed() / 1e3);

    // Next on the partition page: the volume is identified, checked and walked.
    meter.Reset();
    step.restart();
    ClickButton(f.Button(ctl::kNext));
    if (!WaitUntil([&] { return idle() && f.state().WizardStep == kStepBrowse; }, 600000)) Fail("no browse page");
    f.window.SyncViews();
    Report("Next on the partition page", meter, step.elapsed() / 1e3);

    // Expanding MANY in the folder tree, then a click on its label.
    QTreeView* tree = f.window.TreeView(TreeId::Folder);
    const QModelIndex rootIndex = ui::ViewIndex(tree, f.window.Model(TreeId::Folder)->IndexOf(f.Find(TreeId::Folder, "Root")));
    tree->expand(rootIndex);
    QApplication::processEvents();
    f.window.SyncViews();
    const TreeItem many = f.Find(TreeId::Folder, "MANY");
    if (many == kNoItem) Fail("no MANY in the folder tree");
    const QModelIndex manyIndex = ui::ViewIndex(tree, f.window.Model(TreeId::Folder)->IndexOf(many));
    tree->scrollTo(manyIndex);
    QApplication::processEvents();
    meter.Reset();
    step.restart();
    tree->expand(manyIndex);
    if (!WaitUntil([&] { return idle() && tree->model()->rowCount(manyIndex) > 0; }, 600000)) Fail("MANY never expanded");
    QTest::qWait(50);
    Report("expand a folder of 3,000 files, 20 folders", meter, step.elapsed() / 1e3);
    meter.Reset();
    step.restart();
    f.ClickItem(TreeId::Folder, "MANY");
    QTreeView* list = f.window.ListView(ctl::kResultList);
    if (!WaitUntil([&] { return idle() && list->model()->rowCount() >= 3000; }, 600000)) Fail("MANY never listed");
    QTest::qWait(50);
    Report("click it: its 3,020 rows listed", meter, step.elapsed() / 1e3);

    // Enter on BIG.BIN in the root's list: the copy, then the launcher.
    f.ClickItem(TreeId::Folder, "Root");
    if (!WaitUntil(idle)) Fail("root never listed");
    f.window.SyncViews();
    if (!SelectRow(list, "BIG.BIN").isValid()) Fail("no BIG.BIN row");
    meter.Reset();
    step.restart();
    QTest::keyClick(list, Qt::Key_Return);
    if (!WaitUntil([&] { return idle() && !launcher.opened.empty(); }, 1800000)) Fail("BIG.BIN never opened");
    const std::uint64_t copied = std::filesystem::file_size(launcher.opened[0]);
    Report(("open a file of " + std::to_string(mb) + " MB").c_str(), meter, step.elapsed() / 1e3);
    if (copied != std::uint64_t(mb) << 20) std::printf("  the copy holds %llu bytes\n", (unsigned long long)copied);
    std::filesystem::remove(launcher.opened[0]);

    // SAVE of BAD.BIN: the prompt comes, Retry salvages sector by sector.
    f.window.SyncViews();
    if (!SelectRow(list, "BAD.BIN").isValid()) Fail("no BAD.BIN row");
    double beforePrompt = -1, retrySeconds = 0;
    StallMeter toPrompt;
    QElapsedTimer retryClock;
    auto retried = WhenModal<ui::CBadSectorDlg>(
        [&](ui::CBadSectorDlg& d) {
            beforePrompt = toPrompt.Longest();
            meter.Reset();
            retryClock.start();
            QTest::mouseClick(qobject_cast<QAbstractButton*>(d.Control(ui::CBadSectorDlg::kRetry)), Qt::LeftButton);
        },
        120000);
    auto answered = AnswerFileSaving(dir / "saved");
    toPrompt.Reset();
    ClickButton(f.Button(ctl::kSave));
    if (!WaitUntil([&] { return *retried && idle() && !f.window.OpenSavingDialog(); }, 180000))
        Fail("the save never met its bad sector or never ended");
    retrySeconds = retryClock.elapsed() / 1e3;
    Report("Retry in Bad Sector Encountered", meter, retrySeconds);
    std::printf("  (SAVE to the prompt: longest stall %.1f ms; %d reads failed; saved %s)\n", beforePrompt,
                slow->failedReads(),
                std::filesystem::exists(dir / "saved/BAD.BIN") ? "BAD.BIN" : "nothing under its name");
    (void)answered;
    return 0;
}
