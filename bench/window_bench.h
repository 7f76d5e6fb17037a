#pragma once
// What the window benchmarks share: the install key the window reads, an item
// found by its text, and the road from a fresh window to the first disk's
// partition page.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <string>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "ui/window/wizard_dlg.h"

namespace salvora::bench {

// The longest gap between the beats of a 1 ms timer on the window's thread
// since Reset: how long the event loop stood still.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double cpu = ThreadCpuMs();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestCpuMs_ = cpu - lastCpuMs_;
            }
            last_ = now;
            lastCpuMs_ = cpu;
        });
        clock_.start();
        timer_.start();
    }
    void Reset() {
        last_ = clock_.nsecsElapsed();
        lastCpuMs_ = ThreadCpuMs();
        longest_ = 0;
        longestCpuMs_ = 0;
    }
    // In milliseconds, the gap still open included.
    double Longest() const { return std::max(longest_, clock_.nsecsElapsed() - last_) / 1e6; }
    // The window thread's own processor time during the longest gap: work
    // of the window's, against a thread that was merely not scheduled.
    double LongestCpuMs() const { return longestCpuMs_; }

private:
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
    double lastCpuMs_ = 0, longestCpuMs_ = 0;
};

inline void WriteInstallKey(InventoryStore& store, const testing::TempDir& dir) {
    store.CreateKey(inventory_keys::kInstall);
    store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, dir.path());
}

inline TreeItem Find(ui::CWizardDlg& w, TreeId tree, const std::string& text, TreeItem from = kNoItem) {
    for (TreeItem c = w.FirstChild(tree, from); c != kNoItem; c = w.NextSibling(tree, c)) {
        if (w.GetItemText(tree, c) == text) return c;
        if (TreeItem found = Find(w, tree, text, c)) return found;
    }
    return kNoItem;
}

// The image listed as Disk0 of a shown window, chosen, and Next pressed.
inline void OpenFirstDisk(ui::CWizardDlg& w, Session& session, InventoryStore& store, const std::string& image,
                          const testing::TempDir& dir) {
    w.Bind(session, store);
    w.Open({{image}, dir / "no-tool"});
    w.show();
    WizardContext& z = w.Wizard();
    // Each page step runs on a worker: the next waits for the last.
    auto settle = [&w] {
        QElapsedTimer clock;
        clock.start();
        while (w.Busy() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    ClickDiskItem(z, session.state.DiskItems[0]);
    settle();
    Next(z);
    settle();
}

}  // namespace salvora::bench
