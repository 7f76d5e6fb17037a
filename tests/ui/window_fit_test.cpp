// The window on screens of every size, and the cost of a worker's progress:
// every control of every page stays inside the window from 1024x700 up to 4K
// at scale factors 1, 1.5 and 2, and a burst of progress updates from a
// worker never waits for the window's thread.
#include <QAbstractButton>
#include <QLabel>
#include <QScreen>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "tests/ui/window_fixture.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/window_template.h"

namespace salvora::testing {
namespace {

// A screen and its scale factor. What a window of scale s may use on a
// screen of W x H physical pixels is W/s x H/s of its own pixels, less a
// title bar and a panel.
struct Screen {
    int width, height;
    double scale;
};

constexpr Screen kScreens[] = {
    {1024, 700, 1.0}, {1366, 768, 1.0}, {1600, 1000, 2.0}, {1920, 1080, 1.5}, {1920, 1080, 2.0},
    {2560, 1440, 1.5}, {3840, 2160, 1.0}, {3840, 2160, 2.0},
};
// Taken by the window manager's title bar and a desktop panel, in the window's pixels.
constexpr int kTitleBar = 30;
constexpr int kPanel = 28;

QSize Room(const Screen& s) {
    return QSize(static_cast<int>(s.width / s.scale), static_cast<int>(s.height / s.scale) - kTitleBar - kPanel);
}

std::string Name(const Screen& s) {
    std::ostringstream o;
    o << s.width << "x" << s.height << "@" << s.scale;
    return o.str();
}

// Every shown control of the page lies inside the window, has room, and a
// button is never narrower than its text.
void ExpectEveryControlInside(WindowFixture& f, const std::string& page) {
    for (const Screen& s : kScreens) {
        const QSize room = Room(s);
        f.window.resize(room);
        QApplication::processEvents();
        SCOPED_TRACE(page + " on " + Name(s));
        EXPECT_LE(f.window.width(), room.width()) << "the window cannot be made narrow enough";
        EXPECT_LE(f.window.height(), room.height()) << "the window cannot be made low enough";
        const QRect inside = f.window.rect();
        for (const ControlSpec& c : MainWindowControls()) {
            QWidget* w = f.window.Control(c.id);
            if (!w || !w->isVisibleTo(&f.window)) continue;
            const QRect r(w->mapTo(&f.window, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << "control " << c.id << " (" << c.text << ") at " << r.x() << ","
                                            << r.y() << " " << r.width() << "x" << r.height() << " leaves "
                                            << inside.width() << "x" << inside.height();
            EXPECT_GT(r.width(), 0) << c.id;
            EXPECT_GT(r.height(), 0) << c.id;
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
                EXPECT_GE(r.width(), b->minimumSizeHint().width()) << "the text of " << c.id << " is cut";
        }
    }
    // Larger than the template when the screen has room: the list takes it.
    f.window.resize(Room(kScreens[5]));
    QApplication::processEvents();
    EXPECT_GT(f.window.ListView(ctl::kResultList)->width() + f.window.ListView(ctl::kRawRecoveredFiles)->width(),
              f.window.TemplateSize().width() / 2)
        << page;
    f.window.resize(f.window.TemplateSize());
    QApplication::processEvents();
}

TEST(WindowFit, EveryPageFitsEveryScreen) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    ExpectEveryControlInside(f, "disk page");

    f.ClickDisk(0);
    f.Click(ctl::kStandardSearch);
    ExpectEveryControlInside(f, "disk page with its details");
    f.Click(ctl::kNext);
    ASSERT_EQ(f.state().WizardStep, kStepPartition);
    ExpectEveryControlInside(f, "partition page");

    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    f.ClickItem(TreeId::Folder, "Root");
    ExpectEveryControlInside(f, "browse page");

    f.Click(ctl::kBack);
    f.Click(ctl::kBack);
    ASSERT_EQ(f.state().WizardStep, kStepDisk);
    f.Click(ctl::kRawRecovery);
    f.Click(ctl::kNext);
    ExpectEveryControlInside(f, "raw page");

    f.Click(ctl::kBack);
    f.Click(ctl::kProfessionalSearch);
    f.Click(ctl::kNext);
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    ASSERT_EQ(f.state().WizardStep, kStepAnalysis);
    // The volumes are shown at once, and the status line speaks of them.
    EXPECT_TRUE(f.Shown(ctl::kFileSystemTreeView));
    EXPECT_EQ(f.Text(ctl::kStatusLine), "Press Next to show lost files and folder.");
    ExpectEveryControlInside(f, "volumes page");
}

// The window opens at the template's size where the screen has room, and
// never larger than the screen.
TEST(WindowFit, OpensWithinTheScreen) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    const QRect room = f.window.screen()->availableGeometry();
    EXPECT_LE(f.window.frameGeometry().width(), room.width());
    EXPECT_LE(f.window.frameGeometry().height(), room.height());
    EXPECT_GE(f.window.frameGeometry().top(), room.top()) << "the title bar is above the screen";
    EXPECT_EQ(f.window.size(), f.window.TemplateSize().boundedTo(f.window.size()));
    EXPECT_TRUE(f.window.TreeView(TreeId::Disk)->hasFocus()) << "the keyboard starts in the disk tree";
}

// A worker's progress goes through the window's queue: 100,000 updates make
// no round trip to the window's thread (the worker ends while that thread
// runs no event at all), and the window shows the last of them.
TEST(WindowProgress, ABurstOfUpdatesCostsNoRoundTrip) {
    WindowFixture f;
    f.Open(MakeWizardFatDisk(f.dir));
    const std::uint64_t tripsBefore = f.window.WindowRoundTrips();
    const std::uint64_t putsBefore = f.window.QueuedControlChanges();
    constexpr int kUpdates = 100000;
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread worker([&] {
        for (int i = 1; i <= kUpdates; ++i) {
            f.window.SetProgress(ctl::kProgress, i % 101);
            f.window.SetProgressText(ctl::kProgress, std::to_string(i) + " % Completed");
            if (i % 10 == 0) f.window.SetText(ctl::kProgressCaption, "Files " + std::to_string(i));
        }
        done.set_value();
    });
    // No event is processed while the worker runs: a call that waited for
    // the window would never end.
    const bool finished = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) WaitUntil([&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    worker.join();
    ASSERT_TRUE(finished) << "the worker waited for the window's thread";
    EXPECT_EQ(f.window.WindowRoundTrips(), tripsBefore);
    EXPECT_EQ(f.window.QueuedControlChanges() - putsBefore, std::uint64_t(kUpdates * 2 + kUpdates / 10));
    f.window.SyncViews();
    EXPECT_EQ(f.Text(ctl::kProgressCaption), "Files " + std::to_string(kUpdates));
    EXPECT_EQ(qobject_cast<QLabel*>(f.Control(ctl::kProgressCaption))->text().toStdString(),
              "Files " + std::to_string(kUpdates));
}

}  // namespace
}  // namespace salvora::testing
