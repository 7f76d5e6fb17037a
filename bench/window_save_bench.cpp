// A save of many small files from the real main window (Qt's offscreen
// platform) against `salvora save` of the same image, in one run: a FAT32
// volume of 100 folders of 1,000 small files. The window's road: the disk,
// the standard search, the root ticked with the space bar, SAVE, the
// destination typed into File Saving, until the summary is shown. The
// command line saves the whole tree with the same search. Goal: the window
// within 1.2x of the command line.
// Usage: bench_window_save [folders of 1,000 files] [command line binary]
//        (defaults 100, cli/salvora beside this build's bench folder)
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/window_bench.h"
#include "tests/ui/window_fixture.h"

using namespace salvora;
using namespace salvora::testing;
using namespace salvora::bench;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::exit(1);
}

std::size_t FilesUnder(const std::string& root) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".xml") ++n;
    return n;
}

double CommandLineSave(const std::string& salvora, const std::string& image, const std::string& out) {
    fs::remove_all(out);
    const auto a = std::chrono::steady_clock::now();
    const CommandResult r = RunCommand(ShellQuote(salvora) + " --quiet save " + ShellQuote(image) +
                                       " --mode standard --to " + ShellQuote(out) + " > /dev/null");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    if (r.status != 0) Fail("salvora save failed");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const std::string salvora =
        argc > 2 ? argv[2] : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli/salvora").string();
    if (!fs::exists(salvora)) Fail("no command line at " + salvora);

    WindowFixture f;
    const TempDir& dir = f.dir;
    const std::uint32_t start = 2048;
    const std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, start, 600 * 2048, 32, "-s 8");
    {
        const fs::path src = fs::path(dir.path()) / "src";
        for (int d = 0; d < folders; ++d) {
            const fs::path folder = src / ("F" + std::to_string(d));
            fs::create_directories(folder);
            for (int i = 0; i < 1000; ++i) {
                std::ofstream out(folder / ("file" + std::to_string(i) + ".txt"), std::ios::binary);
                out << std::string(100 + (i * 7 + d) % 1900, char('a' + i % 26));
            }
        }
        MustRun("cd " + ShellQuote(src.string()) + " && mcopy -s -i " + ShellQuote(MtoolsTarget(image, start)) +
                " * ::/");
        fs::remove_all(src);
    }
    const std::size_t files = std::size_t(folders) * 1000;
    MustRun("cat " + ShellQuote(image) + " > /dev/null");
    std::printf("save of %zu small files (%d folders) from a FAT32 image\n", files, folders);

    // The command line first, then the window, then the command line again:
    // both sides meet the same page cache and the same machine load.
    const std::string cliOut = dir / "cli-out";
    const double cli1 = CommandLineSave(salvora, image, cliOut);
    const std::size_t cliFiles = FilesUnder(cliOut);
    fs::remove_all(cliOut);
    MustRun("sync");

    f.Open(image);
    f.ClickDisk(0);
    f.Click(ctl::kStandardSearch);
    f.Click(ctl::kNext);
    const auto searchStart = std::chrono::steady_clock::now();
    ClickButton(f.Button(ctl::kNext));
    if (!WaitUntil([&] { return f.Idle() && f.state().WizardStep == kStepBrowse; }, 600000)) Fail("no browse page");
    const double search = std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
    f.window.SyncViews();
    QTreeView* tree = f.window.TreeView(TreeId::Folder);
    tree->setFocus();
    tree->setCurrentIndex(ui::ViewIndex(tree, f.window.Model(TreeId::Folder)->IndexOf(f.Find(TreeId::Folder, "Root"))));
    QTest::keyClick(tree, Qt::Key_Space);
    f.Settle();
    const std::string winOut = dir / "window-out";
    auto answered = AnswerFileSaving(winOut);
    const auto a = std::chrono::steady_clock::now();
    ClickButton(f.Button(ctl::kSave));
    if (!WaitUntil([&] { return *answered && f.window.OpenSummary() && f.Idle() && !f.window.OpenSavingDialog(); },
                   1800000))
        Fail("the window's save never ended");
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    const std::size_t windowFiles = FilesUnder(winOut);
    fs::remove_all(winOut);
    MustRun("sync");

    const double cli2 = CommandLineSave(salvora, image, cliOut);
    const double cli = (cli1 + cli2) / 2;
    std::printf("salvora save: %.2f s and %.2f s (%zu files)\n", cli1, cli2, cliFiles);
    std::printf("window: search %.2f s (Next to the browse page), save %.2f s (SAVE to the summary, %zu files)\n",
                search, window, windowFiles);
    std::printf("ratio window / command line: %.2f search and save, %.2f save alone%s\n", (search + window) / cli,
                window / cli, (search + window) / cli > 1.2 ? "  OVER 1.2" : "");
    if (windowFiles != files || cliFiles != files) std::printf("  expected %zu files on both sides\n", files);
    return 0;
}
