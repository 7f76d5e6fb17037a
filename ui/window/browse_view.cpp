/*
 * Turns what the user does in the folder tree and the result list into calls on the wizard, and
 * carries the answers back to the widgets. Handlers call a wizard function with the window's
 * context and then window_.Drain(); focus moves only after that. KeyPressed first offers a key to
 * the wizard and reports whether it is used up or should go on to the control. The context menus
 * stay open without blocking, so their actions check the window's state again when chosen. The
 * launcher posts its requests to the application's thread and returns at once.
 */
#include "ui/window/browse_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <QUrl>

#include "session/row_views.h"
#include "session/session.h"
#include "ui/window/file_list_proxy.h"
#include "ui/window/item_views.h"
#include "ui/window/table_model.h"
#include "ui/window/tree_model.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"

namespace salvora::ui {

namespace {

QString LocalPath(const std::string& path) { return QString::fromUtf8(path.data(), static_cast<int>(path.size())); }

// Both Tab directions become one key, as do the main and keypad Enter, so the wizard cannot tell
// them apart. Keys outside this list become Other, which KeyPressed leaves to the control.
BrowseKey KeyOf(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return BrowseKey::Tab;
        case Qt::Key_Return:
        case Qt::Key_Enter: return BrowseKey::Enter;
        case Qt::Key_Space: return BrowseKey::Space;
        case Qt::Key_Left: return BrowseKey::Left;
        case Qt::Key_Right: return BrowseKey::Right;
        case Qt::Key_Up: return BrowseKey::Up;
        case Qt::Key_Down: return BrowseKey::Down;
        case Qt::Key_F6: return BrowseKey::F6;
        case Qt::Key_F7: return BrowseKey::F7;
        default: return BrowseKey::Other;
    }
}

}  // namespace

int QtDesktopLauncher::Open(const std::string& path) {
    // Called from the step that copied the file: the desktop is asked on the
    // window's thread, and the worker does not wait for it. When no program
    // takes the file, the folder holding it is shown, whose file manager
    // offers "Open With" (no common chooser exists here).
    const QString file = LocalPath(path);
    // The lambda holds its own copy of the path, since it runs from the event loop after this call
    // has returned.
    QMetaObject::invokeMethod(
        qApp,
        [file] {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
                QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
        },
        Qt::QueuedConnection);
    // Returned before the desktop has been asked, so 0 says only that the request was posted, not
    // that a program opened the file.
    return 0;
}

int QtDesktopLauncher::ChooseApplication(const std::string& path) {
    const QString folder = QFileInfo(LocalPath(path)).absolutePath();
    QMetaObject::invokeMethod(
        qApp, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }, Qt::QueuedConnection);
    return 0;
}

// As a child of the window, this object is deleted with it, so the reference does not outlive its
// window.
BrowseView::BrowseView(CWizardDlg& window) : QObject(&window), window_(window) {}

QTreeView* BrowseView::FolderTree() const { return window_.TreeView(TreeId::Folder); }

QTreeView* BrowseView::List() const { return window_.ListView(ctl::kResultList); }

int BrowseView::ListCurrentRow() const {
    // The wizard is given source rows, which can differ from the rows on screen when the list is
    // filtered. With no current row the result is -1.
    const QModelIndex current = SourceIndex(List()->currentIndex());
    return current.isValid() ? current.row() : -1;
}

void BrowseView::TreePressed(TreeItem item, TreeHit hit) {
    ClickFolderItem(window_.Wizard(), item, hit);
    window_.Drain();
}

void BrowseView::TreeExpanding(TreeItem item, bool expanding) {
    ExpandFolderItem(window_.Wizard(), item, expanding);
    window_.Drain();
}

void BrowseView::ListActivated(int row) {
    ActivateListRow(window_.Wizard(), row, *launcher_);
    window_.Drain();
}

void BrowseView::FocusEntered(QWidget* control) {
    // The keyboard belongs where the user sees it, however it got there.
    WizardContext& z = window_.Wizard();
    // Before the browse step the focus mark is left as it is.
    if (z.session.state.WizardStep < kStepBrowse) return;
    if (control == FolderTree()) z.view.TreeHasFocus = 1;
    if (control == List()) z.view.TreeHasFocus = 0;
}

