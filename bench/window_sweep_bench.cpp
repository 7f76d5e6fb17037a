// The window's responsiveness during a professional sweep of a 2 GiB image,
// in the real main window on Qt's offscreen platform:
//   - the longest stall of the window's event loop (a 5 ms heartbeat timer),
//   - the longest time the progress bar, its caption and the counters stood
//     still while the sweep ran,
//   - how long Stop Searching takes to end the sweep (from the click to the
//     hand-over to its stop continuation, and to the end of the worker).
// Goals: no stall over 100 ms, progress at least every 0.5 s, stop within 0.5 s.
// Usage: bench_window_sweep [gigabytes] (default 2)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "bench/window_bench.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"

using namespace salvora;
using namespace salvora::testing;
using namespace salvora::bench;

namespace {

struct Figures {
    double sweepSeconds = 0;
    double longestStallMs = 0;
    double longestStillMs = 0;
    int progressMoves = 0;
    double stopToHandOverMs = -1;
    double stopToEndMs = -1;
};

// One sweep in a fresh window; stopAt (0-99) presses Stop Searching there.
Figures Sweep(const std::string& image, const TempDir& dir, int stopAt) {
    InventoryStore store(dir / ("registry" + std::to_string(stopAt)));
    WriteInstallKey(store, dir);
    ui::CWizardDlg w;
    Session session(w);
    OpenFirstDisk(w, session, store, image, dir);
    WizardContext& z = w.Wizard();

    auto* bar = qobject_cast<ui::TextProgress*>(w.Control(ctl::kProgress));
    auto* caption = qobject_cast<QLabel*>(w.Control(ctl::kProgressCaption));
    auto* dirs = qobject_cast<QLabel*>(w.Control(ctl::kDirectoriesCount));
    auto* boots = qobject_cast<QLabel*>(w.Control(ctl::kBootSectorsCount));
    Figures f;
    QElapsedTimer clock;
    QString last;
    qint64 lastBeat = 0, lastMove = 0, stopPressed = -1;
    bool sweeping = true;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        f.longestStallMs = std::max(f.longestStallMs, double(now - lastBeat));
        lastBeat = now;
        if (!sweeping) return;
        const QString shown = bar->ShownText() + caption->text() + dirs->text() + boots->text();
        if (shown != last) {
            last = shown;
            ++f.progressMoves;
            f.longestStillMs = std::max(f.longestStillMs, double(now - lastMove));
            lastMove = now;
        }
        if (stopAt > 0 && stopPressed < 0 && bar->GetPos() >= stopAt) {
            stopPressed = now;
            StopSearchingCommand(z);
        }
        if (!session.state.ScanWorker) {
            sweeping = false;
            f.sweepSeconds = now / 1000.0;
            if (stopPressed >= 0) f.stopToHandOverMs = double(now - stopPressed);
        }
    });
    clock.start();
    heartbeat.start();
    Next(z);  // the sweep starts on its worker
    while (w.WorkerRunning() || sweeping) QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (stopPressed >= 0) f.stopToEndMs = double(clock.elapsed() - stopPressed);
    heartbeat.stop();
    return f;
}

void Print(const char* what, const Figures& f) {
    std::printf("%s: sweep %.2f s, longest event-loop stall %.1f ms, progress moved %d times, longest still %.1f ms",
                what, f.sweepSeconds, f.longestStallMs, f.progressMoves, f.longestStillMs);
    if (f.stopToHandOverMs >= 0)
        std::printf(", stop took effect after %.1f ms (worker ended %.1f ms after the click)", f.stopToHandOverMs,
                    f.stopToEndMs);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long gigabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2;
    TempDir dir;
    const std::string image = dir / "disk.img";
    const std::uint32_t start = 2048;
    const std::uint32_t sectors = static_cast<std::uint32_t>(gigabytes * 2 * 1024 * 1024 - start);
    MakeMbrFatDisk(image, start, sectors, 32, "-s 8");
    const std::string t = ShellQuote(MtoolsTarget(image, start));
    // Folders and 256 MiB of files, so the sweep meets directories and data.
    MustRun("head -c 8M /dev/urandom > " + ShellQuote(dir / "chunk.bin"));
    for (int d = 0; d < 32; ++d) {
        const std::string folder = "::/Folder" + std::to_string(d);
        MustRun("mmd -i " + t + " " + folder + " " + folder + "/Inner");
        MustRun("mcopy -i " + t + " " + ShellQuote(dir / "chunk.bin") + " " + folder + "/DATA.BIN");
    }
    MustRun("cat " + ShellQuote(image) + " > /dev/null");  // every run reads from the page cache
    std::printf("professional sweep of a %ld GiB image in the window (offscreen)\n", gigabytes);
    Print("whole sweep", Sweep(image, dir, 0));
    Print("stopped at 50 %", Sweep(image, dir, 50));
    return 0;
}
