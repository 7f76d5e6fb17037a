#pragma once
// The real main window on Qt's offscreen platform, over a session that lists
// one generated disk image as Disk0. Tests press its buttons and click its
// trees with QTest; a modal prompt opened by the window or a worker is
// answered by a hook that waits for it in the event loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "ui/window/item_views.h"
#include "ui/window/table_model.h"
#include "ui/window/tree_model.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"

namespace salvora::testing {

// Spins the event loop until cond holds; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(5);
    }
    return true;
}

// Runs act(widget) once a W is the active modal widget (the event loop of the
// prompt runs the check). The returned flag tells whether it ran.
template <class W>
std::shared_ptr<bool> WhenModal(std::function<void(W&)> act, int timeoutMs = 30000) {
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, clock, ran, timeoutMs] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            *ran = true;
            act(*w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected prompt never became modal";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start();
    return ran;
}

// Presses a button; a radio button or check box on its indicator (a press
// beside a short label hits nothing).
inline void ClickButton(QAbstractButton* b) {
    if (!b->inherits("QRadioButton") && !b->inherits("QCheckBox")) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
    }
    QStyleOptionButton option;
    option.initFrom(b);
    const bool radio = b->inherits("QRadioButton");
    const QRect indicator = b->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, b);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Answers the next message box with a button, and keeps its text.
inline std::shared_ptr<bool> AnswerMessage(QMessageBox::StandardButton button, std::string* text = nullptr) {
    return WhenModal<QMessageBox>([button, text](QMessageBox& box) {
        if (text) *text = box.text().toStdString();
        QTest::mouseClick(box.button(button), Qt::LeftButton);
    });
}

// Types a folder into File Saving and presses OK.
inline std::shared_ptr<bool> AnswerFileSaving(const std::string& folder) {
    return WhenModal<ui::FileSavingDlg>([folder](ui::FileSavingDlg& dialog) {
        auto* edit = qobject_cast<QLineEdit*>(dialog.Control(ui::FileSavingDlg::kPath));
        edit->setText(QString::fromStdString(folder));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog.Control(ui::FileSavingDlg::kOk)), Qt::LeftButton);
    });
}

// Chooses a file in the log file dialog.
inline std::shared_ptr<bool> AnswerLogFile(const std::string& path) {
    return WhenModal<QFileDialog>([path](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(&dialog, "accept");
    });
}

struct WindowFixture {
    TempDir dir;
    InventoryStore store{dir / "registry"};
    ui::CWizardDlg window;
    Session session{window};

    WindowFixture() {
        // An installation folder without the inventory tool: only images are listed.
        EXPECT_TRUE(store.CreateKey(inventory_keys::kInstall));
        EXPECT_TRUE(store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, dir.path()));
        window.Bind(session, store);
    }
    ~WindowFixture() {
        // Leave no worker behind: end them as leaving the program does, and
        // answer whatever they still ask.
        if (window.WorkerRunning()) {
            session.RequestEnd();
            session.save.Progress.AbortRequested = 1;
            WaitUntil([&] {
                if (QWidget* prompt = QApplication::activeModalWidget(); prompt && prompt != &window) prompt->close();
                return !window.WorkerRunning();
            });
        }
    }
    void Open(const std::string& image) {
        DiskListingResult r = window.Open({{image}, dir / "no-tool"});
        ASSERT_EQ(r.imageDisks, std::vector<int>{0});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget* Control(int id) { return window.Control(id); }
    QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(window.Control(id)); }
    // Waits while a page step runs (a prompt it asks is answered by its hook),
    // then brings the views up to date, as the user sees them when it ends.
    void Settle() {
        EXPECT_TRUE(WaitUntil([&] { return !window.Busy(); })) << "a page step never ended";
        window.SyncViews();
    }
    void Click(int id) {
        QAbstractButton* b = Button(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << "control " << id << " cannot be pressed";
        ClickButton(b);
        Settle();
    }
    std::string Text(int id) { return window.GetText(id); }

    // The first item of a tree whose text is `text`.
    TreeItem Find(TreeId tree, const std::string& text, TreeItem from = kNoItem) {
        for (TreeItem c = window.FirstChild(tree, from); c != kNoItem; c = window.NextSibling(tree, c)) {
            if (window.GetItemText(tree, c) == text) return c;
            if (TreeItem found = Find(tree, text, c)) return found;
        }
        return kNoItem;
    }
    // Clicks an item's label in the view, as the user does.
    void ClickItem(TreeId tree, const std::string& text) {
        window.SyncViews();
        ClickItem(tree, Find(tree, text), text);
    }
    // Clicks disk n of the disk tree, whatever it is named.
    void ClickDisk(int n) {
        window.SyncViews();
        ClickItem(TreeId::Disk, session.state.DiskItems[static_cast<std::size_t>(n)], "disk " + std::to_string(n));
    }
    void ClickItem(TreeId tree, TreeItem item, const std::string& text) {
        ASSERT_NE(item, kNoItem) << text;
        QTreeView* view = window.TreeView(tree);
        ASSERT_TRUE(view->isVisible()) << "the tree of " << text << " is hidden";
        const QModelIndex index = ui::ViewIndex(window.TreeView(tree), window.Model(tree)->IndexOf(item));
        ASSERT_TRUE(index.isValid()) << "the view was never told of " << text;
        view->scrollTo(index);
        const QRect r = view->visualRect(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(std::min(r.left() + 30, r.center().x()), r.center().y()));
        Settle();
    }
    // The summary a save or a raw recovery ends with, in words, once its
    // window is open beside the main one (empty when it never came).
    std::string Summary() {
        if (!WaitUntil([&] { return window.OpenSummary() != nullptr; })) return {};
        return RunSummaryText(window.OpenSummary()->Summary());
    }
    bool Shown(int id) { return window.IsShownNow(id); }
    bool Enabled(int id) { return window.IsEnabledNow(id); }
    ScanState& state() { return session.state; }
    bool Idle() { return !window.WorkerRunning(); }
};

}  // namespace salvora::testing
