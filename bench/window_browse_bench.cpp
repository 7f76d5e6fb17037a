// The browse page of the real main window (Qt's offscreen platform) over a
// scan result of a million folders, loaded from a recovery log:
//   - from the end of the load worker to a usable browse page (the folder
//     tree's root shown, then every item known to the view),
//   - opening a folder of 50,000 files with a click in the tree, until the
//     list holds and has painted its rows,
//   - finding a name pattern in the whole scan (the find bar's scope), until
//     every match is listed and painted, and the longest stall meanwhile,
//   - the longest stall of the window's event loop (a 5 ms heartbeat timer),
//     while the worker builds the tree and after,
//   - the peak memory of the window's process (the log is written by a
//     child process, so its memory is not counted),
//   - the same log loaded without a window, as bench_log loads it (in a
//     child process, before the window's load), and the ratio of the two.
// Goals: browse page within 2 s, the big folder and a whole-scan find within 0.5 s, no stall over
// 100 ms, memory under 2 GiB, the window's load within 1.5x of the bare load.
// Usage: bench_window_browse [folders] [files in the big folder] [other files]
//        (defaults 1000000 50000 950000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "disk/inventory_store.h"
#include "log/recovery_log.h"
#include "save/find_files.h"
#include "session/row_views.h"
#include "session/fat_state.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "tests/support/recording_window.h"
#include "ui/window/file_filter_bar.h"
#include "ui/window/table_model.h"
#include "ui/window/tree_model.h"
#include "bench/window_bench.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"
#include "wizard/browse.h"

using namespace salvora;
using namespace salvora::testing;
using namespace salvora::bench;

namespace {

constexpr std::uint32_t kFirstFolder = 64;
constexpr std::uint32_t kRootFolders = 1000;

// An NTFS browse page: a wide root of 1,000 folders, each holding the next
// 1,000; the first folder holds the big folder's files, the rest spread.
void WriteLog(const std::string& path, std::uint32_t folders, std::uint32_t bigFiles, std::uint32_t otherFiles) {
    RecordingWindow window;
    Session session(window);
    session.state.DiskModel = "bench";
    session.state.VolumeParams.FileSystem = "NTFS";
    for (std::uint32_t i = 0; i < folders; ++i) {
        FolderNode node;
        node.name = "Folder number " + std::to_string(i);
        node.self = kFirstFolder + i;
        node.parent = i < kRootFolders ? 5 : kFirstFolder + (i - kRootFolders) / kRootFolders;
        node.date = 133000000000000000LL + i;
        session.fat.FolderList.Append(std::move(node));
    }
    RecordTable& files = session.tables.FatEntryTable2;
    const std::uint32_t total = bigFiles + otherFiles;
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t parent = i < bigFiles ? kFirstFolder : kFirstFolder + 1 + i % (folders - 1);
        files.AppendRow(std::vector<std::string>{"file-" + std::to_string(i) + ".txt", Dec(4096 + 2 * i),
                                                 Dec(kFirstFolder + folders + i), Dec(parent), "133000000000000000",
                                                 "", Dec(i), "", "", "FILE", ""});
    }
    if (!WriteRecoveryLog(session, path)) std::exit(1);
}

// The window with the log file's prompt answered by the bench.
class BenchWindow : public ui::CWizardDlg {
public:
    std::string logPath;
    std::optional<std::string> AskLogFile(bool) override { return logPath; }
    // Any question the load asks is answered Yes, and shown.
    int MessageBox(const std::string& text, const std::string&, unsigned) override {
        std::printf("asked: %s\n", text.c_str());
        return kIdYes;
    }
};

