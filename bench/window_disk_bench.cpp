// The window on a disk of today's size, in the real main window on Qt's
// offscreen platform: a standard search of one partition, from Next on the
// partition page to a usable browse page (the folder tree's root shown and
// the root's files listed), and the longest stall of the window's event loop
// (a 5 ms heartbeat timer) on the way. The disk details, the partition's
// range boxes and the browse page's root are printed as the window shows them.
// Usage: bench_window_disk IMAGE [PARTITION] (default 1)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "bench/window_bench.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"
#include "wizard/browse.h"

using namespace salvora;
using namespace salvora::testing;
using namespace salvora::bench;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_window_disk IMAGE [PARTITION]\n");
        return 2;
    }
    const std::string image = argv[1];
    const int partition = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    TempDir dir;
    InventoryStore store(dir / "registry");
    WriteInstallKey(store, dir);
    ui::CWizardDlg w;
    Session session(w);
    w.Bind(session, store);
    w.Open({{image}, dir / "no-tool"});
    w.show();
    WizardContext& z = w.Wizard();
    ClickDiskItem(z, session.state.DiskItems[0]);
    const RecordTable& list = session.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) std::printf("  %s\n", list.Cell(r, 0).c_str());
    ChooseSearchMode(z, ctl::kStandardSearch);
    Next(z);
    const PartitionList& parts = session.state.Partitions[session.state.CurrentDisk];
    if (partition > parts.count) {
        std::fprintf(stderr, "the disk has %d partitions\n", parts.count);
        return 1;
    }
    ClickPartitionItem(z, parts.entries[partition - 1].item);
    std::printf("  partition %d: start box %s, end box %s\n", partition, w.GetText(ctl::kStartSector).c_str(),
                w.GetText(ctl::kEndSector).c_str());

    QElapsedTimer clock;
    qint64 lastBeat = 0;
    double longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, double(now - lastBeat));
        lastBeat = now;
    });
    clock.start();
    heartbeat.start();
    Next(z);  // the walk starts on its worker
    while (w.WorkerRunning() || session.state.ScanWorker) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double walked = clock.elapsed() / 1000.0;
    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    ClickFolderItem(z, root);
    while (w.WorkerRunning()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    const double browsable = clock.elapsed() / 1000.0;
    heartbeat.stop();
    std::printf("standard search in the window: walk done %.2f s, browse page with the root listed %.2f s "
                "(%d files), longest event-loop stall %.1f ms\n",
                walked, browsable, list.RowCount(), longestStall);
    return 0;
}