void BrowseView::FocusTo(KeyFocus focus, bool listHotRowZero) {
    QWidget* to = nullptr;
    switch (focus) {
        case KeyFocus::PartitionTree: to = window_.TreeView(TreeId::Partition); break;
        case KeyFocus::FileSystemTree: to = window_.TreeView(TreeId::FileSystem); break;
        case KeyFocus::FolderTree: to = FolderTree(); break;
        case KeyFocus::List: to = List(); break;
        default: break;
    }
    // A hidden or disabled control is passed over, and a focus value without a case above moves
    // nothing.
    if (to && to->isVisible() && to->isEnabled()) to->setFocus(Qt::OtherFocusReason);
    // NoUpdate moves only the current row to the top; the rows the user selected stay selected.
    if (listHotRowZero && List()->model() && List()->model()->rowCount() > 0)
        List()->selectionModel()->setCurrentIndex(List()->model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

bool BrowseView::KeyPressed(QWidget* control, QKeyEvent* event) {
    WizardContext& z = window_.Wizard();
    const BrowseKey key = KeyOf(event);
    // Returning false hands the key on to the control untouched.
    if (key == BrowseKey::Other) return false;
    // Only plain keys (and Shift+Tab): a shifted arrow extends the list's selection.
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Shift is part of Shift+Tab itself, so it must not count as a modifier here; the keypad flag
    // is dropped above so that keypad Enter and arrows count as plain keys.
    if (key == BrowseKey::Tab) mods &= ~Qt::ShiftModifier;
    if (mods != Qt::NoModifier) return false;

    KeyFocus focused = KeyFocus::Other;
    QTreeView* view = qobject_cast<QTreeView*>(control);
    for (TreeId tree : {TreeId::Disk, TreeId::Partition, TreeId::FileSystem, TreeId::Folder})
        if (control == window_.TreeView(tree))
            focused = tree == TreeId::Disk        ? KeyFocus::DiskTree
                      : tree == TreeId::Partition ? KeyFocus::PartitionTree
                      : tree == TreeId::FileSystem ? KeyFocus::FileSystemTree
                                                  : KeyFocus::FolderTree;
    if (control == List()) focused = KeyFocus::List;

    // The list's own Enter, on the browse page: the row under the selection mark.
    if (key == BrowseKey::Enter && focused == KeyFocus::List && z.session.state.WizardStep == kStepBrowse) {
        // The list is marked as holding the keyboard before the row is activated. Returning true
        // here means PreTranslateKey does not see this Enter.
        z.view.TreeHasFocus = 0;
        ListActivated(ListCurrentRow());
        return true;
    }

    // The wizard needs the item the arrow is about to reach, but the view has not moved yet, so
    // the row above or below is looked up in advance. For other keys and controls the target stays
    // kNoItem.
    TreeItem target = kNoItem;
    if ((key == BrowseKey::Up || key == BrowseKey::Down) && view && focused == KeyFocus::PartitionTree) {
        const QModelIndex current = view->currentIndex();
        const QModelIndex next = key == BrowseKey::Up ? view->indexAbove(current) : view->indexBelow(current);
        target = window_.Model(TreeId::Partition)->ItemOf(SourceIndex(next));
    }
    const KeyOutcome out = PreTranslateKey(z, key, focused, target);
    window_.Drain();
    // Focus follows the drain, so visibility and enabled state are tested on the widgets as they
    // stand after it.
    FocusTo(out.focus, out.listHotRowZero);
    if (!out.reachesControl) return true;
    // Tab and Enter without dialog navigation: the control may have them, the dialog not.
    if (!out.dialogNavigation && (key == BrowseKey::Tab || key == BrowseKey::Enter)) return true;
    return false;
}

QMenu* BrowseView::NewMenu() {
    // An earlier menu is closed first, so two are not open together. Each menu deletes itself on
    // closing, so callers must not keep the pointer.
    if (menu_) menu_->close();
    auto* menu = new QMenu(&window_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    return menu;
}

void BrowseView::TreeMenuRequested(const QPoint& pos) {
    WizardContext& z = window_.Wizard();
    if (window_.Leaving() || window_.Busy() || !FolderTreeMenuAllowed(z)) return;
    QMenu* menu = NewMenu();
    QAction* save = menu->addAction(QStringLiteral("Save"));
    menu->setDefaultAction(save);
    connect(save, &QAction::triggered, &window_, [this] {
        // popup() returns at once and the window may have become busy or begun to leave while the
        // menu was open, so the test made before opening is repeated.
        if (window_.Leaving() || window_.Busy()) return;
        window_.PrepareSave();
        SaveCheckedFolders(window_.Wizard());
        window_.Drain();
    });
    window_.activateWindow();
    menu->popup(FolderTree()->viewport()->mapToGlobal(pos));
}

void BrowseView::ListMenuRequested(const QPoint& pos) {
    WizardContext& z = window_.Wizard();
    if (window_.Leaving() || window_.Busy() || !ListMenuAllowed(z)) return;
    QMenu* menu = NewMenu();
    QAction* open = menu->addAction(QStringLiteral("Open"));
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save"));
    QAction* saveAll = menu->addAction(QStringLiteral("Save All"));
    connect(open, &QAction::triggered, &window_, [this] {
        // The row is read when Open is chosen, not when the menu appears.
        if (!window_.Leaving() && !window_.Busy()) ListActivated(ListCurrentRow());
    });
    connect(save, &QAction::triggered, &window_, [this] {
        if (window_.Leaving() || window_.Busy()) return;
        window_.PrepareSave();
        SaveFromList(window_.Wizard());
        window_.Drain();
    });
    connect(saveAll, &QAction::triggered, &window_, [this] {
        if (window_.Leaving() || window_.Busy()) return;
        // Every row the list shows: rows a filter hides are not the user's "all".
        const FileListProxy* proxy = window_.ListProxy();
        // With 10 of 40 rows shown, the counts differ: the 10 are selected, replacing the user's
        // own selection, and saved the way Save does it. With equal counts nothing is hidden and
        // the selection is left alone.
        if (proxy && proxy->rowCount() != proxy->sourceModel()->rowCount()) {
            List()->selectAll();
            window_.PrepareSave();
            SaveFromList(window_.Wizard());
        } else {
            window_.PrepareSave();
            SaveAllFromList(window_.Wizard());
        }
        window_.Drain();
    });
    window_.activateWindow();
    menu->popup(List()->viewport()->mapToGlobal(pos));
}

void BrowseView::SelectAll() {
    const bool focusList = SelectAllRows(window_.Wizard());
    window_.Drain();
    // The list gets the focus, with its first row current, only when the wizard asks for it.
    if (focusList) FocusTo(KeyFocus::List, true);
}

}  // namespace salvora::ui