// The load of bench_log: a fresh session with a recording window, tables
// and folder tree, timed in a child so the window's process stays fresh.
// Processor time of the whole process, every thread: on a loaded machine it
// tells more than the wall clock.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double BareLoadSeconds(const std::string& path, double& cpuSeconds) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    if (pid_t child = fork(); child == 0) {
        close(pipeFds[0]);
        RecordingWindow window;
        Session session(window);
        session.state.DiskModel = "bench";
        session.state.WizardStep = kStepPartition;
        PrepareLogLoad(session);
        QElapsedTimer t;
        t.start();
        const double cpu0 = ProcessCpuSeconds();
        const int loaded = LoadRecoveryLogFrom(session, path);
        double seconds[2] = {loaded ? t.nsecsElapsed() / 1e9 : -1, ProcessCpuSeconds() - cpu0};
        if (write(pipeFds[1], seconds, sizeof seconds) != sizeof seconds) std::_Exit(1);
        std::_Exit(0);
    } else {
        close(pipeFds[1]);
        double seconds[2] = {-1, -1};
        if (read(pipeFds[0], seconds, sizeof seconds) != sizeof seconds) seconds[0] = -1;
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        cpuSeconds = seconds[1];
        return seconds[0];
    }
}

long PeakMiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::uint32_t folders = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
    const std::uint32_t bigFiles = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 50000;
    const std::uint32_t otherFiles = argc > 3 ? static_cast<std::uint32_t>(std::atol(argv[3])) : 950000;
    TempDir dir;
    const std::string log = dir / "BENCH.WNF";
    QElapsedTimer writing;
    writing.start();
    if (pid_t child = fork(); child == 0) {
        WriteLog(log, std::max<std::uint32_t>(folders, 2), bigFiles, otherFiles);
        std::_Exit(0);
    } else {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    const std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, 2048, 64 * 2048, 16);
    std::printf("log of %u folders and %u files written in %.1f s\n", folders, bigFiles + otherFiles,
                writing.elapsed() / 1000.0);

    double bareCpu = 0;
    const double bare = BareLoadSeconds(log, bareCpu);
    std::printf("the same log loaded without a window (as bench_log): %.2f s, CPU %.2f s\n", bare, bareCpu);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InventoryStore store(dir / "registry");
    WriteInstallKey(store, dir);
    BenchWindow w;
    w.logPath = log;
    Session session(w);
    OpenFirstDisk(w, session, store, image, dir);
    WizardContext& z = w.Wizard();
    w.SyncViews();
    if (session.state.WizardStep != kStepPartition) {
        std::printf("the partition page was not reached\n");
        return 1;
    }
    session.state.DiskModel = "bench";  // the log's disk
    const long memoryBefore = PeakMiB();

    QElapsedTimer clock;
    qint64 lastBeat = 0, workerEnd = -1, rootShown = -1, allKnown = -1;
    double stallDuring = 0, stallAfter = 0, lastCpuMs = 0;
    bool loading = true, paused = false;
    ui::TreeModel* model = w.Model(TreeId::Folder);
    QTreeView* treeView = w.TreeView(TreeId::Folder);
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (paused) return;
        const double stall = double(now - lastBeat);
        lastBeat = now;
        // The window thread's own processor time over the stall tells work from waiting.
        struct rusage self {};
        getrusage(RUSAGE_THREAD, &self);
        const double cpuMs = self.ru_utime.tv_sec * 1e3 + self.ru_utime.tv_usec / 1e3 + self.ru_stime.tv_sec * 1e3 +
                             self.ru_stime.tv_usec / 1e3;
        if (stall > 100 && std::getenv("BENCH_STALLS"))
            std::printf("  stall of %.0f ms at %.2f s, %.0f ms of it working, %d changes queued\n", stall,
                        now / 1000.0, cpuMs - lastCpuMs, int(model->HasPending()));
        lastCpuMs = cpuMs;
        if (workerEnd < 0) stallDuring = std::max(stallDuring, stall);
        else stallAfter = std::max(stallAfter, stall);
        if (workerEnd < 0 && !w.WorkerRunning()) workerEnd = now;
        if (workerEnd >= 0 && rootShown < 0 && session.state.WizardStep == kStepBrowse && !treeView->isHidden() &&
            model->rowCount() > 0)
            rootShown = now;
        if (rootShown >= 0 && allKnown < 0 && !model->HasPending() &&
            model->rowCount(model->index(0, 0)) >= static_cast<int>(std::min(folders, kRootFolders)))
            allKnown = now;
    });
    clock.start();
    heartbeat.start();
    const double cpuAtLoad = ProcessCpuSeconds();
    double cpuLoaded = 0;
    LoadLogButton(z);
    while (loading) {
        // Sleeps until an event (the heartbeat comes every 5 ms), as the window
        // does: a spinning loop would take a core from the load worker.
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (cpuLoaded == 0 && workerEnd >= 0 && allKnown >= 0) cpuLoaded = ProcessCpuSeconds() - cpuAtLoad;
        loading = workerEnd < 0 || allKnown < 0 || clock.elapsed() - std::max(allKnown, workerEnd) < 300;
        if (clock.elapsed() > 600000) {
            std::printf("gave up after 600 s\n");
            return 1;
        }
    }
    if (session.state.WizardStep != kStepBrowse) {
        std::printf("the browse page was not reached\n");
        return 1;
    }
    std::printf("load worker: %.2f s\n", workerEnd / 1000.0);
    std::printf("browse page after the worker's end: root shown %.0f ms, every item known to the view %.0f ms\n",
                double(rootShown - workerEnd), double(allKnown - workerEnd));
    const double windowLoad = std::max(allKnown, workerEnd) / 1000.0;
    std::printf("load in the window (Load Log to every item known): %.2f s against %.2f s without it: ratio %.2f%s\n",
                windowLoad, bare, windowLoad / bare, windowLoad / bare > 1.5 ? "  OVER 1.5" : "");
    std::printf("  CPU of the window's process over the load (both threads): %.2f s against %.2f s: ratio %.2f\n",
                cpuLoaded, bareCpu, cpuLoaded / bareCpu);

    // The user's steps below are timed on their own.
    paused = true;
    // Open the big folder: a click on its label in the tree, as the user does.
    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    const QModelIndex rootIndex = model->IndexOf(root);
    treeView->expand(rootIndex);
    QApplication::processEvents();
    const QModelIndex big = model->index(0, 0, rootIndex);
    treeView->scrollTo(big);
    QApplication::processEvents();
    QTreeView* list = w.ListView(ctl::kResultList);
    ui::TableModel* listModel = w.ListModel(ctl::kResultList);
    auto openFolder = [&](const QModelIndex& index) {
        const QRect r = treeView->visualRect(index);
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(treeView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(std::min(r.left() + 30, r.center().x()), r.center().y()));
        // The listing runs on a worker; the list is filled from its rows.
        while ((w.Busy() || w.WorkerRunning()) && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        w.SyncViews();
        list->viewport()->repaint();
        treeView->viewport()->repaint();
        return t.nsecsElapsed() / 1e6;
    };
    const double bigMs = openFolder(big);
    std::printf("open the folder of %u files: %.0f ms (%d rows listed)\n", bigFiles, bigMs, listModel->rowCount());
    const double rootMs = openFolder(rootIndex);
    std::printf("open the root (%u folders): %.0f ms (%d rows listed)\n", std::min(folders, kRootFolders), rootMs,
                listModel->rowCount());
    // Where opening the big folder goes: the listing, the list's model, painting.
    {
        QElapsedTimer t;
        t.start();
        ShowFolderContents(z, model->ItemOf(big), FolderRowStyle::Clicked);
        while ((w.Busy() || w.WorkerRunning()) && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        const double listing = t.nsecsElapsed() / 1e6;
        t.restart();
        w.SyncViews();
        const double syncing = t.nsecsElapsed() / 1e6;
        t.restart();
        list->viewport()->repaint();
        std::printf("  of which: listing %.0f ms, the list's model %.0f ms, painting %.0f ms\n", listing, syncing,
                    t.nsecsElapsed() / 1e6);
    }
    // Scroll the big folder's list to the end and back.
    openFolder(big);
    QElapsedTimer scrolling;
    scrolling.start();
    list->scrollToBottom();
    list->viewport()->repaint();
    list->scrollToTop();
    list->viewport()->repaint();
    std::printf("scroll the list to its end and back: %.0f ms\n", scrolling.nsecsElapsed() / 1e6);
    // Sorting the big folder by size (the header's click), then back to the
    // disk's order, and finding names in it: each runs on the window's thread,
    // so its time is also the stall it makes.
    {
        int sizeColumn = -1;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            if (list->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Size")) sizeColumn = c;
        QElapsedTimer t;
        t.start();
        list->sortByColumn(sizeColumn, Qt::DescendingOrder);
        list->viewport()->repaint();
        const double sorted = t.nsecsElapsed() / 1e6;
        t.restart();
        list->sortByColumn(-1, Qt::AscendingOrder);
        list->viewport()->repaint();
        const double unsorted = t.nsecsElapsed() / 1e6;
        QLineEdit* search = w.FilterBar()->SearchBox();
        search->setText(QStringLiteral("*7.*"));
        t.restart();
        QTest::keyClick(search, Qt::Key_Return);
        list->viewport()->repaint();
        const double found = t.nsecsElapsed() / 1e6;
        const int shown = list->model()->rowCount();
        t.restart();
        search->clear();
        QTest::keyClick(search, Qt::Key_Return);
        list->viewport()->repaint();
        std::printf("sort the %d rows by size: %.0f ms, back to the disk's order %.0f ms; find *7.* in them: %.0f ms "
                    "(%d shown), clear %.0f ms%s\n",
                    listModel->rowCount(), sorted, unsorted, found, shown, t.nsecsElapsed() / 1e6,
                    std::max({sorted, unsorted, found}) > 500 ? "  OVER 0.5 s" : "");
    }
    // A name pattern found in the whole scan: the search runs on a worker and
    // the list takes its rows as they come; the heartbeat measures the window
    // meanwhile, from the key to the last row painted.
    {
        QLineEdit* search = w.FilterBar()->SearchBox();
        w.FilterBar()->ScopeBox()->setCurrentIndex(1);
        for (const char* pattern : {"*77.txt", "file-12*"}) {
            search->setText(QString::fromLatin1(pattern));
            const double stallBefore = stallAfter;
            stallAfter = 0;
            lastBeat = clock.elapsed();
            paused = false;
            QElapsedTimer t;
            t.start();
            QTest::keyClick(search, Qt::Key_Return);
            while ((w.Busy() || w.WorkerRunning()) && t.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            w.SyncViews();
            list->viewport()->repaint();
            const double ms = t.nsecsElapsed() / 1e6;
            paused = true;
            const double stall = stallAfter;
            stallAfter = std::max(stallBefore, stall);
            std::printf("find %s in the whole scan: %.0f ms (%d found, %s), longest stall %.0f ms%s\n", pattern, ms,
                        listModel->rowCount(), w.GetText(ctl::kCurrentFolder).c_str(), stall,
                        ms > 500 || stall > 100 ? "  OVER" : "");
        }
        w.FilterBar()->Clear();
        while ((w.Busy() || w.WorkerRunning())) QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The search alone, without the window taking its rows.
        FileFilter filter;
        filter.names = {"*77.txt"};
        RecordTable into(FileRow::Columns());
        QElapsedTimer t;
        t.start();
        const FindReport found = FindInScan(session, filter, into, {});
        std::printf("  of which the search itself: %.0f ms (%d found)\n", t.nsecsElapsed() / 1e6, found.files);
    }
    // A walk down the tree with the keyboard's Down key: 200 items.
    treeView->setFocus();
    QElapsedTimer walking;
    walking.start();
    for (int i = 0; i < 200; ++i) QTest::keyClick(treeView, Qt::Key_Down);
    std::printf("200 Down keys in the tree: %.0f ms\n", walking.nsecsElapsed() / 1e6);

    lastBeat = clock.elapsed();
    paused = false;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    heartbeat.stop();
    std::printf("longest event-loop stall: %.0f ms while the worker ran, %.0f ms after (user steps excluded)\n",
                stallDuring, stallAfter);
    std::printf("peak memory: %ld MiB (%ld MiB before the load)\n", PeakMiB(), memoryBefore);
    return 0;
}
